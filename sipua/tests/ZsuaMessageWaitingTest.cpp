// Unsolicited message waiting: a voicemail server of another domain sends NOTIFY requests to
// alice through kamailio's location lookup; "message-summary" (any letter case) is answered 200
// and its body reaches slot 9 on the stack thread; another event is left to the 501 fallback.
#include "ZsuaSubscriptionFixture.h"

namespace
{

class ZsuaMessageWaitingTest : public ZsuaSubscriptionFixture
{
};

TEST_F(ZsuaMessageWaitingTest, MessageSummaryReachesSlot9AndOtherEventsAreNotTaken)
{
    Start("as-feature-event.xml");
    SippProcess voicemail;
    voicemail.SetTimeoutSeconds(20);
    ASSERT_TRUE(
        voicemail.Start(DataFile("mwi-notify.xml"),
                        {"127.0.0.1:" + std::to_string(kamailio_.UdpPort()), "-m", "1", "-s", "alice"},
                        environment_.MakeDirectory("voicemail")));
    EXPECT_EQ(0, voicemail.Wait(kWaitMs)) << voicemail.ErrorTrace();
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("mwi", 1, kWaitMs));
    RecordedEvent mwi = ZsuaRecorder::Instance().Events("mwi")[0];
    EXPECT_EQ(L"Messages-Waiting: yes\r\nvoice-message: 2/8 (1/0)\r\n", mwi.texts[0]);
    EXPECT_EQ("zsua_stack_thre", mwi.thread);
    EXPECT_EQ(1u, ZsuaRecorder::Instance().Events("mwi").size());
    server_.Stop();
}

} // namespace
