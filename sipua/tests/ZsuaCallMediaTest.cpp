// The media of a call on a machine without a usable sound card (ALSA lists a "default" card
// that can neither capture nor play): the bridge keeps its own clock, so RTP leaves at 50
// packets a second and the far end hears the whole call; and every re-INVITE applies its
// media direction, also when address, port and payload type stay the same. While no call runs
// the media graph has no clock at all.
#include <cstdio>
#include <fstream>

#include "BaresipPeer.h"
#include "PeerFiles.h"
#include "RtpSink.h"
#include "ThreadWakeups.h"
#include "ZsuaCallFixture.h"
#include "ZsuaInternal.h"

namespace
{

using Clock = RtpSink::Clock;
using std::chrono::milliseconds;

class ZsuaCallMediaTest : public ZsuaCallFixture
{
protected:
    void SetUp() override
    {
        ZsuaCallFixture::SetUp();
        // ALSA then lists its "default" card, which cannot be opened, whatever the machine has.
        std::ofstream(environment_.MakeDirectory("home") + "/.asoundrc")
            << "pcm.!default { type hw card 31 }\n"
               "ctl.!default { type hw card 31 }\n";
    }

    // Waits until kamailio has relayed |count| INVITEs; the time it saw the last one.
    bool WaitInvites(std::size_t count, Clock::time_point* seen)
    {
        bool relayed = WaitUntil([&] { return kamailio_.Requests("INVITE").size() >= count; }, kWaitMs);
        *seen = Clock::now();
        return relayed;
    }
};

// Seconds of audio in a WAV file, by sox.
double WavSeconds(const std::string& path)
{
    std::string command = "soxi -D '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = 0;
    if (pipe)
    {
        if (fscanf(pipe, "%lf", &seconds) != 1)
            seconds = 0;
        pclose(pipe);
    }
    return seconds;
}

TEST_F(ZsuaCallMediaTest, MediaClockRunsOnlyDuringACall)
{
    BaresipPeer bob;
    BaresipPeer::Options options;
    options.proxyPort = kamailio_.UdpPort();
    ASSERT_TRUE(bob.Start(options, environment_.MakeDirectory("baresip"))) << bob.LogText();
    RegisterAlice();
    Settle();
    EXPECT_LT(WakeupsInASecond(), 50) << "registered, before any call";

    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"bob", nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << bob.LogText();
    EXPECT_GT(WakeupsInASecond(), 90) << "during the call";
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    ASSERT_TRUE(bob.WaitForEvent("CALL_CLOSED", kWaitMs));
    Settle();
    EXPECT_LT(WakeupsInASecond(), 50) << "after the call";
}

// A tone that ends by itself stops the clock too: the busy tone plays three seconds once.
TEST_F(ZsuaCallMediaTest, MediaClockStopsOnceTheBusyToneHasPlayed)
{
    SippProcess callee;
    StartCallee(callee, "uas-busy.xml");
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(486, ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_DISCONNECTED).status);
    EXPECT_GT(WakeupsInASecond(), 90) << "while the busy tone plays";
    auto busyTonePlays = []
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        return sipua::internal_data.lines[0].busy->pjmedia_tonegen_is_busy();
    };
    ASSERT_TRUE(WaitUntil([&] { return !busyTonePlays(); }, 5000));
    Settle();
    EXPECT_LT(WakeupsInASecond(), 50) << "after the busy tone";
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
}

TEST_F(ZsuaCallMediaTest, FarEndHearsTheWholeCall)
{
    BaresipPeer bob;
    ASSERT_TRUE(StartBob(bob, 30)) << bob.LogText();
    RegisterAlice();

    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"bob", nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << bob.LogText();
    Clock::time_point connected = Clock::now();
    usleep(4000000);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    double connectedSeconds = std::chrono::duration<double>(Clock::now() - connected).count();
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    ASSERT_TRUE(bob.WaitForEvent("CALL_CLOSED", kWaitMs));

    // sndfile writes what baresip decoded ("-dec") and what it sent ("-enc").
    std::string heard;
    for (const std::string& file : bob.Recordings())
    {
        if (file.find("dec") != std::string::npos)
            heard = file;
    }
    ASSERT_FALSE(heard.empty());
    EXPECT_GE(WavSeconds(heard), 0.95 * connectedSeconds) << heard;
}

// The "time = ... sec" of the receive side in baresip's audio_debug text: the span of RTP
// timestamps it accepted from us (negative when not found).
double ReceivedSeconds(const std::string& debug, unsigned long* discarded)
{
    std::size_t rx = debug.find(" rx:");
    std::size_t at = rx == std::string::npos ? rx : debug.find("time = ", rx);
    std::size_t discard = rx == std::string::npos ? rx : debug.find("n_discard:", rx);
    *discarded = discard == std::string::npos ? ~0ul : std::stoul(debug.substr(discard + 10));
    return at == std::string::npos ? -1.0 : std::atof(debug.c_str() + at + 7);
}

// Our hold (sendonly) and resume (sendrecv) keep our RTP flowing to the far end: baresip
// accepts our stream up to the end of the call, with nothing discarded. (baresip 1.0 drops its
// receive filters, the sndfile recorder among them, on any re-INVITE that is not sendrecv and
// never rebuilds them, so its decoded recording ends at the hold whatever we send.)
TEST_F(ZsuaCallMediaTest, FarEndReceivesUsAfterOurHoldAndResume)
{
    BaresipPeer bob;
    ASSERT_TRUE(StartBob(bob, 30)) << bob.LogText();
    RegisterAlice();

    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"bob", nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << bob.LogText();
    Clock::time_point connected = Clock::now();
    usleep(2000000);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_hold_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_HOLD));
    usleep(1000000);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_resume_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED, 2));
    usleep(4000000);
    std::string debug;
    ASSERT_TRUE(bob.Command("audio_debug", "", &debug)) << debug;
    double connectedSeconds = std::chrono::duration<double>(Clock::now() - connected).count();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    ASSERT_TRUE(bob.WaitForEvent("CALL_CLOSED", kWaitMs));

    unsigned long discarded = 0;
    double received = ReceivedSeconds(debug, &discarded);
    EXPECT_GE(received, connectedSeconds - 0.5) << debug;
    EXPECT_EQ(0ul, discarded) << debug;
}

struct DirectionCase
{
    const char* answer;   // the far end's direction in its answer
    const char* reinvite; // in its first re-INVITE; the second is always sendrecv
    bool sendsAfterAnswer;
    bool sendsAfterReinvite;
    const char* name;
};

void PrintTo(const DirectionCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZsuaMediaDirectionTest : public ZsuaCallMediaTest, public ::testing::WithParamInterface<DirectionCase>
{
};

// Our RTP per phase of the call: after the answer, after the first re-INVITE, after the
// second (sendrecv); 20 ms packets at 50 a second whenever we send. The far end plays audio
// to us from its first re-INVITE on.
TEST_P(ZsuaMediaDirectionTest, RtpFollowsTheNegotiatedDirection)
{
    const DirectionCase& c = GetParam();
    RtpSink sink;
    ASSERT_NE(0, sink.Port());
    SippProcess callee;
    callee.SetTimeoutSeconds(20);
    ASSERT_TRUE(callee.Start(PeerFile("uas-direction.xml"),
                             {"-m", "1", "-key", "sink_port", std::to_string(sink.Port()), "-key",
                              "answer_direction", c.answer, "-key", "reinvite_direction", c.reinvite},
                             environment_.MakeDirectory("sipp-callee")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
    RegisterAlice();
    std::size_t invites = kamailio_.Requests("INVITE").size();

    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.ErrorTrace();
    Clock::time_point answered = Clock::now();
    // Our INVITE (challenged, then again), then the far end's two re-INVITEs.
    Clock::time_point first;
    ASSERT_TRUE(WaitInvites(invites + 3, &first)) << callee.ErrorTrace();
    unsigned heard = 0;
    Clock::time_point second;
    bool relayed = WaitUntil(
        [&]
        {
            unsigned tx = 0;
            unsigned rx = 0;
            {
                sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
                int port = sipua::internal_data.calls->pjsua_call_get_conf_port(0);
                if (port >= 0)
                    sipua::internal_data.bridge->pjsua_conf_get_signal_level(port, &tx, &rx);
            }
            heard = std::max(heard, rx);
            return kamailio_.Requests("INVITE").size() >= invites + 4;
        },
        kWaitMs);
    second = Clock::now();
    ASSERT_TRUE(relayed) << callee.ErrorTrace();
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    EXPECT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));

    // Each change is seen here a little after it took effect, and the far end waits 2 s between
    // them: every phase is counted from 300 ms to 1500 ms after its start was seen.
    struct Phase
    {
        const char* what;
        Clock::time_point start;
        bool sends;
    };
    for (const Phase& phase : {Phase{"after the answer", answered, c.sendsAfterAnswer},
                               Phase{"after the first re-INVITE", first, c.sendsAfterReinvite},
                               Phase{"after the sendrecv re-INVITE", second, true}})
    {
        Clock::time_point from = phase.start + milliseconds(300);
        Clock::time_point to = phase.start + milliseconds(1500);
        if (phase.sends)
            EXPECT_NEAR(50.0, sink.Rate(from, to), 5.0) << phase.what;
        else
            EXPECT_EQ(0, sink.Count(from, to)) << phase.what;
    }
    EXPECT_GT(heard, 0u) << "the far end's audio after its first re-INVITE";
}

INSTANTIATE_TEST_SUITE_P(
    Directions, ZsuaMediaDirectionTest,
    ::testing::Values(DirectionCase{"sendrecv", "sendrecv", true, true, "FullRateThroughout"},
                      DirectionCase{"sendrecv", "sendonly", true, false, "FarEndHoldAndResume"},
                      DirectionCase{"inactive", "sendrecv", false, true, "StartsInactive"},
                      DirectionCase{"sendonly", "inactive", false, false, "StartsRecvonlyThenInactive"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
