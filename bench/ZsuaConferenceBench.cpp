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
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BaresipPeer.h"
#include "KamailioServer.h"
#include "ProcessCpu.h"
#include "SoxAudio.h"
#include "StackSettings.h"
#include "TempEnvironment.h"
#include "zsua.h"

namespace
{

constexpr int kRounds = 3;
constexpr int kSeconds = 30;
constexpr int kTimeoutMs = 10000;

std::mutex stateMutex;
std::condition_variable stateChanged;
std::vector<std::pair<int, int>> states; // line, state; line -1 for the registration

void OnCallState(int line, zsua_call_state state, zsua_call_direction, const wchar_t*, const wchar_t*, int,
                 void*)
{
    std::lock_guard<std::mutex> guard(stateMutex);
    states.emplace_back(line, state);
    stateChanged.notify_all();
}

void OnConnection(zsua_connection_state state, int, void*)
{
    OnCallState(-1, state == DEVICE_CONNECTED ? 100 : 101, 0, nullptr, nullptr, 0, nullptr);
}

// Waits until |line| reported |state|; forgets that line's states up to it.
bool WaitState(int line, int state)
{
    std::unique_lock<std::mutex> lock(stateMutex);
    auto match = [&] { return std::find(states.begin(), states.end(), std::make_pair(line, state)); };
    bool seen = stateChanged.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                                      [&] { return match() != states.end(); });
    if (seen)
        states.erase(states.begin(), match() + 1);
    return seen;
}

// CPU ms per second of |cpuMs| over kSeconds.
template <typename Cpu> double PerSecond(Cpu cpuMs)
{
    double before = cpuMs();
    sleep(kSeconds);
    return (cpuMs() - before) / kSeconds;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Print(const char* what, const std::vector<double>& values)
{
    std::printf("%-40s", what);
    for (double value : values)
        std::printf(" %7.2f", value);
    std::printf("   median %7.2f\n", Median(values));
}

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
    if (zsua_make_call(L"bob", nullptr) != ZSUA_SUCCESS || !WaitState(0, ZSUA_CALL_CONNECTED) ||
        !bob.WaitForEvent("CALL_ESTABLISHED", kTimeoutMs))
        return false;
    usleep(300000);
    return zsua_make_call(L"carol", nullptr) == ZSUA_SUCCESS && WaitState(1, ZSUA_CALL_CONNECTED) &&
           carol.WaitForEvent("CALL_ESTABLISHED", kTimeoutMs);
}

void EndBoth(BaresipPeer& bob, BaresipPeer& carol)
{
    for (int line : {0, 1})
    {
        zsua_end_call(line);
        WaitState(line, ZSUA_CALL_DISCONNECTED);
    }
    bob.WaitForEvent("CALL_CLOSED", kTimeoutMs);
    carol.WaitForEvent("CALL_CLOSED", kTimeoutMs);
    usleep(300000);
}

} // namespace

int main()
{
    TempEnvironment environment;
    KamailioServer kamailio;
    KamailioServer::Options options;
    options.users = {{"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}, {"dave", "davepw"}};
    if (!kamailio.Start(options, environment.MakeDirectory("kamailio")))
    {
        std::fprintf(stderr, "kamailio: %s\n", kamailio.LogText().c_str());
        return 1;
    }
    BaresipPeer bob;
    BaresipPeer carol;
    BaresipPeer dave;
    if (!StartPeer(bob, environment, "bob", 600, kamailio.UdpPort()) ||
        !StartPeer(carol, environment, "carol", 1400, kamailio.UdpPort()) ||
        !StartPeer(dave, environment, "dave", 1000, kamailio.UdpPort()))
        return 1;
    std::ofstream(environment.File("hosts")) << "127.0.0.1 sip.test\n";
    sipua::StackSettings settings;
    settings.dnsHostsFile = environment.File("hosts");
    sipua::SetStackSettings(settings);
    zsua_callbacks table{};
    table.on_call_state = &OnCallState;
    table.on_connection_state = &OnConnection;
    if (zsua_initialize(&table) != ZSUA_SUCCESS ||
        zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1", kamailio.UdpPort(),
                      0, ZSUA_TRANSPORT_UDP, L"PCMU", 0, nullptr, 0, nullptr, nullptr) != ZSUA_SUCCESS ||
        !WaitState(-1, 100))
    {
        std::fprintf(stderr, "registration failed\n");
        return 1;
    }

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
        unconferenced.push_back(PerSecond(OwnCpuMs));
        if (zsua_start_conference() != ZSUA_SUCCESS || !WaitState(0, ZSUA_CALL_IN_CONFERENCE) ||
            !WaitState(1, ZSUA_CALL_IN_CONFERENCE))
        {
            std::fprintf(stderr, "the conference of round %d did not start\n", round);
            return 1;
        }
        conference.push_back(PerSecond(OwnCpuMs));
        EndBoth(bob, carol);

        if (!dave.Dial("sip:bob@sip.test") || !dave.WaitForEvent("CALL_ESTABLISHED", kTimeoutMs) ||
            !bob.WaitForEvent("CALL_ESTABLISHED", kTimeoutMs))
        {
            std::fprintf(stderr, "dave's call to bob of round %d failed\n", round);
            return 1;
        }
        usleep(300000);
        if (!dave.Dial("sip:carol@sip.test") || !dave.WaitForEvent("CALL_ESTABLISHED", kTimeoutMs) ||
            !carol.WaitForEvent("CALL_ESTABLISHED", kTimeoutMs))
        {
            std::fprintf(stderr, "dave's call to carol of round %d failed\n", round);
            return 1;
        }
        pid_t davePid = dave.Pid();
        anchor.push_back(PerSecond([davePid] { return ProcessCpuMs(davePid); }));
        // Hangs up the current call, then the other.
        dave.Hangup();
        dave.WaitForEvent("CALL_CLOSED", kTimeoutMs);
        dave.Hangup();
        dave.WaitForEvent("CALL_CLOSED", kTimeoutMs);
        bob.WaitForEvent("CALL_CLOSED", kTimeoutMs);
        carol.WaitForEvent("CALL_CLOSED", kTimeoutMs);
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
    Print("[A] ours, two calls unconferenced", unconferenced);
    Print("[B] ours, three-way conference", conference);
    Print("[C] baresip, the two calls unmixed", anchor);
    std::printf("ratios to baresip: unconferenced %.2f  conference %.2f (goal at most 1.20)\n",
                Median(unconferenced) / Median(anchor), Median(conference) / Median(anchor));
    zsua_unregister();
    WaitState(-1, 101);
    zsua_disconnect();
    return 0;
}
