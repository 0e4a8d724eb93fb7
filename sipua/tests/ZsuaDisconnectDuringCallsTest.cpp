// A disconnect while calls are up, still being hung up or ringing: the calls end with their BYEs,
// the ringing one is declined, and the SIP stack's objects are all freed (the sanitizer run checks
// the memory left at exit).
#include <map>
#include <regex>
#include <set>

#include "ZsuaCallFixture.h"

namespace
{

class ZsuaDisconnectDuringCallsTest : public ZsuaCallFixture
{
};

TEST_F(ZsuaDisconnectDuringCallsTest, DisconnectEndsLiveAndEndingCalls)
{
    SippProcess callee;
    callee.SetTimeoutSeconds(20);
    ASSERT_TRUE(callee.Start(CallDataFile("uas-slow-bye.xml"), {"-m", "2"},
                             environment_.MakeDirectory("sipp-callee")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
    ASSERT_NO_FATAL_FAILURE(RegisterAlice());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.ErrorTrace();
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(1, ZSUA_CALL_CONNECTED)) << callee.ErrorTrace();
    Settle();

    SippProcess caller;
    StartCaller(caller, "X-Test-Mode: ring");
    ASSERT_TRUE(WaitState(2, ZSUA_CALL_RINGING)) << caller.ErrorTrace();

    // Line 0's BYE is on its way as the disconnect starts; line 1 is still up, line 2 rings.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_disconnect());
    ASSERT_TRUE(WaitUntil(ApiClosed, kWaitMs));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    // One BYE each (and its retransmissions): the call whose BYE was out is not hung up again.
    std::map<std::string, std::set<std::string>> byes; // the CSeqs of each call's BYEs
    std::string trace = callee.MessageTrace();
    const std::regex callId("\nCall-ID: *([^\r\n]+)");
    const std::regex cseq("\nCSeq: *([0-9]+) BYE");
    for (std::size_t at = trace.find("\nBYE sip:"); at != std::string::npos;
         at = trace.find("\nBYE sip:", at + 1))
    {
        std::size_t end = trace.find("\n\n", at + 1);
        std::string message = trace.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::smatch id;
        std::smatch number;
        ASSERT_TRUE(std::regex_search(message, id, callId) && std::regex_search(message, number, cseq))
            << message;
        byes[id[1].str()].insert(number[1].str());
    }
    EXPECT_EQ(2u, byes.size()) << trace;
    for (const auto& call : byes)
        EXPECT_EQ(1u, call.second.size()) << call.first << "\n" << trace;
    // The call still ringing is declined.
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
    EXPECT_NE(std::string::npos, caller.MessageTrace().find("SIP/2.0 603")) << caller.MessageTrace();
}

} // namespace
