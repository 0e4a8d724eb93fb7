// Outgoing calls through kamailio to sipp callees: early media and session progress, the local
// ring-back, a busy callee with its busy tone, CANCEL of an unanswered call, hold and resume
// with a refused re-INVITE, and the limit of four calls.
#include "ZsuaCallFixture.h"
#include "ZsuaInternal.h"

namespace
{

// Tells whether the ring-back generator of a line, or with busy set its busy-tone generator, still
// has tones to play. The line indexes the table directly and the generator is used without a null
// check, so call it only after zsua_initialize and with a line from 0 to 3.
bool TonePlaying(int line, bool busy)
{
    // The lock covers just this one reading. The result is a snapshot, so a test that waits for a
    // tone to end has to call again, as the busy test does with WaitUntil.
    sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
    const sipua::zsua_line_record& record = sipua::internal_data.lines[line];
    // The generator's "is busy" means that it is still playing. It has nothing to do with the busy
    // signal, which the parameter selects.
    return (busy ? record.busy : record.ringback)->pjmedia_tonegen_is_busy();
}

class ZsuaOutgoingCallTest : public ZsuaCallFixture
{
};

// One way a callee can answer before it picks up, with what the agent must report and play.
struct EarlyCase
{
    const char* scenario;
    // Status expected with the first CONNECTING event, which is the second event of the call.
    int provisional;
    // Whether the agent must play its own ring-back while the callee has not answered.
    bool ringback;
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores
    // and must be unique within the suite.
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const EarlyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZsuaEarlyStateTest : public ZsuaCallFixture, public ::testing::WithParamInterface<EarlyCase>
{
};

TEST_P(ZsuaEarlyStateTest, ReportsDialingConnectingConnectedInOrderOnTheEventThread)
{
    SippProcess callee;
    StartCallee(callee, GetParam().scenario);
    RegisterAlice();
    // Only the address matters: it goes in as the call's user data and must come back unchanged
    // with each event.
    int token = 7;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), &token));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTING));
    // Gives a ring-back time to start. Checked right after CONNECTING, the expectation of silence
    // could pass merely because the tone had not begun yet.
    usleep(150000);
    EXPECT_EQ(GetParam().ringback, TonePlaying(0, false));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED));
    EXPECT_FALSE(TonePlaying(0, false));
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();

    // Read only after DISCONNECTED has been seen, so that the list already holds the whole call.
    auto events = ZsuaRecorder::Instance().Events("call");
    std::vector<int> states;
    for (const RecordedEvent& event : events)
    {
        states.push_back(event.state);
        EXPECT_EQ("zsua_event_thre", event.thread);
        EXPECT_EQ(0, event.line);
        EXPECT_EQ(ZSUA_CALL_OUTGOING, event.direction);
        EXPECT_EQ(&token, event.userData);
        EXPECT_EQ(L"bob", event.texts[0]);
        EXPECT_FALSE(event.hasTrigger);
    }
    // CONNECTING is expected twice before the answer. Index 1 carries the provisional status, 180
    // or 183, and index 3 is CONNECTED with the final 200.
    EXPECT_EQ((std::vector<int>{ZSUA_CALL_DIALING, ZSUA_CALL_CONNECTING, ZSUA_CALL_CONNECTING,
                                ZSUA_CALL_CONNECTED, ZSUA_CALL_DISCONNECTED}),
              states);
    // The comparison above does not stop the test when it fails, so the size is asserted before
    // the list is indexed.
    ASSERT_EQ(5u, events.size());
    EXPECT_EQ(GetParam().provisional, events[1].status);
    EXPECT_EQ(200, events[3].status);
}

// Both cases expect no local ring-back: the 180 comes with a session description, and the 183
// reports progress. The 180 without a body, which does need the local tone, has its own test
// below.
INSTANTIATE_TEST_SUITE_P(Provisional, ZsuaEarlyStateTest,
                         ::testing::Values(EarlyCase{"uas-early-media.xml", 180, false, "RingingWithSdp"},
                                           EarlyCase{"uas-183.xml", 183, false, "SessionProgress"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZsuaOutgoingCallTest, RingingWithoutBodyPlaysRingbackAndCancelEndsTheCall)
{
    SippProcess callee;
    StartCallee(callee, "uas-ring-cancel.xml");
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTING));
    usleep(150000);
    EXPECT_TRUE(TonePlaying(0, false));
    // The callee has only rung so far, so ending the call must send a CANCEL. The INVITE then
    // finishes with 487, which is the status reported with DISCONNECTED.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED)) << callee.MessageTrace();
    EXPECT_FALSE(TonePlaying(0, false));
    EXPECT_EQ(487, ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_DISCONNECTED).status);
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    std::string trace = callee.MessageTrace();
    EXPECT_NE(std::string::npos, trace.find("CANCEL sip:bob@127.0.0.1"));
    // The account's session interval, by default 1800 s, is offered with the INVITE.
    EXPECT_NE(std::string::npos, trace.find("Session-Expires: 1800")) << trace;
    EXPECT_NE(std::string::npos, trace.find("Supported: timer"));
}

// The application never ends this call: the callee's 486 alone takes the line to DISCONNECTED.
TEST_F(ZsuaOutgoingCallTest, BusyCalleePlaysBusyToneAndReportsItsStatus)
{
    SippProcess callee;
    StartCallee(callee, "uas-busy.xml");
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(486, ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_DISCONNECTED).status);
    // The tone outlives the call, since the line is already reported disconnected while its
    // generator plays. It lasts about 3 seconds, so this check has to come soon after the event;
    // the 5000 ms at the end leaves room for it to run out.
    EXPECT_TRUE(TonePlaying(0, true));
    EXPECT_EQ((std::vector<int>{ZSUA_CALL_DIALING, ZSUA_CALL_CONNECTING, ZSUA_CALL_DISCONNECTED}),
              ZsuaRecorder::Instance().CallStates(0));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    // Three tones of one second each, played once.
    EXPECT_TRUE(WaitUntil([] { return !TonePlaying(0, true); }, 5000));
}

TEST_F(ZsuaOutgoingCallTest, RefusedHoldIsUndoneThenHoldAndResumeSendTheirDirections)
{
    SippProcess callee;
    StartCallee(callee, "uas-hold.xml");
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED));
    // Resuming a line that is not held is refused at once and adds no event, as the full list of
    // states at the end shows.
    EXPECT_EQ(ZSUA_ERR_LINE_ALREADY_CONNECTED, zsua_resume_call(0));
    Settle();

    // The callee refuses the first hold: the line is reported connected again, with the refusal.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_hold_call(0));
    // The last argument asks for the second CONNECTED. Without it the event from the answer would
    // satisfy the wait at once, before the refusal had arrived.
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED, 2));
    EXPECT_EQ(488, ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_CONNECTED).status);
    Settle();

    ASSERT_EQ(ZSUA_SUCCESS, zsua_hold_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_HOLD));
    // A repeated hold is turned down with its own error and leaves the line held.
    EXPECT_EQ(ZSUA_ERR_LINE_ALREADY_HELD, zsua_hold_call(0));
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_resume_call(0));
    // The third CONNECTED: the first came from the answer, the second from the refused hold, and
    // this one from the resume.
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED, 3));
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    // HOLD appears once although hold was requested three times: the first request was refused by
    // the callee and the last by the agent, because the line was already held.
    EXPECT_EQ(
        (std::vector<int>{ZSUA_CALL_DIALING, ZSUA_CALL_CONNECTING, ZSUA_CALL_CONNECTED, ZSUA_CALL_CONNECTED,
                          ZSUA_CALL_HOLD, ZSUA_CALL_CONNECTED, ZSUA_CALL_DISCONNECTED}),
        ZsuaRecorder::Instance().CallStates(0));
}

TEST_F(ZsuaOutgoingCallTest, FourLinesAtMostAndTheFifthIncomingCallIsBusy)
{
    SippProcess callee;
    // The one sipp process serves all four calls of the loop, so this count must match the number
    // of lines filled there.
    StartCallee(callee, "uas-ring-cancel.xml", 4);
    RegisterAlice();
    for (int line = 0; line < 4; ++line)
    {
        ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
        ASSERT_TRUE(WaitState(line, ZSUA_CALL_CONNECTING));
    }
    // With all four lines taken, a further outgoing call fails in the call itself and no state is
    // awaited for it.
    EXPECT_EQ(ZSUA_ERR_SENDING_REQ, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    SippProcess caller;
    StartCaller(caller, "X-Test-Mode: none");
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
    // The agent turns away the incoming call by itself with 486, without any answer from the
    // application.
    EXPECT_NE(std::string::npos, caller.MessageTrace().find("SIP/2.0 486"));
    // All the calls are ended before any is waited for, so the four cancellations overlap and may
    // finish in any order.
    for (int line = 0; line < 4; ++line)
        ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(line));
    for (int line = 0; line < 4; ++line)
        EXPECT_TRUE(WaitState(line, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
}

TEST_F(ZsuaOutgoingCallTest, CallsNeedARegisteredAccountAndAValidLine)
{
    // The settings are stored directly instead of through RegisterAlice, so that the stack can be
    // started while no account is registered. The first call below comes even before the stack is
    // initialised.
    sipua::SetStackSettings(settings_);
    zsua_callbacks table = ZsuaRecorder::Table();
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_make_call(L"bob", nullptr));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_make_call(L"", nullptr));
    // At 256 characters the target no longer fits the address buffer. The call is refused and the
    // reason is logged, rather than the address being cut short.
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_make_call(std::wstring(256, L'1').c_str(), nullptr));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"make_call: buffer too small to hold address"));
    EXPECT_EQ(ZSUA_ERR_NOT_REGISTERED, zsua_make_call(L"bob", nullptr));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_answer(5));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_end_call(-1));
    EXPECT_EQ(ZSUA_ERR_NOT_REGISTERED, zsua_hold_call(0));
    // The two ends of the range give different errors: -1 is an invalid parameter, while 4, one
    // past the last line, is a bad line.
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_end_call(4));
    zsua_call_context* context = nullptr;
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_get_call_context(0, nullptr));
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_get_call_context(0, &context));
    EXPECT_EQ(ZSUA_ERR_NOT_FOUND, zsua_get_call_context(4, &context));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_set_auto_answer(4));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_set_muhg_trigger_hname(nullptr));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_set_muhg_trigger_hname(std::wstring(65, L'X').c_str()));
}

} // namespace

namespace
{

// One way of writing a call target, and the request line that must come out of it.
struct TargetCase
{
    const wchar_t* target;   // the callee's port is appended to the host
    const char* requestLine; // up to the port
    // Starts right after the port, so it also proves that no other parameter was slipped in before
    // the SIP version.
    const char* afterPort;
    // Whether the INVITE must carry the Centrex-Service header.
    bool centrexService;
    const char* name;
};

void PrintTo(const TargetCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZsuaTargetTest : public ZsuaCallFixture, public ::testing::WithParamInterface<TargetCase>
{
};

TEST_P(ZsuaTargetTest, TargetIsNormalisedBeforeTheInviteIsSent)
{
    SippProcess callee;
    StartCallee(callee, "uas-busy.xml");
    RegisterAlice();
    std::wstring target = GetParam().target + std::to_wstring(callee.Port());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(target.c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    std::string trace = callee.MessageTrace();
    std::string requestLine = GetParam().requestLine + std::to_string(callee.Port()) + GetParam().afterPort;
    EXPECT_NE(std::string::npos, trace.find(requestLine)) << trace;
    // Compares in both directions: the header must be there for the target with a hash and absent
    // for the others.
    EXPECT_EQ(GetParam().centrexService,
              trace.find("Centrex-Service: ResultTracking;expires=30") != std::string::npos);
}

// A hash may not stand unescaped in the user part of a SIP URI, so *72# goes out as *72%23. That
// target gets no user=phone, unlike the plain digits and the number with a leading plus.
INSTANTIATE_TEST_SUITE_P(
    Targets, ZsuaTargetTest,
    ::testing::Values(TargetCase{L"0301234@127.0.0.1:", "INVITE sip:0301234@127.0.0.1:",
                                 ";user=phone SIP/2.0", false, "DigitsGetSchemeAndUserPhone"},
                      TargetCase{L"sip:+49301234@127.0.0.1:", "INVITE sip:+49301234@127.0.0.1:",
                                 ";user=phone SIP/2.0", false, "LeadingPlusIsAPhoneNumber"},
                      TargetCase{L"sip:*72#@127.0.0.1:", "INVITE sip:*72%23@127.0.0.1:", " SIP/2.0", true,
                                 "HashAsksForResultTracking"},
                      TargetCase{L"sip:bob@127.0.0.1:", "INVITE sip:bob@127.0.0.1:", " SIP/2.0", false,
                                 "NameIsNoPhoneNumber"}),
    [](const auto& info) { return std::string(info.param.name); });

// No callee is started: 1234 goes to kamailio, which answers 404, and its record of the INVITE
// shows the user that was dialled.
TEST_F(ZsuaOutgoingCallTest, DigitsWithoutDomainGetTheAccountDomainAndUserPhone)
{
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"1234", nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(404, ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_DISCONNECTED).status);
    auto invites = kamailio_.Requests("INVITE");
    ASSERT_FALSE(invites.empty());
    EXPECT_EQ("1234", invites.back().toUser);
}

} // namespace

namespace
{

// What the application's state callback read of its call, delayed so that the call is over
// before the first state reaches it.
struct LateReader
{
    // Guards both lists, which the state callback fills on another thread while the test polls
    // them.
    std::mutex lock;
    std::vector<std::pair<int, std::string>> reads; // (state, Call-ID read; "" when refused)
    // Runs parallel to reads; an entry is null when the context was refused.
    std::vector<void*> userData;
};
// Global because the callback is a plain function pointer, so its lambda cannot capture anything.
LateReader lateReader;

} // namespace

// A call that fails while its first state still waits on the event thread keeps its context for
// its own state callbacks: the application can still name it (and record it).
TEST_F(ZsuaOutgoingCallTest, ACallThatEndedBeforeItsStatesArrivedKeepsItsContextInThem)
{
    SippProcess callee;
    StartCallee(callee, "uas-busy.xml");
    zsua_callbacks table = ZsuaRecorder::Table();
    // Replaces the recorder's own callback. The recorder therefore sees no call states in this
    // test, and the wait below looks at lateReader instead of using WaitState.
    table.on_call_state =
        [](int line, zsua_call_state state, zsua_call_direction, const wchar_t*, const wchar_t*, int, void*)
    {
        if (state == ZSUA_CALL_DIALING)
            usleep(1500000); // the busy answer arrives meanwhile
        zsua_call_context* context = nullptr;
        std::string callId;
        void* data = nullptr;
        if (zsua_get_call_context(line, &context) == ZSUA_SUCCESS)
        {
            // Narrows the wide text one character at a time, which is enough for an ASCII Call-ID;
            // a null pointer leaves the string empty.
            for (const wchar_t* c = context->call_id; c && *c; ++c)
                callId.push_back(static_cast<char>(*c));
            data = context->user_data;
            // The application has to give the context back, so the Call-ID and the user data are
            // copied out first.
            zsua_free_call_context(context);
        }
        std::lock_guard<std::mutex> guard(lateReader.lock);
        lateReader.reads.emplace_back(state, callId);
        lateReader.userData.push_back(data);
    };
    RegisterAlice(&table);
    int token = 3;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), &token));
    ASSERT_TRUE(WaitUntil(
        []
        {
            std::lock_guard<std::mutex> guard(lateReader.lock);
            return !lateReader.reads.empty() && lateReader.reads.back().first == ZSUA_CALL_DISCONNECTED;
        },
        kWaitMs));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    std::lock_guard<std::mutex> guard(lateReader.lock);
    for (std::size_t i = 0; i < lateReader.reads.size(); ++i)
    {
        // Each state must have found a context, and the same one: a Call-ID that is not empty and
        // equals the first, with the user data given to zsua_make_call.
        EXPECT_FALSE(lateReader.reads[i].second.empty()) << "state " << lateReader.reads[i].first;
        EXPECT_EQ(lateReader.reads[i].second, lateReader.reads[0].second);
        EXPECT_EQ(lateReader.userData[i], &token);
    }
    // Outside a state callback the ended call is gone.
    zsua_call_context* context = nullptr;
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_get_call_context(0, &context));
}
