// Call set-up time and CPU time of an active G.711 call, for the SIP user agent and for baresip
// making the same call in the same run: both call baresip "bob" (answering at once) through one
// local kamailio, which challenges each INVITE with a 407. Calls of the two alternate, after one
// warm-up each that is not counted.
//  [A] set-up: ours zsua_make_call() called -> on_call_state(CONNECTED) on the event thread;
//      baresip the ctrl_tcp command "dial" sent -> its CALL_ESTABLISHED event read from ctrl_tcp.
//  [B] CPU time per second of an active call (5 s each, PCMU both ways, 1 kHz tone from bob):
//      ours the process's user + system time (the null sound card, the conference bridge, the
//      call stream); baresip the caller process's user + system time from /proc.
//  On the wire, from kamailio's time stamps of the requests it receives (same clock as the dial's
//  wall time), which leave out the event delivery of both sides:
//  [C] dial -> the caller's ACK of the 200 received by kamailio (ours: zsua_make_call() called;
//      baresip: the ctrl_tcp command "dial" sent, as in [A]).
//  [D] first INVITE -> authenticated INVITE at kamailio: the caller's answer to the 407.
// Prints median, quartiles, minimum and maximum of [A], [C], [D], [B] of each side, and the ratios
// ours / baresip.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "AliceAgent.h"
#include "BaresipPeer.h"
#include "BenchRig.h"
#include "KamailioServer.h"
#include "ProcessCpu.h"
#include "TempEnvironment.h"
#include "zsua.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kMeasured = 10;
constexpr int kCpuSeconds = 5;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void Print(const char* what, const std::vector<double>& values)
{
    bench::Spread spread = bench::SpreadOf(values);
    std::printf("%-34s median %8.2f  q1 %8.2f  q3 %8.2f  min %8.2f  max %8.2f\n", what, spread.median,
                spread.q1, spread.q3, spread.min, spread.max);
}

// Seconds since the epoch, the clock of kamailio's time stamps.
double WallNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct WireTimes
{
    std::vector<double> toAck;     // dial -> ACK of the 200
    std::vector<double> challenge; // first INVITE -> authenticated INVITE
};

// From kamailio's log: the calls of |caller|, in order, against the wall-clock dial times. A call's
// requests share its Call-ID; the ACK of the 200 is its last ACK before the BYE.
WireTimes FromProxy(const KamailioServer& kamailio, const std::string& caller,
                    const std::vector<double>& dials)
{
    std::vector<std::string> order;
    std::map<std::string, std::vector<KamailioServer::Request>> calls;
    for (const auto& request : kamailio.Requests())
    {
        if (request.fromUser != caller)
            continue;
        if (!calls.count(request.callId) && request.method == "INVITE")
            order.push_back(request.callId);
        calls[request.callId].push_back(request);
    }
    WireTimes out;
    // The first call of each side is the warm-up.
    for (std::size_t i = 1; i < order.size() && i - 1 < dials.size(); ++i)
    {
        std::vector<double> invites;
        double ack = 0;
        for (const auto& request : calls[order[i]])
        {
            if (request.method == "INVITE")
                invites.push_back(request.time);
            else if (request.method == "ACK")
                ack = request.time;
            else if (request.method == "BYE")
                break;
        }
        if (invites.size() >= 2 && ack > 0)
        {
            out.toAck.push_back((ack - dials[i - 1]) * 1000.0);
            out.challenge.push_back((invites[1] - invites[0]) * 1000.0);
        }
    }
    return out;
}

} // namespace

int main()
{
    TempEnvironment environment;
    KamailioServer kamailio;
    if (!bench::StartKamailio(kamailio, environment,
                              {{"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}}))
        return 1;
    BaresipPeer bob;
    BaresipPeer carol;
    if (!bench::StartPeer(bob, environment, kamailio, "bob", 120) ||
        !bench::StartPeer(carol, environment, kamailio, "carol", 120))
    {
        std::fprintf(stderr, "baresip did not start\n");
        return 1;
    }
    if (!alice::Register(environment, kamailio))
        return 1;

    std::vector<double> oursSetup;
    std::vector<double> theirsSetup;
    std::vector<double> oursDials; // wall clock, measured rounds only
    std::vector<double> theirsDials;
    double oursCpu = 0;
    double theirsCpu = 0;
    for (int round = 0; round <= kMeasured; ++round)
    {
        bool cpuRound = round == kMeasured;
        double wallStart = WallNow();
        Clock::time_point start = Clock::now();
        if (zsua_make_call(L"bob", nullptr) != ZSUA_SUCCESS || !alice::WaitState(ZSUA_CALL_CONNECTED))
        {
            std::fprintf(stderr, "our call %d failed\n", round);
            return 1;
        }
        if (round > 0)
        {
            oursSetup.push_back(Ms(Clock::now() - start));
            oursDials.push_back(wallStart);
        }
        if (cpuRound)
        {
            oursCpu = CpuPerSecond(OwnCpuMs, kCpuSeconds);
        }
        zsua_end_call(0);
        alice::WaitState(ZSUA_CALL_DISCONNECTED);
        bob.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);

        wallStart = WallNow();
        start = Clock::now();
        if (!carol.Dial("sip:bob@sip.test") || !carol.WaitForEvent("CALL_ESTABLISHED", alice::kTimeoutMs))
        {
            std::fprintf(stderr, "baresip's call %d failed\n", round);
            return 1;
        }
        if (round > 0)
        {
            theirsSetup.push_back(Ms(Clock::now() - start));
            theirsDials.push_back(wallStart);
        }
        if (cpuRound)
        {
            theirsCpu = CpuPerSecond([&carol] { return ProcessCpuMs(carol.Pid()); }, kCpuSeconds);
        }
        carol.Hangup();
        carol.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
        bob.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
    }
    WireTimes oursWire = FromProxy(kamailio, "alice", oursDials);
    WireTimes theirsWire = FromProxy(kamailio, "carol", theirsDials);
    if (oursWire.toAck.empty() || theirsWire.toAck.empty())
    {
        std::fprintf(stderr, "kamailio's log holds no complete call\n");
        return 1;
    }
    std::printf("Call set-up, ms (%d calls each):\n", kMeasured);
    Print("[A] ours     dial -> connected", oursSetup);
    Print("[A] baresip  dial -> connected", theirsSetup);
    Print("[C] ours     dial -> ACK (wire)", oursWire.toAck);
    Print("[C] baresip  dial -> ACK (wire)", theirsWire.toAck);
    Print("[D] ours     407 answer (wire)", oursWire.challenge);
    Print("[D] baresip  407 answer (wire)", theirsWire.challenge);
    std::printf("[B] CPU ms per second of call: ours %.2f  baresip %.2f\n", oursCpu, theirsCpu);
    std::printf("ratios ours / baresip: set-up %.2f  dial -> ACK %.2f  407 answer %.2f  CPU %.2f\n",
                bench::Median(oursSetup) / bench::Median(theirsSetup),
                bench::Median(oursWire.toAck) / bench::Median(theirsWire.toAck),
                bench::Median(oursWire.challenge) / bench::Median(theirsWire.challenge),
                theirsCpu > 0 ? oursCpu / theirsCpu : 0.0);
    zsua_unregister();
    alice::WaitState(alice::kUnregistered);
    zsua_disconnect();
    return 0;
}
