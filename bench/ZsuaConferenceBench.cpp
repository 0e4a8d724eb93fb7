// CPU time per second of a local three-way conference: the SIP user agent calls baresip "bob"
// (600 Hz tone) and baresip "carol" (1400 Hz tone) through one local kamailio, both G.711 (PCMU),
// and mixes them in its conference bridge. baresip 1.0 has no conference module, so the anchor in
// the same run is baresip "dave" carrying the same two calls at once, unmixed.
//  [A] ours, the two calls active and not conferenced (each mixed with the null sound card only);
//  [B] ours, the two calls in the conference (each far end hears the other and the null card);
//  [C] baresip dave with the two calls at once.
// Each is measured over kSeconds: ours the process's user + system time (getrusage), baresip the
// caller process's user + system time from /proc. The rounds run [A], [B], [C] kRounds times;
// prints every figure, the medians and the ratios to the anchor (goal: [B] at most 1.2 x [C]).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "AliceAgent.h"
#include "BaresipPeer.h"
#include "BenchRig.h"
#include "KamailioServer.h"
#include "ProcessCpu.h"
#include "SoxAudio.h"
#include "TempEnvironment.h"
#include "zsua.h"

namespace
{

constexpr int kRounds = 3;
constexpr int kSeconds = 30;

bool StartPeer(BaresipPeer& peer, TempEnvironment& environment, const std::string& user, int frequency,
               int proxyPort)
{
    BaresipPeer::Options options;
    options.user = user;
    options.password = user + "pw";
    options.proxyPort = proxyPort;
    options.sourceWav = environment.File(user + "-tone.wav");
    if (!MakeToneWav(options.sourceWav, frequency, kRounds * kSeconds * 3 + 60))
        return false;
    options.maxSeconds = kRounds * kSeconds * 4 + 120;
    if (!peer.Start(options, environment.MakeDirectory(user)))
    {
        std::fprintf(stderr, "baresip %s: %s\n", user.c_str(), peer.LogText().c_str());
        return false;
    }
    return true;
}

// Our two calls: bob on line 0, carol on line 1, both connected.
bool CallBoth(BaresipPeer& bob, BaresipPeer& carol)
{
    if (zsua_make_call(L"bob", nullptr) != ZSUA_SUCCESS || !alice::WaitLineState(0, ZSUA_CALL_CONNECTED) ||
        !bob.WaitForEvent("CALL_ESTABLISHED", alice::kTimeoutMs))
        return false;
    usleep(300000);
    return zsua_make_call(L"carol", nullptr) == ZSUA_SUCCESS &&
           alice::WaitLineState(1, ZSUA_CALL_CONNECTED) &&
           carol.WaitForEvent("CALL_ESTABLISHED", alice::kTimeoutMs);
}

void EndBoth(BaresipPeer& bob, BaresipPeer& carol)
{
    for (int line : {0, 1})
    {
        zsua_end_call(line);
        alice::WaitLineState(line, ZSUA_CALL_DISCONNECTED);
    }
    bob.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
    carol.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
    usleep(300000);
}

} // namespace

int main()
{
    TempEnvironment environment;
    KamailioServer kamailio;
    if (!bench::StartKamailio(
            kamailio, environment,
            {{"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}, {"dave", "davepw"}}))
        return 1;
    BaresipPeer bob;
    BaresipPeer carol;
    BaresipPeer dave;
    if (!StartPeer(bob, environment, "bob", 600, kamailio.UdpPort()) ||
        !StartPeer(carol, environment, "carol", 1400, kamailio.UdpPort()) ||
        !StartPeer(dave, environment, "dave", 1000, kamailio.UdpPort()))
        return 1;
    if (!alice::Register(environment, kamailio))
        return 1;

    std::vector<double> unconferenced;
    std::vector<double> conference;
    std::vector<double> anchor;
    for (int round = 0; round < kRounds; ++round)
    {
        if (!CallBoth(bob, carol))
        {
            std::fprintf(stderr, "our calls of round %d failed\n", round);
            return 1;
        }
        unconferenced.push_back(CpuPerSecond(OwnCpuMs, kSeconds));
        if (zsua_start_conference() != ZSUA_SUCCESS || !alice::WaitLineState(0, ZSUA_CALL_IN_CONFERENCE) ||
            !alice::WaitLineState(1, ZSUA_CALL_IN_CONFERENCE))
        {
            std::fprintf(stderr, "the conference of round %d did not start\n", round);
            return 1;
        }
        conference.push_back(CpuPerSecond(OwnCpuMs, kSeconds));
        EndBoth(bob, carol);

        if (!dave.Dial("sip:bob@sip.test") || !dave.WaitForEvent("CALL_ESTABLISHED", alice::kTimeoutMs) ||
            !bob.WaitForEvent("CALL_ESTABLISHED", alice::kTimeoutMs))
        {
            std::fprintf(stderr, "dave's call to bob of round %d failed\n", round);
            return 1;
        }
        usleep(300000);
        if (!dave.Dial("sip:carol@sip.test") || !dave.WaitForEvent("CALL_ESTABLISHED", alice::kTimeoutMs) ||
            !carol.WaitForEvent("CALL_ESTABLISHED", alice::kTimeoutMs))
        {
            std::fprintf(stderr, "dave's call to carol of round %d failed\n", round);
            return 1;
        }
        pid_t davePid = dave.Pid();
        anchor.push_back(CpuPerSecond([davePid] { return ProcessCpuMs(davePid); }, kSeconds));
        // Hangs up the current call, then the other.
        dave.Hangup();
        dave.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
        dave.Hangup();
        dave.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
        bob.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
        carol.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
        bob.ClearEvents();
        carol.ClearEvents();
        dave.ClearEvents();
        usleep(300000);
    }
    // A re-INVITE of one of dave's calls would mean baresip held it while the other was dialled:
    // each of its calls has its INVITE and the authenticated one, no more.
    std::map<std::string, int> daveInvites;
    for (const auto& request : kamailio.Requests("INVITE"))
    {
        if (request.fromUser == "dave")
            ++daveInvites[request.callId];
    }
    int reinvites = 0;
    for (const auto& call : daveInvites)
        reinvites += std::max(0, call.second - 2);
    std::printf("baresip's calls: %zu, re-INVITEs in them: %d\n", daveInvites.size(), reinvites);
    std::printf("CPU ms per second, %d s each, two G.711 calls (rounds, then median):\n", kSeconds);
    bench::PrintRounds("[A] ours, two calls unconferenced", 40, unconferenced);
    bench::PrintRounds("[B] ours, three-way conference", 40, conference);
    bench::PrintRounds("[C] baresip, the two calls unmixed", 40, anchor);
    std::printf("ratios to baresip: unconferenced %.2f  conference %.2f (goal at most 1.20)\n",
                bench::Median(unconferenced) / bench::Median(anchor),
                bench::Median(conference) / bench::Median(anchor));
    zsua_unregister();
    alice::WaitLineState(-1, alice::kUnregistered);
    zsua_disconnect();
    return 0;
}
