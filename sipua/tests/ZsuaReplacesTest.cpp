// An INVITE with Replaces from sipp through kamailio: naming a live call by Call-ID and both
// tags it is answered 200 at once and the replaced call ends with BYE; naming no call it is
// refused with 481.
#include <regex>

#include "FreePort.h"
#include "ZsuaCallFixture.h"

namespace
{

class ZsuaReplacesTest : public ZsuaCallFixture
{
protected:
    // A live call from alice to a sipp callee on line 0; |*replaces| names its dialog as the
    // far end of it sees it (to-tag: alice's tag).
    void Connect(SippProcess& callee, std::string* replaces)
    {
        callee.SetTimeoutSeconds(20);
        ASSERT_TRUE(callee.Start(CallDataFile("uas-telephone-event.xml"),
                                 {"-m", "1", "-key", "sink_port", std::to_string(FreePortPair())},
                                 environment_.MakeDirectory("sipp-callee")));
        ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
        RegisterAlice();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.ErrorTrace();
        std::string trace = callee.MessageTrace();
        std::smatch callId, aliceTag, calleeTag;
        ASSERT_TRUE(std::regex_search(trace, callId, std::regex("Call-ID: ([^\r\n]+)")));
        ASSERT_TRUE(
            std::regex_search(trace, aliceTag, std::regex("From: <sip:alice@sip.test>;tag=([^\r\n;]+)")));
        ASSERT_TRUE(std::regex_search(trace, calleeTag, std::regex("To: [^\r\n]*;tag=([^\r\n;]+)")));
        *replaces = callId[1].str() + ";to-tag=" + aliceTag[1].str() + ";from-tag=" + calleeTag[1].str();
    }
};

TEST_F(ZsuaReplacesTest, InviteReplacingALiveCallIsAnsweredAtOnceAndTheOtherEnded)
{
    SippProcess callee;
    std::string replaces;
    Connect(callee, &replaces);
    ASSERT_FALSE(HasFailure());
    SippProcess caller;
    StartCaller(caller, "Replaces: " + replaces);
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED)) << caller.MessageTrace();
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    EXPECT_NE(std::string::npos, callee.MessageTrace().find("BYE sip:"));
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
    std::string trace = caller.MessageTrace();
    EXPECT_NE(std::string::npos, trace.find("SIP/2.0 200")) << trace;
    EXPECT_EQ(std::string::npos, trace.find("SIP/2.0 180")) << "answered without ringing";
    ASSERT_TRUE(WaitState(1, ZSUA_CALL_DISCONNECTED));
}

TEST_F(ZsuaReplacesTest, InviteReplacingNoCallIsRefusedWith481)
{
    SippProcess callee;
    std::string replaces;
    Connect(callee, &replaces);
    ASSERT_FALSE(HasFailure());
    const std::string wrong[] = {"no-such-call" + replaces.substr(replaces.find(';')),
                                 replaces.substr(0, replaces.find(";from-tag=")) + ";from-tag=other"};
    for (const std::string& header : wrong)
    {
        SippProcess caller;
        StartCaller(caller, "Replaces: " + header, "carol", "sipp-caller-" + std::to_string(&header - wrong));
        EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
        EXPECT_NE(std::string::npos, caller.MessageTrace().find("SIP/2.0 481")) << header;
    }
    EXPECT_TRUE(ZsuaRecorder::Instance().CallStates(1).empty());
    EXPECT_EQ(ZSUA_CALL_CONNECTED, ZsuaRecorder::Instance().CallStates(0).back());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
}

} // namespace
