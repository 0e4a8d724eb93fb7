// The local conference with two baresip peers through kamailio: each far end hears the other,
// removing a member and a member hanging up end the conference of two.
#include <cmath>

#include "BaresipPeer.h"
#include "SoxAudio.h"
#include "ZsuaCallFixture.h"
#include "ZsuaInternal.h"

namespace
{

class ZsuaConferenceTest : public ZsuaCallFixture
{
protected:
    // Starts a baresip peer |user| whose microphone plays a tone of |frequency|.
    void StartPeer(BaresipPeer& peer, const std::string& user, int frequency)
    {
        std::string tone = environment_.File(user + "-tone.wav");
        ASSERT_TRUE(MakeToneWav(tone, frequency, 60));
        BaresipPeer::Options options;
        options.user = user;
        options.password = user + "pw";
        options.proxyPort = kamailio_.UdpPort();
        options.sourceWav = tone;
        ASSERT_TRUE(peer.Start(options, environment_.MakeDirectory(user))) << peer.LogText();
    }

    // Calls bob on line 0 (held first with |holdFirst|) and carol on line 1.
    void CallBoth(BaresipPeer& bob, BaresipPeer& carol, bool holdFirst)
    {
        StartPeer(bob, "bob", 600);
        StartPeer(carol, "carol", 1400);
        RegisterAlice();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"bob", nullptr));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << bob.LogText();
        EXPECT_EQ(ZSUA_ERR_NOT_ENOUGH_CALLS, zsua_can_start_conference());
        EXPECT_EQ(ZSUA_ERR_NOT_ENOUGH_CALLS, zsua_start_conference());
        Settle();
        if (holdFirst)
        {
            ASSERT_EQ(ZSUA_SUCCESS, zsua_hold_call(0));
            ASSERT_TRUE(WaitState(0, ZSUA_CALL_HOLD));
            Settle();
        }
        ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"carol", nullptr));
        ASSERT_TRUE(WaitState(1, ZSUA_CALL_CONNECTED)) << carol.LogText();
        Settle();
    }

    // Starts the conference of both lines and waits until both are in it with audio.
    void Conference(int nth = 1)
    {
        ASSERT_EQ(ZSUA_SUCCESS, zsua_can_start_conference());
        ASSERT_EQ(ZSUA_SUCCESS, zsua_start_conference());
        ASSERT_TRUE(WaitState(1, ZSUA_CALL_IN_CONFERENCE, nth));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_IN_CONFERENCE, nth));
        EXPECT_EQ(ZSUA_ERR_UNKNOWN, zsua_can_start_conference());
    }

    static bool InConference(int line)
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        return sipua::internal_data.lines[line].in_conference != 0;
    }

    // The rough frequency of a peer's recordings, as text for failures, and whether one is near.
    static bool Heard(const BaresipPeer& peer, double frequency, std::string* measured)
    {
        bool heard = false;
        for (const std::string& file : peer.Recordings())
        {
            auto rough = RoughFrequency(file);
            *measured += file + "=" + (rough ? std::to_string(*rough) : "none") + " ";
            heard = heard || (rough && std::fabs(*rough - frequency) < frequency * 0.06);
        }
        return heard;
    }
};

TEST_F(ZsuaConferenceTest, EachFarEndHearsTheOtherAndRemovingOneEndsIt)
{
    BaresipPeer bob;
    BaresipPeer carol;
    CallBoth(bob, carol, false);
    Conference();
    usleep(4000000);

    // Removing one member of two: it stays active, the other is held, both leave.
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_remove_from_conference(4));
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_remove_from_conference(2));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_remove_from_conference(1));
    EXPECT_TRUE(WaitState(1, ZSUA_CALL_CONNECTED, 2));
    EXPECT_TRUE(WaitState(0, ZSUA_CALL_HOLD));
    EXPECT_FALSE(InConference(0));
    EXPECT_FALSE(InConference(1));
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_remove_from_conference(1));
    Settle();

    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(1));
    ASSERT_TRUE(WaitState(1, ZSUA_CALL_DISCONNECTED));
    EXPECT_TRUE(bob.WaitForEvent("CALL_CLOSED", kWaitMs));
    EXPECT_TRUE(carol.WaitForEvent("CALL_CLOSED", kWaitMs));

    std::string measured;
    EXPECT_TRUE(Heard(bob, 1400, &measured)) << measured;
    EXPECT_TRUE(Heard(carol, 600, &measured)) << measured;
}

// The held call is resumed into the conference; when the other member hangs up it leaves the
// conference.
TEST_F(ZsuaConferenceTest, HeldCallJoinsAndMemberHangingUpEndsTheConference)
{
    BaresipPeer bob;
    BaresipPeer carol;
    CallBoth(bob, carol, true);
    Conference();
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(1));
    ASSERT_TRUE(WaitState(1, ZSUA_CALL_DISCONNECTED));
    EXPECT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED, 2));
    EXPECT_FALSE(InConference(0));
    EXPECT_EQ(ZSUA_ERR_NOT_ENOUGH_CALLS, zsua_can_start_conference());
}

// A resume refused while the conference starts undoes it: flags, bridge connections, states.
TEST_F(ZsuaConferenceTest, RefusedResumeUndoesTheConferenceStarted)
{
    BaresipPeer bob;
    BaresipPeer carol;
    BaresipPeer dave;
    CallBoth(bob, carol, false);
    StartPeer(dave, "dave", 1000);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"dave", nullptr));
    ASSERT_TRUE(WaitState(2, ZSUA_CALL_CONNECTED)) << dave.LogText();
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_hold_call(2));
    ASSERT_TRUE(WaitState(2, ZSUA_CALL_HOLD));
    Settle();
    {
        // Holding the lock keeps the resume's re-INVITE pending, so the conference's resume of
        // the held line is refused.
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        ASSERT_EQ(ZSUA_SUCCESS, zsua_resume_call(2));
        EXPECT_EQ(ZSUA_ERR_SENDING_REQ, zsua_start_conference());
        int bobPort = sipua::internal_data.calls->pjsua_call_get_conf_port(0);
        int carolPort = sipua::internal_data.calls->pjsua_call_get_conf_port(1);
        EXPECT_FALSE(sipua::internal_data.bridge->IsConnected(bobPort, carolPort));
        EXPECT_FALSE(sipua::internal_data.bridge->IsConnected(carolPort, bobPort));
    }
    EXPECT_TRUE(
        ZsuaRecorder::Instance().Logged(L"start_conference: unable to send resume call request to line 2"));
    for (int line : {0, 1, 2})
        EXPECT_FALSE(InConference(line)) << line;
    for (int line : {0, 1})
    {
        EXPECT_TRUE(WaitState(line, ZSUA_CALL_IN_CONFERENCE)) << line;
        EXPECT_TRUE(WaitState(line, ZSUA_CALL_CONNECTED, 2)) << line;
    }
    EXPECT_TRUE(WaitState(2, ZSUA_CALL_CONNECTED, 2));
    EXPECT_FALSE(InConference(2));
}

} // namespace
