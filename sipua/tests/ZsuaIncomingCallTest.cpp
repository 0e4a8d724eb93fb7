// Incoming calls from a sipp caller through kamailio: the ringing report with the caller's
// identity, P-Asserted-Identity values and trigger header, answering, and the answer modes
// (ring, refuse with 480 or 486, ask the application, "Priv-Answer-Mode: Auto").
#include "PeerFiles.h"
#include "ZsuaCallFixture.h"
#include "ZsuaInternal.h"

#include <atomic>

namespace
{

// Read on the stack thread while the test body sets it.
std::atomic<int> answerDecision{1};

int EvalAnswerMode(int line, const wchar_t* inReplyTo)
{
    ZsuaRecorder::Instance().AddAnswerMode(line, inReplyTo);
    return answerDecision;
}

class ZsuaIncomingCallTest : public ZsuaCallFixture
{
protected:
    void SetUp() override
    {
        ZsuaCallFixture::SetUp();
        answerDecision = 1;
    }

    void RegisterWithAnswerMode(bool withSlot2)
    {
        zsua_callbacks table = ZsuaRecorder::Table();
        if (withSlot2)
            table.eval_answermode_cb = &EvalAnswerMode;
        RegisterAlice(&table);
    }
};

TEST_F(ZsuaIncomingCallTest, RingsWithCallerIdentityAndTriggerThenConnectsWhenAnswered)
{
    RegisterWithAnswerMode(false);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_muhg_trigger_hname(L"  X-Hunt-Group "));
    SippProcess caller;
    StartCaller(caller, "X-Test-Mode: ring");
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTING));
    RecordedEvent ringing = ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_RINGING);
    EXPECT_EQ(ZSUA_CALL_INCOMING, ringing.direction);
    EXPECT_EQ(L"carol", ringing.texts[0]);
    EXPECT_TRUE(ringing.hasTrigger);
    EXPECT_EQ(L"sales-queue", ringing.texts[1]);
    EXPECT_EQ("zsua_event_thre", ringing.thread);

    zsua_call_context* context = nullptr;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_call_context(0, &context));
    std::wstring identity = context->p_asserted_identity;
    EXPECT_NE(std::wstring::npos, identity.find(L"Queue Caller")) << identity;
    EXPECT_NE(std::wstring::npos, identity.find(L"<sip:+4930123@example.invalid;user=phone>")) << identity;
    EXPECT_NE(std::wstring::npos, std::wstring(context->from).find(L"carol"));
    EXPECT_FALSE(std::wstring(context->call_id).empty());
    EXPECT_EQ(nullptr, context->user_data);
    zsua_free_call_context(context);
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        sipua::CallInfo info;
        ASSERT_EQ(sipua::kSuccess, sipua::internal_data.calls->pjsua_call_get_info(0, &info));
        EXPECT_EQ("<tel:+4930123>", info.p_asserted_identity_tel);
    }

    int token = 3;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_calls_set_user_data(0, &token));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_answer(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED));
    EXPECT_EQ(&token, ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_CONNECTED).userData);
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
    EXPECT_EQ((std::vector<int>{ZSUA_CALL_RINGING, ZSUA_CALL_CONNECTING, ZSUA_CALL_CONNECTING,
                                ZSUA_CALL_CONNECTED, ZSUA_CALL_DISCONNECTED}),
              ZsuaRecorder::Instance().CallStates(0));
    // The caller offered PCMU with telephone events: the answer keeps both.
    std::string trace = caller.MessageTrace();
    EXPECT_NE(std::string::npos, trace.find(" RTP/AVP 0 101\r\n")) << trace;
}

TEST_F(ZsuaIncomingCallTest, HangingUpARingingCallRefusesItBusy)
{
    RegisterWithAnswerMode(false);
    SippProcess caller;
    StartCaller(caller, "X-Test-Mode: ring");
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTING));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(486, ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_DISCONNECTED).status);
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
    EXPECT_NE(std::string::npos, caller.MessageTrace().find("SIP/2.0 486"));
}

// Only the outbound proxy may ask for an automatic answer: the same INVITE sent straight to the
// agent rings, slot 2 is not asked, and its identity and trigger headers are not taken.
TEST_F(ZsuaIncomingCallTest, AnInviteFromElsewhereRingsWithoutItsHeaders)
{
    RegisterWithAnswerMode(true);
    answerDecision = 2;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_muhg_trigger_hname(L"X-Hunt-Group"));
    std::vector<KamailioServer::Request> registers = kamailio_.Requests("REGISTER");
    ASSERT_FALSE(registers.empty());
    SippProcess caller;
    caller.SetTimeoutSeconds(20);
    ASSERT_TRUE(
        caller.Start(CallDataFile("uac-to-agent.xml"),
                     {"127.0.0.1:" + std::to_string(registers.back().sourcePort), "-m", "1", "-s", "carol",
                      "-key", "callee", "alice", "-key", "answer_mode", "Priv-Answer-Mode: Auto"},
                     environment_.MakeDirectory("sipp-caller")));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTING));
    EXPECT_FALSE(ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_RINGING).hasTrigger);
    EXPECT_TRUE(ZsuaRecorder::Instance().Events("answermode").empty());
    zsua_call_context* context = nullptr;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_call_context(0, &context));
    EXPECT_EQ(std::wstring(), context->p_asserted_identity);
    zsua_free_call_context(context);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
    EXPECT_NE(std::string::npos, caller.MessageTrace().find("SIP/2.0 486"));
}

// A CANCEL that finds no pending call, whether its INVITE was already refused or never came,
// is answered 481 (RFC 3261 section 9.2).
TEST_F(ZsuaIncomingCallTest, CancelWithoutPendingCallIsAnswered481)
{
    RegisterWithAnswerMode(false);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_auto_answer(2)); // refuse with 486
    std::vector<KamailioServer::Request> registers = kamailio_.Requests("REGISTER");
    ASSERT_FALSE(registers.empty());
    SippProcess caller;
    caller.SetTimeoutSeconds(20);
    ASSERT_TRUE(caller.Start(
        PeerFile("cancel-unmatched.xml"),
        {"127.0.0.1:" + std::to_string(registers.back().sourcePort), "-m", "1", "-key", "callee", "alice"},
        environment_.MakeDirectory("sipp-caller")));
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
    std::string trace = caller.MessageTrace();
    EXPECT_EQ(std::string::npos, trace.find("SIP/2.0 501"));
}

TEST_F(ZsuaIncomingCallTest, AnonymousCallerRingsWithEmptyRemote)
{
    RegisterWithAnswerMode(false);
    SippProcess caller;
    StartCaller(caller, "X-Test-Mode: ring", "Anonymous");
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_RINGING));
    RecordedEvent ringing = ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_RINGING);
    EXPECT_EQ(L"", ringing.texts[0]);
    EXPECT_FALSE(ringing.hasTrigger); // no trigger header name is set
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"on_incoming_call_cb: incoming anonymous call"));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTING));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
}

struct SessionTimerCase
{
    const char* header;
    int mode;
    const char* expected; // in the caller's trace
    const char* name;
};

void PrintTo(const SessionTimerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZsuaSessionTimerTest : public ZsuaIncomingCallTest,
                             public ::testing::WithParamInterface<SessionTimerCase>
{
};

TEST_P(ZsuaSessionTimerTest, AnswersTheSessionIntervalAsked)
{
    RegisterWithAnswerMode(true);
    answerDecision = 2;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_auto_answer(GetParam().mode));
    SippProcess caller;
    StartCaller(caller, GetParam().header);
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
    std::string trace = caller.MessageTrace();
    EXPECT_NE(std::string::npos, trace.find(GetParam().expected)) << trace;
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, ZsuaSessionTimerTest,
    ::testing::Values(SessionTimerCase{"Session-Expires: 60", 0, "Min-SE: 90", "TooSmallIsRefused"},
                      SessionTimerCase{"Session-Expires: 120", 3, "Session-Expires: 120;refresher=uac",
                                       "CallerRefreshes"},
                      SessionTimerCase{"Session-Expires: 7200;refresher=uas", 3,
                                       "Session-Expires: 1800;refresher=uas", "LongerIsCutToOurs"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AnswerCase
{
    int mode;
    const char* header;
    bool slot2;
    int decision;
    const char* finalStatus;  // what the caller receives
    bool ringing;             // a RINGING report
    const wchar_t* askedText; // the text slot 2 was asked with; null: not asked
    const char* name;
};

void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZsuaAnswerModeTest : public ZsuaIncomingCallTest, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(ZsuaAnswerModeTest, AnswersAsTheModeAndTheApplicationDecide)
{
    const AnswerCase& c = GetParam();
    RegisterWithAnswerMode(c.slot2);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_auto_answer(c.mode));
    answerDecision = c.decision;
    SippProcess caller;
    StartCaller(caller, c.header);
    bool answered = std::string(c.finalStatus) == "SIP/2.0 200";
    if (c.ringing)
    {
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTING));
        ASSERT_EQ(ZSUA_SUCCESS, zsua_answer(0));
    }
    if (answered || c.ringing)
    {
        EXPECT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    }
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
    EXPECT_NE(std::string::npos, caller.MessageTrace().find(c.finalStatus));
    std::vector<int> states = ZsuaRecorder::Instance().CallStates(0);
    EXPECT_EQ(c.ringing, std::find(states.begin(), states.end(), ZSUA_CALL_RINGING) != states.end());
    if (answered)
    {
        EXPECT_NE(std::find(states.begin(), states.end(), ZSUA_CALL_CONNECTED), states.end());
    }
    auto asked = ZsuaRecorder::Instance().Events("answermode");
    if (c.askedText)
    {
        ASSERT_EQ(1u, asked.size());
        EXPECT_EQ(c.askedText, asked[0].texts[0]);
        EXPECT_EQ("zsua_stack_thre", asked[0].thread);
    }
    else
    {
        EXPECT_TRUE(asked.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ZsuaAnswerModeTest,
    ::testing::Values(
        AnswerCase{1, "X-Test-Mode: none", true, 2, "SIP/2.0 480", false, nullptr, "RefuseUnavailable"},
        AnswerCase{2, "X-Test-Mode: none", true, 2, "SIP/2.0 486", false, nullptr, "RefuseBusy"},
        AnswerCase{3, "X-Test-Mode: none", true, 2, "SIP/2.0 200", false, L"", "AskAnswersAtOnce"},
        AnswerCase{3, "X-Test-Mode: none", true, 0, "SIP/2.0 403", false, L"", "AskRefuses"},
        AnswerCase{3, "X-Test-Mode: none", false, 2, "SIP/2.0 200", true, nullptr, "AskWithoutSlotRings"},
        AnswerCase{0, "Priv-Answer-Mode: Auto", true, 2, "SIP/2.0 200", false, L"7ab3c@example.invalid",
                   "AutoAsksWithInReplyTo"},
        AnswerCase{0, "Priv-Answer-Mode: Auto", false, 2, "SIP/2.0 403", false, nullptr,
                   "AutoWithoutSlotRefuses"},
        AnswerCase{0, "Priv-Answer-Mode: Manual", true, 2, "SIP/2.0 200", true, nullptr, "OtherModeRings"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
