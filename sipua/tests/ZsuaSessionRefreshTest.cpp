// The session timer of long calls through kamailio against sipp far ends that keep the interval
// short: this side's refresh re-INVITEs go out at half the interval with the interval and the
// unchanged session description, and the call stays connected; a refused refresh ends the call.
// Answering a call whose caller asks this side to refresh, this side keeps refreshing too.
#include "ZsuaCallFixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

namespace
{

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The o= line of every session description in the trace, in order.
std::vector<std::string> Origins(const std::string& trace)
{
    std::vector<std::string> origins;
    const std::regex origin("o=- [^\r\n]*");
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), origin); it != std::sregex_iterator();
         ++it)
        origins.push_back(it->str());
    return origins;
}

class ZsuaSessionRefreshTest : public ZsuaCallFixture
{
protected:
    // The states reported for line 0 since the call was connected.
    static std::vector<int> StatesAfterConnected()
    {
        std::vector<int> states = ZsuaRecorder::Instance().CallStates(0);
        auto connected = std::find(states.begin(), states.end(), ZSUA_CALL_CONNECTED);
        return connected == states.end() ? std::vector<int>{} : std::vector<int>(connected, states.end());
    }
};

TEST_F(ZsuaSessionRefreshTest, TheCallerRefreshesAtHalfTheIntervalAndTheCallStays)
{
    SippProcess callee;
    StartCallee(callee, "uas-session-refresh.xml");
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED));
    // The initial INVITE and two refreshes, each acknowledged: the interval runs on after each.
    ASSERT_TRUE(WaitUntil([&] { return Count(callee.MessageTrace(), "ACK sip:") >= 3; }, 20000))
        << callee.MessageTrace();
    EXPECT_EQ((std::vector<int>{ZSUA_CALL_CONNECTED}), StatesAfterConnected());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();

    const std::string trace = callee.MessageTrace();
    EXPECT_EQ(3u, Count(trace, "INVITE sip:")) << trace;
    // A refresh changes nothing: the same session description, version included.
    const std::vector<std::string> origins = Origins(trace);
    ASSERT_EQ(3u, origins.size()) << trace;
    EXPECT_EQ(origins[0], origins[1]);
    EXPECT_EQ(origins[0], origins[2]);
}

class ZsuaRefusedRefreshTest : public ZsuaSessionRefreshTest, public ::testing::WithParamInterface<int>
{
};

// Whatever the refusal, the far end no longer keeps the session: this side ends the call with a
// BYE, and the line's last report carries the refusal. No hold state is reported on the way.
TEST_P(ZsuaRefusedRefreshTest, ARefusedRefreshEndsTheCall)
{
    // sipp reads a status code only as written in the scenario: a copy carries this one.
    std::ifstream source(CallDataFile("uas-session-refresh-refused.xml"));
    std::string scenario((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    const std::string refusal = "SIP/2.0 500 Refused";
    scenario.replace(scenario.find(refusal), refusal.size(),
                     "SIP/2.0 " + std::to_string(GetParam()) + " Refused");
    const std::string copy = environment_.File("uas-session-refresh-refused.xml");
    std::ofstream(copy) << scenario;
    SippProcess callee;
    callee.SetTimeoutSeconds(20);
    ASSERT_TRUE(callee.Start(copy, {"-m", "1"}, environment_.MakeDirectory("sipp-callee")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED)) << callee.MessageTrace();
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    EXPECT_EQ((std::vector<int>{ZSUA_CALL_CONNECTED, ZSUA_CALL_DISCONNECTED}), StatesAfterConnected());
    EXPECT_EQ(GetParam(), ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_DISCONNECTED).status);
    EXPECT_NE(std::string::npos, callee.MessageTrace().find("BYE sip:"));
}

INSTANTIATE_TEST_SUITE_P(Refusals, ZsuaRefusedRefreshTest, ::testing::Values(488, 500, 603),
                         [](const auto& info) { return std::to_string(info.param); });

// A caller that asks this side to refresh a 90-second interval gets the first refresh after 45 s;
// its answer keeps this side as the refresher of a 4-second interval, and the next refresh follows.
TEST_F(ZsuaSessionRefreshTest, AnsweringTheCallThisSideRefreshesWhenAsked)
{
    RegisterAlice();
    SippProcess caller;
    caller.SetTimeoutSeconds(90);
    ASSERT_TRUE(caller.Start(CallDataFile("uac-session-refresher.xml"),
                             {"127.0.0.1:" + std::to_string(kamailio_.UdpPort()), "-m", "1", "-s", "carol",
                              "-key", "callee", "alice"},
                             environment_.MakeDirectory("sipp-caller")));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_RINGING)) << caller.MessageTrace();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_answer(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED));
    // The caller hangs up once it has seen both refreshes.
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitForCallState(0, ZSUA_CALL_DISCONNECTED, 80000))
        << caller.MessageTrace();
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
    EXPECT_EQ((std::vector<int>{ZSUA_CALL_CONNECTED, ZSUA_CALL_DISCONNECTED}), StatesAfterConnected());
}

} // namespace
