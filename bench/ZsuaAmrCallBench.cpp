// CPU time per second of an active AMR call and of an active AMR-WB call against the same G.711
// call, for the SIP user agent and for baresip carrying the same codec in the same run. Every call
// goes to baresip "bob" (answering at once, offering all three codecs, a 1 kHz tone as his
// microphone) through one local kamailio. Ours: alice with a codec list naming the one codec, a
// 1 kHz tone played into the call (the null sound card, the conference bridge, the call stream);
// the process's user + system time. baresip: a caller offering only that codec, its 1 kHz tone as
// microphone; its process's user + system time from /proc. Rounds alternate the codecs and the
// two sides; each figure is the median of its rounds (5 s each, after one warm-up call of each
// side that is not counted). Prints every round, the medians, and the ratios: each codec ours /
// baresip, and each codec against G.711 on the same side.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AliceAgent.h"
#include "BaresipPeer.h"
#include "BenchRig.h"
#include "KamailioServer.h"
#include "ProcessCpu.h"
#include "SoxAudio.h"
#include "TempEnvironment.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace
{

constexpr int kRounds = 5;
constexpr int kCpuSeconds = 5;

struct Codec
{
    const char* name;
    const wchar_t* ours; // alice's codec list
    const char* baresip; // the caller's audio_codecs
    const char* caller;  // baresip's caller for this codec
};

const Codec kCodecs[] = {
    {"G.711", L"PCMU/8000", "PCMU/8000/1", "carol"},
    {"AMR", L"AMR/8000", "AMR/8000/1", "dave"},
    {"AMR-WB", L"AMR-WB/16000", "AMR-WB/16000/1", "erin"},
};

// A player of |tone| (looped) into line 0 of the agent, as a microphone would be, while it lives.
class TonePlayer
{
public:
    explicit TonePlayer(const std::string& tone)
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        sipua::ConferenceBridge& bridge = *sipua::internal_data.bridge;
        const int port = sipua::internal_data.calls->pjsua_call_get_conf_port(0);
        if (port >= 0 && bridge.pjsua_player_create(tone, true, &slot_) == sipua::kSuccess)
            playing_ = bridge.pjsua_conf_connect(slot_, port) == sipua::kSuccess;
    }
    ~TonePlayer()
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        if (slot_ >= 0)
            sipua::internal_data.bridge->pjsua_conf_remove_port(slot_);
    }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;
    bool Playing() const { return playing_; }

private:
    int slot_ = -1;
    bool playing_ = false;
};

// One call of ours to bob with |codec|; its CPU ms per second when |measure|, else 0. -1 on failure.
double OurCall(const Codec& codec, const std::string& tone, bool measure, BaresipPeer& bob)
{
    if (zsua_set_codecs(codec.ours) != ZSUA_SUCCESS || zsua_make_call(L"bob", nullptr) != ZSUA_SUCCESS ||
        !alice::WaitState(ZSUA_CALL_CONNECTED))
        return -1;
    double cpu = 0;
    {
        TonePlayer player(tone);
        if (!player.Playing())
            return -1;
        cpu = measure ? CpuPerSecond(OwnCpuMs, kCpuSeconds) : 0;
    }
    zsua_end_call(0);
    alice::WaitState(ZSUA_CALL_DISCONNECTED);
    bob.WaitForEvent("CALL_CLOSED", alice::kTimeoutMs);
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
    const int lifetime = 60 + kRounds * 3 * 2 * (kCpuSeconds + 2);
    BaresipPeer bob;
    BaresipPeer callers[3];
    bool started = bench::StartPeer(bob, environment, kamailio, "bob", lifetime, lifetime,
                                    "PCMU/8000/1,AMR/8000/1,AMR-WB/16000/1");
    for (int i = 0; i < 3 && started; ++i)
        started = bench::StartPeer(callers[i], environment, kamailio, kCodecs[i].caller, lifetime, lifetime,
                                   kCodecs[i].baresip);
    if (!started)
    {
        std::fprintf(stderr, "baresip did not start\n");
        return 1;
    }
    const std::string tone = environment.File("tone.wav");
    if (!MakeToneWav(tone, 1000, 10) || !alice::Register(environment, kamailio))
        return 1;

    std::vector<double> ours[3];
    std::vector<double> theirs[3];
    for (int round = 0; round <= kRounds; ++round)
    {
        const bool measure = round > 0;
        for (int i = 0; i < 3; ++i)
        {
            double own = OurCall(kCodecs[i], tone, measure, bob);
            double other = bench::BaresipCallCpu(callers[i], "sip:bob@sip.test", bob,
                                                 measure ? kCpuSeconds : 0, alice::kTimeoutMs);
            if (own < 0 || other < 0)
            {
                std::fprintf(stderr, "%s call of round %d failed\n", own < 0 ? "our" : "baresip's", round);
                return 1;
            }
            if (measure)
            {
                ours[i].push_back(own);
                theirs[i].push_back(other);
            }
        }
    }
    std::printf("CPU ms per second of an active call (%d rounds of %d s):\n", kRounds, kCpuSeconds);
    for (int i = 0; i < 3; ++i)
    {
        bench::PrintRounds((std::string(kCodecs[i].name) + " ours").c_str(), 16, ours[i]);
        bench::PrintRounds((std::string(kCodecs[i].name) + " baresip").c_str(), 16, theirs[i]);
    }
    std::printf("ratios ours / baresip:");
    for (int i = 0; i < 3; ++i)
        std::printf("  %s %.2f", kCodecs[i].name, bench::Median(ours[i]) / bench::Median(theirs[i]));
    std::printf("\nratios to the G.711 call:  ours AMR %.2f  AMR-WB %.2f   baresip AMR %.2f  AMR-WB %.2f\n",
                bench::Median(ours[1]) / bench::Median(ours[0]),
                bench::Median(ours[2]) / bench::Median(ours[0]),
                bench::Median(theirs[1]) / bench::Median(theirs[0]),
                bench::Median(theirs[2]) / bench::Median(theirs[0]));
    zsua_unregister();
    alice::WaitState(alice::kUnregistered);
    zsua_disconnect();
    return 0;
}
