// CPU time of an active SRTP call (RTP/SAVP with SDES keys, AES_CM_128_HMAC_SHA1_80, PCMU both
// ways, a 1 kHz tone from the callee) against the same call in plain RTP, for the SIP user agent
// and for baresip with its srtp module in the same run. Through one local kamailio, ours calls
// baresip "bob" ("srtp-mand", answering at once) with SRTP required and "dave" (plain) without;
// baresip "carol" ("srtp-mand") calls bob and "erin" (plain) calls dave. Each round measures the
// four calls one after the other, 5 s each after the call has connected; ours is the process's
// user + system time, baresip's the caller process's from /proc. Prints each round's figures,
// their medians and the ratios: ours SRTP / ours plain, ours SRTP / baresip SRTP, and baresip's
// own SRTP / plain for scale.
#include <cstdio>
#include <string>
#include <vector>

#include "AliceAgent.h"
#include "BaresipPeer.h"
#include "BenchRig.h"
#include "KamailioServer.h"
#include "ProcessCpu.h"
#include "TempEnvironment.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace
{

constexpr int kRounds = 7;
constexpr int kCpuSeconds = 5;
constexpr int kToneSeconds = 600;
constexpr int kPeerSeconds = 1200;

bool StartPeer(BaresipPeer& peer, TempEnvironment& environment, const KamailioServer& kamailio,
               const std::string& user, const std::string& encryption)
{
    return bench::StartPeer(peer, environment, kamailio, user, kToneSeconds, kPeerSeconds,
                            BaresipPeer::Options{}.audioCodecs, encryption);
}

// Whether line 0's running stream is protected.
bool OurStreamSecured()
{
    sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
    const sipua::CallStream* stream = sipua::internal_data.calls->pjsua_call_get_stream(0);
    return stream && stream->Secured();
}

// Our call to |callee| with SRTP required or not; the CPU ms per second of the connected call,
// -1 when the call failed or did not use what was asked.
double OurCall(const wchar_t* callee, bool srtp, BaresipPeer& answering)
{
    if (zsua_set_srtp(srtp ? 1 : 0) != ZSUA_SUCCESS || zsua_make_call(callee, nullptr) != ZSUA_SUCCESS ||
        !alice::WaitState(ZSUA_CALL_CONNECTED))
        return -1;
    double cpu = OurStreamSecured() == srtp ? CpuPerSecond(OwnCpuMs, kCpuSeconds) : -1;
    zsua_end_call(0);
    alice::WaitState(ZSUA_CALL_DISCONNECTED);
    answering.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
    return cpu;
}

} // namespace

int main()
{
    TempEnvironment environment;
    KamailioServer kamailio;
    if (!bench::StartKamailio(kamailio, environment,
                              {{"alice", "alicepw"},
                               {"bob", "bobpw"},
                               {"carol", "carolpw"},
                               {"dave", "davepw"},
                               {"erin", "erinpw"}}))
        return 1;
    BaresipPeer bob;
    BaresipPeer dave;
    BaresipPeer carol;
    BaresipPeer erin;
    if (!StartPeer(bob, environment, kamailio, "bob", "srtp-mand") ||
        !StartPeer(dave, environment, kamailio, "dave", "") ||
        !StartPeer(carol, environment, kamailio, "carol", "srtp-mand") ||
        !StartPeer(erin, environment, kamailio, "erin", ""))
    {
        std::fprintf(stderr, "baresip did not start\n");
        return 1;
    }
    if (!alice::Register(environment, kamailio))
        return 1;

    std::vector<double> oursPlain;
    std::vector<double> oursSrtp;
    std::vector<double> theirsSrtp;
    std::vector<double> theirsPlain;
    for (int round = 0; round < kRounds; ++round)
    {
        const double figures[] = {
            OurCall(L"dave", false, dave), OurCall(L"bob", true, bob),
            bench::BaresipCallCpu(carol, "sip:bob@sip.test", bob, kCpuSeconds, alice::kTimeoutMs),
            bench::BaresipCallCpu(erin, "sip:dave@sip.test", dave, kCpuSeconds, alice::kTimeoutMs)};
        for (double figure : figures)
        {
            if (figure < 0)
            {
                std::fprintf(stderr, "a call of round %d failed\n", round);
                return 1;
            }
        }
        oursPlain.push_back(figures[0]);
        oursSrtp.push_back(figures[1]);
        theirsSrtp.push_back(figures[2]);
        theirsPlain.push_back(figures[3]);
    }
    std::printf("CPU ms per second of an active PCMU call (%d s each, %d rounds):\n", kCpuSeconds, kRounds);
    bench::PrintRounds("ours plain RTP", 20, oursPlain);
    bench::PrintRounds("ours SRTP", 20, oursSrtp);
    bench::PrintRounds("baresip SRTP", 20, theirsSrtp);
    bench::PrintRounds("baresip plain RTP", 20, theirsPlain);
    const double plain = bench::Median(oursPlain);
    const double srtp = bench::Median(oursSrtp);
    const double peerSrtp = bench::Median(theirsSrtp);
    const double peerPlain = bench::Median(theirsPlain);
    std::printf("ratios of the medians: ours SRTP / ours plain %.2f  ours SRTP / baresip SRTP %.2f  "
                "baresip SRTP / baresip plain %.2f\n",
                plain > 0 ? srtp / plain : 0.0, peerSrtp > 0 ? srtp / peerSrtp : 0.0,
                peerPlain > 0 ? peerSrtp / peerPlain : 0.0);
    zsua_unregister();
    alice::WaitState(alice::kUnregistered);
    zsua_disconnect();
    return 0;
}
