// A call with audio both ways through kamailio to baresip (answering at once): a 440 Hz tone
// played into the call on our side reaches baresip's recording, baresip's 1 kHz tone reaches
// our recording; hold and resume keep the call.
#include <cmath>

#include "BaresipPeer.h"
#include "CallTap.h"
#include "SoxAudio.h"
#include "ZsuaCallFixture.h"

namespace
{

class ZsuaCallAudioTest : public ZsuaCallFixture
{
};

TEST_F(ZsuaCallAudioTest, ToneTravelsBothWaysAndHoldResumeKeepTheCall)
{
    BaresipPeer bob;
    ASSERT_TRUE(StartBob(bob, 30)) << bob.LogText();
    RegisterAlice();
    std::string tone = environment_.File("tone440.wav");
    ASSERT_TRUE(MakeToneWav(tone, 440, 10));

    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"bob", nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << bob.LogText();
    EXPECT_EQ(L"bob", ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_CONNECTED).texts[0]);
    CallTap tap;
    std::string recording = environment_.File("ours.wav");
    ASSERT_TRUE(tap.Attach(0, tone, recording));
    usleep(3000000);
    tap.Detach();

    ASSERT_EQ(ZSUA_SUCCESS, zsua_hold_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_HOLD));
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_resume_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED, 2));
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_TRUE(bob.WaitForEvent("CALL_CLOSED", kWaitMs));
    EXPECT_EQ(3u, kamailio_.Requests("INVITE").size() - 1); // initial (challenged and again), hold, resume

    auto ours = RoughFrequency(recording);
    ASSERT_TRUE(ours.has_value());
    EXPECT_NEAR(1000.0, *ours, 40.0);
    bool heard = false;
    std::string measured;
    for (const std::string& file : bob.Recordings())
    {
        auto frequency = RoughFrequency(file);
        measured += file + "=" + (frequency ? std::to_string(*frequency) : "none") + " ";
        heard = heard || (frequency && std::fabs(*frequency - 440.0) < 25.0);
    }
    EXPECT_TRUE(heard) << measured;
}

} // namespace
