// The SIP-based calls service end to end: a login through the operator's login service registers
// through kamailio, the calls service manager starts the calls service, and calls go to and come
// from baresip, each change arriving as a call event on the GUI thread.
#include "ZsuaCallsServiceRig.h"

namespace
{

TEST_F(ZsuaCallsServiceTest, DialsAndAnswersThroughKamailio)
{
    LogIn();
    if (HasFatalFailure())
        return;
    StartKamailio();
    BaresipPeer bob;
    BaresipPeer::Options peer;
    peer.proxyPort = kamailio.UdpPort();
    peer.answerMode = "auto";
    ASSERT_TRUE(bob.Start(peer, rig.base.environment.MakeDirectory("baresip"))) << bob.LogText();
    Register();
    if (HasFatalFailure())
        return;

    // Outgoing: new, connecting, connected; each on the GUI thread.
    ASSERT_TRUE(Calls().MakeCall(CLString(L"bob"), nullptr));
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            return !recorder.active.empty() &&
                   recorder.active.back().state == ActiveCallInfo::STATE_CONNECTED;
        },
        15000))
        << bob.LogText();
    ASSERT_GE(recorder.active.size(), 3u);
    const CLString outgoing = recorder.active[0].id;
    EXPECT_EQ(recorder.active[0].cause, ActiveCallEvent::CAUSE_NEW);
    EXPECT_EQ(recorder.active[0].state, ActiveCallInfo::STATE_SETUP);
    EXPECT_EQ(recorder.active[0].media, ActiveCallInfo::MEDIA_NONE);
    EXPECT_EQ(recorder.active[0].direction, ActiveCallInfo::DIRECTION_OUTGOING);
    EXPECT_EQ(recorder.active[1].cause, ActiveCallEvent::CAUSE_CHANGED);
    EXPECT_EQ(recorder.active[1].state, ActiveCallInfo::STATE_CONNECTING);
    EXPECT_EQ(recorder.active[1].media, ActiveCallInfo::MEDIA_NONE);
    EXPECT_EQ(recorder.active.back().cause, ActiveCallEvent::CAUSE_CHANGED);
    EXPECT_EQ(recorder.active.back().media, ActiveCallInfo::MEDIA_ACTIVE);
    for (const auto& event : recorder.active)
        EXPECT_TRUE(event.onGuiThread);
    CLList<ActiveCallInfo> live;
    EXPECT_EQ(Calls().GetCalls(live), 1);

    RunEventsUntil([] { return false; }, 1100);
    const size_t before = recorder.active.size();
    ASSERT_TRUE(Calls().HangUpCall(outgoing));
    ASSERT_TRUE(WaitActive(before + 1));
    EXPECT_EQ(recorder.active.back().cause, ActiveCallEvent::CAUSE_ENDED);
    EXPECT_EQ(recorder.active.back().state, ActiveCallInfo::STATE_ENDED);
    EXPECT_EQ(recorder.active.back().media, ActiveCallInfo::MEDIA_NONE);
    EXPECT_EQ(Calls().GetCalls(live), 0);
    ASSERT_TRUE(RunEventsUntil([&] { return HistoryEntries().size() == 1; }, 5000));
    const HistoryEntry dialled = HistoryEntries()[0];
    EXPECT_EQ(dialled.GetFromNumber(), CLString(L"bob"));
    EXPECT_FALSE(dialled.IsIncoming());
    EXPECT_TRUE(dialled.IsRead());
    EXPECT_GE(dialled.GetDuration(), 1u);
    EXPECT_EQ(dialled.GetType(), HistoryEntry::TYPE_CALL);

    // Incoming: ringing, answered with user data, then live.
    bob.Stop();
    peer.answerMode = "manual";
    ASSERT_TRUE(bob.Start(peer, rig.base.environment.MakeDirectory("baresip2"))) << bob.LogText();
    recorder.active.clear();
    ASSERT_TRUE(bob.Dial("sip:alice@sip.test"));
    ASSERT_TRUE(WaitIncoming(1)) << bob.LogText();
    EXPECT_EQ(recorder.incoming[0].cause, IncomingCallEvent::CAUSE_NEW);
    EXPECT_EQ(recorder.incoming[0].type, IncomingCallInfo::TYPE_LOCAL);
    const CLString ringing = recorder.incoming[0].id;
    int data = 7;
    ASSERT_TRUE(Calls().AnswerCall(ringing, &data));
    ASSERT_TRUE(WaitActive(1));
    ASSERT_TRUE(WaitIncoming(2));
    EXPECT_EQ(recorder.incoming[1].cause, IncomingCallEvent::CAUSE_ENDED);
    EXPECT_EQ(recorder.active[0].cause, ActiveCallEvent::CAUSE_NEW);
    EXPECT_EQ(recorder.active[0].state, ActiveCallInfo::STATE_CONNECTED);
    EXPECT_EQ(recorder.active[0].media, ActiveCallInfo::MEDIA_ACTIVE);
    EXPECT_EQ(recorder.active[0].direction, ActiveCallInfo::DIRECTION_INCOMING);
    EXPECT_EQ(recorder.active[0].id, ringing);
    EXPECT_EQ(Calls().GetCallUserData(ringing), &data);
    ASSERT_TRUE(bob.WaitForEvent("CALL_ESTABLISHED", 10000));

    const size_t registers = kamailio.Requests("REGISTER").size();
    LogOut();
    EXPECT_GT(kamailio.Requests("REGISTER").size(), registers);
    EXPECT_EQ(Core().Session()->GetState(), SessionManager::STATE_DISCONNECTED);
    // Outside a login the stand-in answers.
    EXPECT_FALSE(Calls().MakeCall(CLString(L"bob"), nullptr));
}

// The dial plan of the current operator: a blocked prefix, and a rule that only applies while the
// outside-line access code is on and puts that code in front.
TEST_F(ZsuaCallsServiceTest, TheDialPlanBlocksAndRewritesNumbers)
{
    LogInAndRegister(true);
    if (HasFatalFailure())
        return;
    DialPlan plan;
    plan.AddEntry(CLString(L"^0"), CLString(), DialPlan::OPTION_BLOCKED);
    plan.AddEntry(CLString(L"^(\\d+)$"), CLString(L"\\e\\1"), DialPlan::OPTION_OUTSIDE_LINE_ONLY);
    Core().Operators()->GetCurrentOperator()->SetDialPlan(plan);

    EXPECT_FALSE(Calls().MakeCall(CLString(L"0800"), nullptr));
    EXPECT_EQ(ErrorLog(), (std::vector<std::pair<int, long long>>{{ErrorLogEntry::ACTION_MAKE_CALL, 2}}));

    rig.Set(Properties::CM_PROP_CALL_SETTINGS_APPLY_OUTSIDE_LINE_ACCESS_CODE, "true");
    rig.Set(Properties::CM_PROP_CALL_SETTINGS_OUTSIDE_LINE_ACCESS_CODE, "9");
    ASSERT_TRUE(Calls().MakeCall(CLString(L"1234"), nullptr));
    ASSERT_TRUE(RunEventsUntil([&] { return !InvitedUsers().empty(); }, 10000));
    EndLastCall();
    rig.Set(Properties::CM_PROP_CALL_SETTINGS_APPLY_OUTSIDE_LINE_ACCESS_CODE, "false");
    ASSERT_TRUE(Calls().MakeCall(CLString(L"1234"), nullptr));
    ASSERT_TRUE(RunEventsUntil([&] { return InvitedUsers().size() >= 2; }, 10000));
    EXPECT_EQ(InvitedUsers(), (std::vector<std::string>{"91234", "1234"}));
    EndLastCall();
}

// A start that the SIP layer refuses leaves no listener behind; the manager deletes the service
// and hands out the stand-in, and an incoming call is ended by the coordinator.
TEST_F(ZsuaCallsServiceTest, ARefusedTriggerHeaderFailsTheStartWithoutListeners)
{
    LogIn();
    if (HasFatalFailure())
        return;
    StartKamailio();
    BaresipPeer bob;
    BaresipPeer::Options peer;
    peer.proxyPort = kamailio.UdpPort();
    ASSERT_TRUE(bob.Start(peer, rig.base.environment.MakeDirectory("baresip"))) << bob.LogText();
    RegisterOnly();
    if (HasFatalFailure())
        return;
    rig.Set(Properties::CM_PROP_SIP_MUHG_TRIGGER_HNAME, std::string(65, 'X'));
    EXPECT_EQ(Manager().Start(), zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_MUHG_TRIGGER_CONFIG));
    SipCoordinator* coordinator = SipCoordinator::Instance();
    ASSERT_NE(coordinator, nullptr);
    EXPECT_EQ(coordinator->m_callCallback.load(), nullptr);
    EXPECT_EQ(coordinator->m_mwiCallback.load(), nullptr);
    EXPECT_EQ(coordinator->m_callReportCallback.load(), nullptr);
    EXPECT_FALSE(Calls().MakeCall(CLString(L"bob"), nullptr));

    ASSERT_TRUE(bob.Dial("sip:alice@sip.test"));
    EXPECT_TRUE(bob.WaitForEvent("CALL_CLOSED", 15000)) << bob.LogText();
    RunEventsFor(200);
    EXPECT_TRUE(recorder.incoming.empty());
}

// A callee that answers 486 at once: the call ends with that status, the error log holds the
// refused start and the history a read entry without a duration.
TEST_F(ZsuaCallsServiceTest, ADialledCallRefusedBusyEndsWithItsStatus)
{
    LogInAndRegister(true);
    if (HasFatalFailure())
        return;
    SippProcess busy;
    StartCallee(busy, std::string(BREVON_TEST_DATA_DIR) + "/uas-busy-at-once.xml", "busy");
    ASSERT_TRUE(Calls().MakeCall(Uri("bob", busy), nullptr));
    ASSERT_TRUE(WaitEnded()) << busy.LogText();
    EXPECT_EQ(recorder.active.front().cause, ActiveCallEvent::CAUSE_NEW);
    EXPECT_EQ(recorder.active.back().reason, 486);
    EXPECT_EQ(recorder.active.back().state, ActiveCallInfo::STATE_ENDED);
    EXPECT_TRUE(HasFailure(ErrorLogEntry::ACTION_MAKE_CALL, 486));
    ASSERT_TRUE(RunEventsUntil([&] { return HistoryEntries().size() == 1; }, 5000));
    const HistoryEntry entry = HistoryEntries()[0];
    EXPECT_TRUE(entry.IsRead());
    EXPECT_FALSE(entry.IsIncoming());
    EXPECT_EQ(entry.GetDuration(), 0u);
}

// A caller who gives up while it rings: the ringing call ends with 487 and leaves an unread
// missed call.
TEST_F(ZsuaCallsServiceTest, ACallerWhoGivesUpLeavesAnUnreadMissedCall)
{
    BaresipPeer bob;
    RingFromBob(bob);
    if (HasFatalFailure())
        return;
    RunEventsFor(300);
    ASSERT_TRUE(bob.Hangup());
    ASSERT_TRUE(WaitIncoming(2)) << bob.LogText();
    EXPECT_EQ(recorder.incoming[1].cause, IncomingCallEvent::CAUSE_ENDED);
    EXPECT_EQ(recorder.incoming[1].reason, 487);
    EXPECT_TRUE(recorder.active.empty());
    ASSERT_TRUE(RunEventsUntil([&] { return HistoryEntries().size() == 1; }, 5000));
    const HistoryEntry entry = HistoryEntries()[0];
    EXPECT_TRUE(entry.IsIncoming());
    EXPECT_FALSE(entry.IsRead());
    EXPECT_EQ(entry.GetDuration(), 0u);
}

// A call still ringing when the service stops (a logout, the program's end) is a missed call.
TEST_F(ZsuaCallsServiceTest, ACallRingingAtTheStopLeavesAnUnreadMissedCall)
{
    BaresipPeer bob;
    RingFromBob(bob);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Manager().Stop(), CLStatusCode());
    const std::vector<HistoryEntry> entries = HistoryEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].IsIncoming());
    EXPECT_FALSE(entries[0].IsRead());
    EXPECT_EQ(entries[0].GetDuration(), 0u);
    EXPECT_EQ(entries[0].GetFromNumber().ToQStringExact(), QStringLiteral("bob"));
}

// A second call while one is connected: the first is held with a sendonly re-INVITE and the new
// INVITE leaves only once the held state is reported. When the far end refuses the hold, the
// waiting call is dropped and the error log says so.
TEST_F(ZsuaCallsServiceTest, ADialDuringACallHoldsTheCallFirst)
{
    LogInAndRegister(true);
    if (HasFatalFailure())
        return;
    SippProcess first;
    SippProcess second;
    StartCallee(first, CallScenario("uas-hold.xml"), "first");
    StartCallee(second, PeerFile("uas.xml"), "second");
    ASSERT_TRUE(Calls().MakeCall(Uri("bob", first), nullptr));
    ASSERT_TRUE(
        RunEventsUntil([&] { return !recorder.active.empty() && recorder.active.back().media == 2; }, 15000))
        << first.LogText();
    const CLString held = recorder.active.back().id;

    // The far end refuses the first hold: the call stays connected and the new call is dropped.
    ASSERT_TRUE(Calls().MakeCall(Uri("carol", second), nullptr));
    ASSERT_TRUE(RunEventsUntil([&] { return HasFailure(ErrorLogEntry::ACTION_MAKE_CALL, 488); }, 10000));
    RunEventsFor(300);
    EXPECT_EQ(InvitedUsers(), (std::vector<std::string>{"bob"}));
    EXPECT_EQ(recorder.active.back().media, ActiveCallInfo::MEDIA_ACTIVE);

    // It accepts the second: held, then the new call.
    ASSERT_TRUE(Calls().MakeCall(Uri("carol", second), nullptr));
    ASSERT_TRUE(RunEventsUntil([&] { return InvitedUsers().size() >= 2; }, 10000)) << first.LogText();
    EXPECT_EQ(InvitedUsers(), (std::vector<std::string>{"bob", "carol"}));
    ActiveCallInfo info;
    ASSERT_TRUE(Calls().GetCallInfo(held, info));
    EXPECT_EQ(info.GetMediaStatus(), ActiveCallInfo::MEDIA_HELD);
    EXPECT_NE(first.MessageTrace().find("a=sendonly"), std::string::npos);
    ASSERT_TRUE(RunEventsUntil(
        [&]
        {
            CLList<ActiveCallInfo> live;
            if (Calls().GetCalls(live) != 2)
                return false;
            CLListIterator<ActiveCallInfo> it(live);
            while (const ActiveCallInfo* call = it.Next())
                if (call->GetMediaStatus() == ActiveCallInfo::MEDIA_ACTIVE)
                    return true;
            return false;
        },
        10000));
    CLList<ActiveCallInfo> live;
    Calls().GetCalls(live);
    CLListIterator<ActiveCallInfo> it(live);
    while (const ActiveCallInfo* call = it.Next())
        EXPECT_TRUE(Calls().HangUpCall(call->GetId()));
    EXPECT_TRUE(RunEventsUntil([&] { return Calls().GetCalls(live) == 0; }, 40000));
}

// Picking up a parked call by its code: the code call is answered, and the call that comes back
// through the proxy asking for an automatic answer with the parked call's id is answered at once
// and becomes a live call taken from the park.
TEST_F(ZsuaCallsServiceTest, APickedUpCallComingBackIsAnsweredAtOnce)
{
    LogInAndRegister(false);
    if (HasFatalFailure())
        return;
    PickupCallsService service(Manager().GetServiceManager());
    ASSERT_EQ(service.Start(), CLStatusCode());
    SippProcess park;
    StartCallee(park, PeerFile("uas.xml"), "park");
    const CLString parkedId(L"7ab3c@example.invalid");
    service.Park(parkedId, CLString(L"201"), "sip:%s@127.0.0.1:" + std::to_string(park.Port()));
    CallsOperations& calls = service;

    int data = 5;
    ASSERT_TRUE(calls.AnswerCall(parkedId, &data));
    IncomingCallInfo picking;
    ASSERT_TRUE(calls.GetCallInfo(parkedId, picking));
    EXPECT_EQ(picking.GetState(), IncomingCallInfo::STATE_PICKING_UP);
    ASSERT_TRUE(RunEventsUntil([&] { return park.MessageTrace().find("ACK") != std::string::npos; }, 10000))
        << park.LogText();
    EXPECT_TRUE(recorder.active.empty());

    SippProcess caller;
    caller.SetTimeoutSeconds(30);
    ASSERT_TRUE(caller.Start(CallScenario("uac-to-agent.xml"),
                             {"127.0.0.1:" + std::to_string(kamailio.UdpPort()), "-m", "1", "-s", "carol",
                              "-key", "callee", "alice", "-key", "answer_mode", "Priv-Answer-Mode: Auto"},
                             rig.base.environment.MakeDirectory("caller")));
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.active.empty(); }, 15000)) << caller.LogText();
    EXPECT_EQ(recorder.active[0].cause, ActiveCallEvent::CAUSE_NEW);
    EXPECT_EQ(recorder.active[0].direction, ActiveCallInfo::DIRECTION_PICKED_UP);
    EXPECT_EQ(recorder.active[0].id, parkedId);
    EXPECT_EQ(calls.GetCallUserData(parkedId), &data);
    for (const auto& event : recorder.incoming)
        EXPECT_NE(event.cause, IncomingCallEvent::CAUSE_NEW);
    EXPECT_NE(caller.MessageTrace().find("SIP/2.0 200"), std::string::npos);
    // The caller hangs up: the history records a call taken from the park.
    ASSERT_TRUE(WaitEnded());
    ASSERT_TRUE(RunEventsUntil([&] { return HistoryEntries().size() == 1; }, 5000));
    EXPECT_EQ(HistoryEntries()[0].GetType(), HistoryEntry::TYPE_CALL_PICKED_UP);
    EXPECT_EQ(service.Stop(), CLStatusCode());
}

// Entries of option 4 leave no history entry; of option 8 the call cannot be held, and a second
// call while it is active is refused silently. A stopped calls service takes its records back
// from the SIP layer's lines.
TEST_F(ZsuaCallsServiceTest, DialPlanOptionsKeepCallsFromTheHistoryOrFromHold)
{
    LogInAndRegister(true);
    if (HasFatalFailure())
        return;
    DialPlan plan;
    plan.AddEntry(CLString(L"carol"), CLString(), DialPlan::OPTION_NO_HISTORY);
    plan.AddEntry(CLString(L"dave"), CLString(), DialPlan::OPTION_NO_HOLD);
    Core().Operators()->GetCurrentOperator()->SetDialPlan(plan);
    SippProcess carol;
    SippProcess dave;
    StartCallee(carol, PeerFile("uas.xml"), "carol");
    StartCallee(dave, PeerFile("uas.xml"), "dave");

    ASSERT_TRUE(Calls().MakeCall(Uri("carol", carol), nullptr));
    ASSERT_TRUE(
        RunEventsUntil([&] { return !recorder.active.empty() && recorder.active.back().media == 2; }, 15000));
    EndLastCall();
    RunEventsFor(300);
    EXPECT_TRUE(HistoryEntries().empty());

    recorder.active.clear();
    ASSERT_TRUE(Calls().MakeCall(Uri("dave", dave), nullptr));
    ASSERT_TRUE(
        RunEventsUntil([&] { return !recorder.active.empty() && recorder.active.back().media == 2; }, 15000));
    const CLString id = recorder.active.back().id;
    EXPECT_FALSE(Calls().HoldCall(id, true));
    EXPECT_FALSE(Calls().MakeCall(Uri("carol", carol), nullptr));
    RunEventsFor(300);
    EXPECT_TRUE(ErrorLog().empty());
    EXPECT_EQ(InvitedUsers(), (std::vector<std::string>{"carol", "dave"}));

    EXPECT_EQ(Manager().Stop(), CLStatusCode());
    int lines = 0;
    for (int line = 0; line < 4; ++line)
    {
        zsua_call_context* context = nullptr;
        if (zsua_get_call_context(line, &context) != ZSUA_SUCCESS)
            continue;
        ++lines;
        EXPECT_EQ(context->user_data, nullptr);
        zsua_free_call_context(context);
        zsua_end_call(line);
    }
    EXPECT_EQ(lines, 1);
    // The stopped service recorded the call it ended.
    EXPECT_EQ(HistoryEntries().size(), 1u);
    EXPECT_EQ(dave.Wait(15000), 0) << dave.ErrorTrace();
    ASSERT_EQ(Manager().Start(), CLStatusCode());
}

// The hunt-group trigger header names the queue of a ringing call: the pattern's match turned
// into the queue number by the template finds the queue with that number.
TEST_F(ZsuaCallsServiceTest, TheTriggerHeaderFindsTheQueueOfARingingCall)
{
    LogInAndRegister(false);
    if (HasFatalFailure())
        return;
    rig.Set(Properties::CM_PROP_SIP_MUHG_TRIGGER_HNAME, "X-Hunt-Group");
    rig.Set(Properties::CM_PROP_SIP_MUHG_TRIGGER_REGEX, "^(\\w+)-queue$");
    rig.Set(Properties::CM_PROP_SIP_MUHG_TRIGGER_VALUE, "q-\\1");
    PickupCallsService service(Manager().GetServiceManager());
    service.AddQueue(7, CLString(L"q-other"));
    service.AddQueue(42, CLString(L"q-sales"));
    ASSERT_EQ(service.Start(), CLStatusCode());
    SippProcess caller;
    caller.SetTimeoutSeconds(30);
    ASSERT_TRUE(caller.Start(CallScenario("uac-to-agent.xml"),
                             {"127.0.0.1:" + std::to_string(kamailio.UdpPort()), "-m", "1", "-s", "carol",
                              "-key", "callee", "alice", "-key", "answer_mode", "X-Test-Mode: ring"},
                             rig.base.environment.MakeDirectory("caller")));
    ASSERT_TRUE(WaitIncoming(1)) << caller.LogText();
    CallsOperations& calls = service;
    IncomingCallInfo ringing;
    ASSERT_TRUE(calls.GetCallInfo(recorder.incoming[0].id, ringing));
    EXPECT_EQ(ringing.GetQueueId(), CLInteger(42));
    EXPECT_TRUE(calls.HangUpCall(recorder.incoming[0].id));
    EXPECT_EQ(caller.Wait(15000), 0) << caller.ErrorTrace();
    EXPECT_EQ(service.Stop(), CLStatusCode());
}

// As the manager creates it, the feature-event variant has no pickup or park codes: a parked call
// cannot be taken, and the queue-management operations give their fixed answers.
TEST_F(ZsuaCallsServiceTest, WithoutCodesParkedCallsCannotBeTaken)
{
    LogIn();
    if (HasFatalFailure())
        return;
    PickupCallsService service(Manager().GetServiceManager(), false);
    service.Park(CLString(L"parked-2@example.invalid"), CLString(L"201"), "sip:%s@127.0.0.1");
    CallsOperations& calls = service;
    EXPECT_FALSE(calls.AnswerCall(CLString(L"parked-2@example.invalid"), nullptr));
    EXPECT_FALSE(calls.AnswerCall(CLString(L"unknown@example.invalid"), nullptr));
    EXPECT_TRUE(calls.EnableQueuesManagement(CLString(L"agent"), CLString(L"pw")));
    EXPECT_TRUE(calls.IsQueuesManagementEnabled());
    EXPECT_FALSE(calls.ChangeQueuesManagementPassword(CLString(L"pw2")));
    EXPECT_FALSE(calls.DisableQueuesManagement());
    EXPECT_FALSE(calls.ActivateQueueMonitoring(CLInteger(5), true));
    CLList<CLInteger> none;
    EXPECT_FALSE(calls.SetQueuesMonitoring(none, true));
    EXPECT_EQ(ErrorLog(),
              (std::vector<std::pair<int, long long>>{{ErrorLogEntry::ACTION_ANSWER_CALL, 9},
                                                      {ErrorLogEntry::ACTION_ANSWER_CALL, 1},
                                                      {ErrorLogEntry::ACTION_ACTIVATE_QUEUE_MONITORING, 1}}));
}

// With park pickup switched on the code call that takes a parked call is itself the conversation:
// a live call taken from the park, while the parked entry waits in state 2 for the park list.
TEST_F(ZsuaCallsServiceTest, WithParkPickupTheCodeCallBecomesTheCall)
{
    LogInAndRegister(false);
    if (HasFatalFailure())
        return;
    rig.Set(Properties::CM_PROP_FAC_3PCC_PARK_PICKUP_OPTIONS, "1");
    PickupCallsService service(Manager().GetServiceManager());
    ASSERT_EQ(service.Start(), CLStatusCode());
    SippProcess park;
    StartCallee(park, PeerFile("uas.xml"), "park");
    const CLString parkedId(L"parked-3@example.invalid");
    service.Park(parkedId, CLString(L"201"), "sip:%s@127.0.0.1:" + std::to_string(park.Port()));
    CallsOperations& calls = service;
    int data = 9;
    ASSERT_TRUE(calls.AnswerCall(parkedId, &data));
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            return !recorder.active.empty() &&
                   recorder.active.back().state == ActiveCallInfo::STATE_CONNECTED;
        },
        15000))
        << park.LogText();
    EXPECT_EQ(recorder.active[0].cause, ActiveCallEvent::CAUSE_NEW);
    EXPECT_EQ(recorder.active[0].id, parkedId);
    EXPECT_EQ(recorder.active[0].direction, ActiveCallInfo::DIRECTION_PICKED_UP);
    EXPECT_EQ(calls.GetCallUserData(parkedId), &data);
    IncomingCallInfo parked;
    ASSERT_TRUE(calls.GetCallInfo(parkedId, parked));
    EXPECT_EQ(parked.GetState(), IncomingCallInfo::STATE_PICKING_UP);
    EndLastCall(calls);
    ASSERT_TRUE(RunEventsUntil([&] { return HistoryEntries().size() == 1; }, 5000));
    EXPECT_EQ(HistoryEntries()[0].GetType(), HistoryEntry::TYPE_CALL_PICKED_UP);
    EXPECT_EQ(service.Stop(), CLStatusCode());
}

struct CallerMatchCase
{
    int options;
    // Whether the caller is answered at once.
    bool answered;
    const char* name;
};

void PrintTo(const CallerMatchCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZsuaCallerMatchTest : public ZsuaCallsServiceTest, public ::testing::WithParamInterface<CallerMatchCase>
{
};

// While a pickup is awaited, a call that does not ask for an automatic answer is compared with the
// parked caller "carol" by the option bits: the user part of its From address (0x4), also a quoted
// display name (0x8); with 0x8 and 0x1 only P-Asserted-Identity counts, which names another number.
TEST_P(ZsuaCallerMatchTest, AwaitedCallersAreAnsweredByTheirHeaders)
{
    const CallerMatchCase& c = GetParam();
    LogInAndRegister(false);
    if (HasFatalFailure())
        return;
    rig.Set(Properties::CM_PROP_FAC_3PCC_PICKUP_OPTIONS, std::to_string(c.options));
    PickupCallsService service(Manager().GetServiceManager());
    ASSERT_EQ(service.Start(), CLStatusCode());
    SippProcess park;
    StartCallee(park, PeerFile("uas.xml"), "park");
    const CLString parkedId(L"parked-1@example.invalid");
    service.Park(parkedId, CLString(L"carol"), "sip:%s@127.0.0.1:" + std::to_string(park.Port()));
    CallsOperations& calls = service;
    ASSERT_TRUE(calls.AnswerCall(parkedId, nullptr));
    ASSERT_TRUE(RunEventsUntil([&] { return park.MessageTrace().find("ACK") != std::string::npos; }, 10000))
        << park.LogText();

    SippProcess caller;
    caller.SetTimeoutSeconds(30);
    ASSERT_TRUE(caller.Start(CallScenario("uac-to-agent.xml"),
                             {"127.0.0.1:" + std::to_string(kamailio.UdpPort()), "-m", "1", "-s", "carol",
                              "-key", "callee", "alice", "-key", "answer_mode", "X-Test-Mode: match"},
                             rig.base.environment.MakeDirectory("caller")));
    const auto ringingOrAnswered = [&]
    {
        for (const auto& event : recorder.incoming)
            if (event.cause == IncomingCallEvent::CAUSE_NEW)
                return true;
        return !recorder.active.empty();
    };
    ASSERT_TRUE(RunEventsUntil(ringingOrAnswered, 15000)) << caller.LogText();
    if (c.answered)
    {
        ASSERT_FALSE(recorder.active.empty());
        for (const auto& event : recorder.incoming)
            EXPECT_NE(event.cause, IncomingCallEvent::CAUSE_NEW);
        EXPECT_EQ(recorder.active[0].direction, ActiveCallInfo::DIRECTION_PICKED_UP);
        EXPECT_EQ(caller.Wait(15000), 0) << caller.ErrorTrace();
        EXPECT_NE(caller.MessageTrace().find("SIP/2.0 200"), std::string::npos);
    }
    else
    {
        EXPECT_TRUE(recorder.active.empty());
        ASSERT_EQ(recorder.incoming[0].cause, IncomingCallEvent::CAUSE_NEW);
        EXPECT_EQ(recorder.incoming[0].type, IncomingCallInfo::TYPE_LOCAL);
        EXPECT_TRUE(calls.HangUpCall(recorder.incoming[0].id));
        EXPECT_EQ(caller.Wait(15000), 0) << caller.ErrorTrace();
        EXPECT_NE(caller.MessageTrace().find("SIP/2.0 486"), std::string::npos);
    }
    EXPECT_EQ(service.Stop(), CLStatusCode());
}

INSTANTIATE_TEST_SUITE_P(Options, ZsuaCallerMatchTest,
                         ::testing::Values(CallerMatchCase{5, true, "FromUserPart"},
                                           CallerMatchCase{12, true, "QuotedDisplayName"},
                                           CallerMatchCase{9, false, "AssertedIdentityOnlyRings"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace
{
// The messages of a sipp trace that begin with |start|, each up to the next message.
std::vector<std::string> TracedMessages(const SippProcess& sipp, const std::string& start)
{
    const std::string trace = sipp.MessageTrace();
    std::vector<std::string> found;
    for (std::size_t at = trace.find(start); at != std::string::npos; at = trace.find(start, at + 1))
    {
        const std::size_t end = trace.find("-----------------------------------------------", at);
        found.push_back(trace.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return found;
}

CallsForwardingSettings Forwarding(bool enabled, const char* to, int ringCount)
{
    CallsForwardingSettings settings;
    settings.enabled = enabled;
    settings.forwardTo = QString::fromLatin1(to);
    settings.ringCount = ringCount;
    return settings;
}
} // namespace

// The feature-event variant subscribes at the user's own address through kamailio to the
// application server, sends do-not-disturb and forwarding changes in the subscription's dialog and
// reports the server's NOTIFY bodies as do-not-disturb and forwarding events. With forwarding
// switched off for the operator the changes are stored but no forwarding event is sent.
class FeatureEventTest : public ZsuaCallsServiceTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(FeatureEventTest, SetAndReportDoNotDisturbAndForwarding)
{
    LogIn();
    if (HasFatalFailure())
        return;
    const bool supported = GetParam();
    rig.Set(Properties::CM_PROP_MISC_AS_FEATURE_EVT_CFW_ENABLED, supported ? "true" : "false");
    const int sent = supported ? 1 : 0;
    SippProcess server;
    server.SetTimeoutSeconds(40);
    ASSERT_TRUE(server.Start(std::string(BREVON_TEST_DATA_DIR) + "/kvpt-feature-event.xml", {"-m", "1"},
                             rig.base.environment.MakeDirectory("as")));
    StartKamailio(server.Port());
    RegisterOnly();
    if (HasFatalFailure())
        return;
    PickupCallsService service(Manager().GetServiceManager(), false);
    CallsOperations& calls = service;
    EXPECT_EQ(calls.IsCallsForwardingSupported(), supported);
    ASSERT_EQ(service.Start(), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.dnd.empty(); }, 15000)) << server.ErrorTrace();
    EXPECT_FALSE(recorder.dnd[0]);
    EXPECT_EQ(recorder.forwarding, 0);
    const std::string subscribe = TracedMessages(server, "SUBSCRIBE sip:")[0];
    EXPECT_NE(subscribe.find("SUBSCRIBE sip:alice@sip.test SIP/2.0"), std::string::npos) << subscribe;
    EXPECT_NE(subscribe.find("From: <sip:alice@sip.test>;tag="), std::string::npos) << subscribe;
    EXPECT_NE(subscribe.find("To: sip:alice@sip.test\r\n"), std::string::npos) << subscribe;
    EXPECT_NE(subscribe.find("Event: as-feature-event"), std::string::npos) << subscribe;
    EXPECT_NE(subscribe.find("Expires: 150"), std::string::npos) << subscribe;
    EXPECT_GE(kamailio.Requests("SUBSCRIBE").size(), 2u) << "challenged first, then authenticated";

    EXPECT_TRUE(calls.ActivateDND(true));
    // Refused without a request: a ring count of 100, an empty target; the SIP layer refuses a
    // target of 40 digits.
    const CLStatusCode invalid = zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    EXPECT_EQ(calls.SetCallsForwardingSettings(CALLS_FORWARDING_NO_ANSWER, Forwarding(true, "555", 100)),
              invalid);
    EXPECT_EQ(calls.SetCallsForwardingSettings(CALLS_FORWARDING_IMMEDIATE, Forwarding(true, "", 0)), invalid);
    EXPECT_EQ(
        calls.SetCallsForwardingSettings(CALLS_FORWARDING_IMMEDIATE,
                                         Forwarding(true, "1234567890123456789012345678901234567890", 0)),
        zel::makeCLStatusCode(zel::SC_UNKNOWN));
    EXPECT_EQ(calls.SetCallsForwardingSettings(CALLS_FORWARDING_NO_ANSWER, Forwarding(true, "555", 5)),
              CLStatusCode());
    EXPECT_EQ(calls.SetCallsForwardingSettings(CALLS_FORWARDING_IMMEDIATE, Forwarding(true, "555", 0)),
              CLStatusCode());
    EXPECT_EQ(calls.SetCallsForwardingSettings(CALLS_FORWARDING_BUSY, Forwarding(false, "", 0)),
              CLStatusCode());
    // The stored settings wait for the server's report.
    EXPECT_FALSE(calls.GetCallsForwardingSettings(CALLS_FORWARDING_NO_ANSWER).enabled);

    // The multipart NOTIFY: do-not-disturb on and no-answer forwarding to 555 after 20 rings.
    // Its two events arrive one after the other.
    ASSERT_TRUE(
        RunEventsUntil([&] { return recorder.dnd.size() >= 2 && recorder.forwarding >= sent; }, 15000))
        << server.ErrorTrace();
    EXPECT_TRUE(recorder.dnd[1]);
    EXPECT_EQ(recorder.forwarding, sent);
    CLStatusCode status = invalid;
    CallsForwardingSettings noAnswer = calls.GetCallsForwardingSettings(CALLS_FORWARDING_NO_ANSWER, &status);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_TRUE(noAnswer.enabled);
    EXPECT_EQ(noAnswer.forwardTo, QStringLiteral("555"));
    EXPECT_EQ(noAnswer.ringCount, 20);
    EXPECT_FALSE(calls.GetCallsForwardingSettings(CALLS_FORWARDING_IMMEDIATE).enabled);
    // The same again: do-not-disturb once more, no forwarding event.
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.dnd.size() >= 3; }, 15000)) << server.ErrorTrace();
    EXPECT_TRUE(recorder.dnd[2]);
    EXPECT_EQ(recorder.forwarding, sent);
    // 101 rings are out of range and stored as 0: a change.
    ASSERT_TRUE(
        RunEventsUntil([&] { return recorder.dnd.size() >= 4 && recorder.forwarding >= 2 * sent; }, 15000))
        << server.ErrorTrace();
    EXPECT_EQ(recorder.forwarding, 2 * sent);
    noAnswer = calls.GetCallsForwardingSettings(CALLS_FORWARDING_NO_ANSWER);
    EXPECT_TRUE(noAnswer.enabled);
    EXPECT_EQ(noAnswer.forwardTo, QStringLiteral("555"));
    EXPECT_EQ(noAnswer.ringCount, 0);
    // Busy forwarding switched on without a target is not a complete event: nothing changes.
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.dnd.size() >= 5; }, 15000)) << server.ErrorTrace();
    EXPECT_EQ(recorder.forwarding, 2 * sent);
    EXPECT_FALSE(calls.GetCallsForwardingSettings(CALLS_FORWARDING_BUSY).enabled);

    // What the server received in the subscription's dialog.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    EXPECT_EQ(TracedMessages(server, declaration + "<SetDoNotDisturb><doNotDisturbOn>true</doNotDisturbOn>"
                                                   "</SetDoNotDisturb>")
                  .size(),
              1u)
        << server.MessageTrace();
    for (const std::string& body :
         {std::string("<SetForwarding><forwardingType>forwardNoAns</forwardingType><activateForward>true"
                      "</activateForward><forwardDN>555</forwardDN><ringCount>5</ringCount></SetForwarding>"),
          std::string("<SetForwarding><forwardingType>forwardImmediate</forwardingType><activateForward>true"
                      "</activateForward><forwardDN>555</forwardDN></SetForwarding>"),
          std::string("<SetForwarding><forwardingType>forwardBusy</forwardingType><activateForward>false"
                      "</activateForward></SetForwarding>")})
        EXPECT_EQ(TracedMessages(server, body).size(), 1u) << body << server.MessageTrace();
    EXPECT_EQ(TracedMessages(server, "<SetForwarding>").size(), 3u) << "nothing for the refused settings";

    EXPECT_EQ(service.Stop(), CLStatusCode());
    EXPECT_EQ(server.Wait(15000), 0) << server.ErrorTrace();
    EXPECT_NE(TracedMessages(server, "SUBSCRIBE sip:").back().find("Expires: 0"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Forwarding, FeatureEventTest, ::testing::Bool());

// Message summaries from a voicemail server drive the voicemail indicator and the stored
// unread-voicemail flag; the header is matched in any letter case.
TEST_F(ZsuaCallsServiceTest, MessageSummariesDriveTheVoicemailIndicator)
{
    LogInAndRegister(false);
    if (HasFatalFailure())
        return;
    PickupCallsService service(Manager().GetServiceManager(), false);
    ASSERT_EQ(service.Start(), CLStatusCode());
    SippProcess voicemail;
    voicemail.SetTimeoutSeconds(20);
    ASSERT_TRUE(voicemail.Start(std::string(BREVON_TEST_DATA_DIR) + "/mwi-yes-no.xml",
                                {"127.0.0.1:" + std::to_string(kamailio.UdpPort()), "-m", "1", "-s", "alice"},
                                rig.base.environment.MakeDirectory("voicemail")));
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.voicemail.size() == 1; }, 15000))
        << voicemail.ErrorTrace();
    EXPECT_EQ(recorder.voicemail[0], 1);
    EXPECT_TRUE(
        rig.Configuration().getBool(Properties::CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES, false, nullptr));
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.voicemail.size() == 2; }, 15000))
        << voicemail.ErrorTrace();
    EXPECT_EQ(recorder.voicemail[1], 0);
    EXPECT_FALSE(
        rig.Configuration().getBool(Properties::CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES, true, nullptr));
    EXPECT_EQ(voicemail.Wait(15000), 0) << voicemail.ErrorTrace();
    EXPECT_EQ(service.Stop(), CLStatusCode());
}

// The SIP-based service with one queue it knows, and no feature-event subscription that would reach
// the application server first.
class QueueCallsService : public ZsuaCallsService
{
public:
    explicit QueueCallsService(ServiceManager* manager) : ZsuaCallsService(manager)
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        queues.Put(CLInteger(0),
                   new QueueInfo(QueueInfoBuilder(CLInteger(0), CLString(L"Sales"), CLString(L"6001"))));
    }

    bool EnableQueuesManagement(const CLString&, const CLString&) override { return false; }
    bool ChangeQueuesManagementPassword(const CLString&) override { return false; }
    bool DisableQueuesManagement() override { return false; }
    bool IsQueuesManagementEnabled() const override { return false; }
    bool SetQueuesMonitoring(const CLList<CLInteger>&, bool) override { return false; }

    // The pickup pattern of a parked call; empty when the call is missing.
    CLString PickupPattern(const CLString& id)
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const IncomingCall* call = incomingCalls.Get(id);
        return call != nullptr ? call->pickupFAC : CLString();
    }

protected:
    bool CreatePickupFAC(const CLString&, CLString&) override { return false; }
    bool CreateParkFAC(const CLString&, CLString&) override { return false; }
};

// The queue reports of the SIP layer's queue subscription, for a queue the service knows (id 0,
// number 6001): queued calls come and go as incoming calls of type 1, with the caller text by the
// pickup options, and the monitoring state follows.
class QueueReportTest : public ZsuaCallsServiceTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(QueueReportTest, QueuedCallsComeAndGo)
{
    LogIn();
    if (HasFatalFailure())
        return;
    SippProcess server;
    server.SetTimeoutSeconds(40);
    ASSERT_TRUE(server.Start(CallScenario("centrex-queue.xml"), {"-m", "1"},
                             rig.base.environment.MakeDirectory("as")));
    StartKamailio(server.Port());
    RegisterOnly();
    if (HasFatalFailure())
        return;
    rig.Set(Properties::CM_PROP_FAC_3PCC_PICKUP_OPTIONS, std::to_string(GetParam()));
    QueueCallsService service(Manager().GetServiceManager());
    ASSERT_EQ(service.Start(), CLStatusCode());
    int id = -1;
    ASSERT_EQ(zsua_calls_queue_add(L"6001", 1, &id), ZSUA_SUCCESS);
    ASSERT_EQ(id, 0);

    // 16 calls, then the list of AB12 and CD34, which take their place.
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.incoming.size() >= 34u; }, 15000))
        << recorder.incoming.size() << " calls; " << server.ErrorTrace();
    ASSERT_EQ(recorder.monitoring.size(), 2u);
    for (size_t at = 0; at < 16; ++at)
    {
        EXPECT_EQ(recorder.incoming[at].cause, IncomingCallEvent::CAUSE_NEW);
        EXPECT_EQ(recorder.incoming[18 + at].cause, IncomingCallEvent::CAUSE_ENDED);
    }
    std::set<std::wstring> listed;
    std::set<std::wstring> left;
    for (size_t at = 0; at < 16; ++at)
    {
        listed.insert(recorder.incoming[at].id.ToUnicode());
        left.insert(recorder.incoming[18 + at].id.ToUnicode());
    }
    EXPECT_EQ(listed.size(), 16u);
    EXPECT_EQ(left, listed);
    const auto& first = recorder.incoming[16];
    const auto& second = recorder.incoming[17];
    EXPECT_EQ(first.id, CLString(L"AB12"));
    EXPECT_EQ(first.cause, IncomingCallEvent::CAUSE_NEW);
    EXPECT_EQ(first.type, IncomingCallInfo::TYPE_QUEUED);
    EXPECT_EQ(first.queueId, CLInteger(0));
    EXPECT_EQ(first.caller, CLString(L"555")) << "the plus sign goes with either option";
    EXPECT_EQ(first.priority, 3u);
    EXPECT_EQ(second.id, CLString(L"CD34"));
    EXPECT_EQ(second.caller, CLString(L"666"));
    EXPECT_EQ(second.priority, 0u) << "position 20";
    const QueueInfo& monitored = recorder.monitoring[1];
    EXPECT_EQ(monitored.GetMonitoringState(), QueueInfo::MONITORING_ON);
    EXPECT_TRUE(monitored.IsMonitoringRequired()) << "code 1";
    IncomingCallInfo waiting;
    CallsOperations& calls = service;
    ASSERT_TRUE(calls.GetCallInfo(CLString(L"AB12"), waiting));
    const long long waited =
        CLDateTime::CurrentTimeSeconds() - waiting.GetArrivalTime().GetTimeMilliseconds() / 1000;
    EXPECT_GE(waited, 44);
    EXPECT_LE(waited, 60);

    // Monitoring off: the final NOTIFY empties the list, and both calls leave.
    ASSERT_TRUE(RunEventsUntil([&] { return !TracedMessages(server, "SIP/2.0 501").empty(); }, 15000))
        << server.MessageTrace();
    ASSERT_EQ(zsua_calls_queue_monitor(0, 0), ZSUA_SUCCESS);
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.incoming.size() >= 36u; }, 15000))
        << server.ErrorTrace();
    EXPECT_EQ(recorder.incoming[34].cause, IncomingCallEvent::CAUSE_ENDED);
    EXPECT_EQ(recorder.incoming[35].cause, IncomingCallEvent::CAUSE_ENDED);
    EXPECT_EQ(recorder.monitoring.back().GetMonitoringState(), QueueInfo::MONITORING_OFF);
    EXPECT_FALSE(calls.GetCallInfo(CLString(L"AB12"), waiting));
    EXPECT_EQ(server.Wait(15000), 0) << server.ErrorTrace();
    EXPECT_EQ(service.Stop(), CLStatusCode());
}

INSTANTIATE_TEST_SUITE_P(PickupOptions, QueueReportTest, ::testing::Values(0, 1));

// The park list of the SIP layer's call-park subscription: a parked call of kind 10 becomes an
// incoming call of type 3 with its pickup pattern; an empty list takes it away.
TEST_F(ZsuaCallsServiceTest, ParkReportsBringAndTakeParkedCalls)
{
    LogIn();
    if (HasFatalFailure())
        return;
    SippProcess server;
    server.SetTimeoutSeconds(40);
    ASSERT_TRUE(server.Start(std::string(BREVON_TEST_DATA_DIR) + "/callpark-list.xml", {"-m", "1"},
                             rig.base.environment.MakeDirectory("as")));
    StartKamailio(server.Port());
    RegisterOnly();
    if (HasFatalFailure())
        return;
    QueueCallsService service(Manager().GetServiceManager());
    ASSERT_EQ(service.Start(), CLStatusCode());
    ASSERT_EQ(zsua_callpark_monitor(1), ZSUA_SUCCESS);
    ASSERT_TRUE(WaitIncoming(1)) << server.ErrorTrace();
    const long long now = CLDateTime::CurrentTimeSeconds();
    const auto& parked = recorder.incoming[0];
    EXPECT_EQ(parked.cause, IncomingCallEvent::CAUSE_NEW);
    EXPECT_EQ(parked.id, CLString(L"call-77"));
    EXPECT_EQ(parked.type, IncomingCallInfo::TYPE_PARKED_KIND_10);
    EXPECT_EQ(parked.caller, CLString(L"201"));
    EXPECT_EQ(parked.queueId, InvalidQueueId);
    CallsOperations& calls = service;
    IncomingCallInfo info;
    ASSERT_TRUE(calls.GetCallInfo(CLString(L"call-77"), info));
    EXPECT_EQ(info.GetReferencedPeer(), CLString(L"202"));
    const long long parkedFor = now - info.GetArrivalTime().GetTimeMilliseconds() / 1000;
    EXPECT_GE(parkedFor, 29);
    EXPECT_LE(parkedFor, 45);
    EXPECT_EQ(service.PickupPattern(CLString(L"call-77")), CLString(L"#%s#202#1234*"));

    ASSERT_TRUE(WaitIncoming(2)) << server.ErrorTrace();
    EXPECT_EQ(recorder.incoming[1].cause, IncomingCallEvent::CAUSE_ENDED);
    EXPECT_EQ(recorder.incoming[1].id, CLString(L"call-77"));
    EXPECT_FALSE(calls.GetCallInfo(CLString(L"call-77"), info));
    ASSERT_EQ(zsua_callpark_monitor(0), ZSUA_SUCCESS);
    EXPECT_EQ(server.Wait(15000), 0) << server.ErrorTrace();
    EXPECT_EQ(recorder.incoming.size(), 2u) << "a header of five fields makes no parked call";
    EXPECT_EQ(service.Stop(), CLStatusCode());
}

namespace
{
// The feature-event variant's number preparation, open to the test.
class NumberCallsService : public KvptCallsService
{
public:
    using KvptCallsService::KvptCallsService;
    using KvptCallsService::NormalizeOutgoingNumber;
};

struct NumberCase
{
    const char* selection;
    const char* clipId;
    const char* number;
    const char* expected;
};
} // namespace

// The calling-line identity chosen in the settings formats a number of digits only.
TEST_F(ZsuaCallsServiceTest, OutgoingNumbersGetTheChosenCallingLineIdentity)
{
    LogIn();
    if (HasFatalFailure())
        return;
    Quillon::AccountInfo* account = Core().Login()->GetAccountInfo();
    ASSERT_NE(account, nullptr);
    const struct
    {
        const wchar_t* id;
        Quillon::ClipInfo::Type type;
        const wchar_t* format;
    } clips[] = {{L"PC", Quillon::ClipInfo::TYPE_PC, L"%s"},
                 {L"PRE", Quillon::ClipInfo::TYPE_PC, L"9%s"},
                 {L"fixed", Quillon::ClipInfo::TYPE_FX, L"1%s"},
                 {L"mobile", Quillon::ClipInfo::TYPE_MB, L"2%s"},
                 {L"anonymous", Quillon::ClipInfo::TYPE_CLIR, L"*31"}};
    for (const auto& entry : clips)
    {
        auto* clip = new Quillon::ClipInfo;
        clip->id = CLString(entry.id);
        clip->number = CLString(L"4420");
        clip->type = entry.type;
        clip->aNumberFormat = CLString(entry.format);
        ASSERT_TRUE(account->AddClip(clip));
    }
    const NumberCase cases[] = {
        {"OFF", "PRE", "5551234", "5551234"},
        {"user", "PC", "5551234", "5551234"},
        {"USER", "PRE", "5551234", "95551234"},
        {"USER", "missing", "5551234", "5551234"},
        // The operator's CLIR code has no place for the number: it goes in front.
        {"USER", "anonymous", "5551234", "*315551234"},
        {"FX,MB", "PC", "5551234", "15551234"},
        {"MB", "PC", "5551234", "25551234"},
        {"FX, MB", "PC", "5551234", "15551234"},
        {"MB, FX", "PC", "5551234", "25551234"},
        {"XX", "PC", "5551234", "5551234"},
        {"USER", "PRE", "+445551234", "+445551234"},
        {"USER", "PRE", "+555", "+555"},
        {"USER", "PRE", "*21#", "*21#"},
        {"FX", "PC", "0", "0"},
    };
    NumberCallsService service(Manager().GetServiceManager());
    for (const NumberCase& test : cases)
    {
        rig.Set(Properties::CM_PROP_MISC_CLIP_SELECTION, test.selection);
        rig.Set(Properties::CM_PROP_USER_CLIP_ID, test.clipId);
        CLString number(QString::fromLatin1(test.number).toStdWString().c_str());
        EXPECT_TRUE(service.NormalizeOutgoingNumber(number));
        EXPECT_EQ(number, CLString(QString::fromLatin1(test.expected).toStdWString().c_str()))
            << test.selection << " " << test.clipId << " " << test.number;
    }
}

namespace
{
// The feature-event variant with one queue and its stored settings open to the test.
class SettingsCallsService : public KvptCallsService
{
public:
    explicit SettingsCallsService(ServiceManager* manager) : KvptCallsService(manager)
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        queues.Put(CLInteger(3),
                   new QueueInfo(QueueInfoBuilder(CLInteger(3), CLString(L"Sales"), CLString(L"+4420700"))));
    }
    using ZsuaCallsService::GetQueuesDisplayNames;
    using ZsuaCallsService::GetQueueSettings;
    using ZsuaCallsService::SetQueueDisplayNameSetting;
    using ZsuaCallsService::SetQueueMonitoringSetting;

    bool Wish(const wchar_t* number)
    {
        CLGenericHashMap<CLString, CLBoolean> wishes;
        EXPECT_TRUE(GetQueueSettings(wishes));
        bool wish = true;
        const CLBoolean* stored = wishes.Get(CLString(number));
        EXPECT_NE(stored, nullptr) << "no row for the number";
        if (stored != nullptr)
            stored->GetValue(wish);
        return wish;
    }
    CLString Name(const wchar_t* number)
    {
        CLGenericHashMap<CLString, CLString> names;
        EXPECT_TRUE(GetQueuesDisplayNames(names));
        const CLString* name = names.Get(CLString(number));
        return name != nullptr ? *name : CLString(L"<none>");
    }
};
} // namespace

// The user's queue settings in the user database: a monitoring wish and a display name per queue
// number; a display name given as the account's own name, or empty, is stored empty.
TEST_F(ZsuaCallsServiceTest, QueueSettingsAndDisplayNames)
{
    LogIn();
    if (HasFatalFailure())
        return;
    SettingsCallsService service(Manager().GetServiceManager());
    service.SetQueueMonitoringSetting(CLString(L"6001"), true);
    EXPECT_TRUE(service.Wish(L"6001"));
    EXPECT_EQ(service.Name(L"6001"), CLString());
    service.SetQueueDisplayNameSetting(CLString(L"6001"), CLString(L"Front desk"));
    EXPECT_TRUE(service.Wish(L"6001")) << "the name changes only its own column";
    EXPECT_EQ(service.Name(L"6001"), CLString(L"Front desk"));
    service.SetQueueMonitoringSetting(CLString(L"6001"), false);
    EXPECT_FALSE(service.Wish(L"6001"));
    service.SetQueueDisplayNameSetting(CLString(L"6002"), CLString(L"Back office"));
    EXPECT_FALSE(service.Wish(L"6002")) << "a new row by name stores monitor 0";

    // The queue's own name in the account, or an empty name, is stored empty; another is stored.
    auto* own = new Quillon::MonitoredQueueInfo;
    own->name = CLString(L"Sales line");
    own->number = CLString(L"+4420700");
    Core().Login()->GetAccountInfo()->monitoredQueues.Add(own);
    std::vector<CLString> renamed;
    struct NameListener : EventListener
    {
        std::vector<CLString>* names;
        void OnEvent(const CommunicatorEvent& event) override
        {
            names->push_back(QueueNameChangeEvent::GetInfo(event).GetName());
        }
    } listener;
    listener.names = &renamed;
    Events().ConnectEvent(&listener, QueueNameChangeEvent::EventType);
    CallsOperations& calls = service;
    EXPECT_TRUE(calls.ChangeQueueDisplayName(CLInteger(3), CLString(L"Mine")));
    EXPECT_EQ(service.Name(L"+4420700"), CLString(L"Mine"));
    EXPECT_TRUE(calls.ChangeQueueDisplayName(CLInteger(3), CLString()));
    EXPECT_EQ(service.Name(L"+4420700"), CLString());
    EXPECT_TRUE(calls.ChangeQueueDisplayName(CLInteger(3), CLString(L"Sales line")));
    EXPECT_EQ(service.Name(L"+4420700"), CLString());
    EXPECT_FALSE(calls.ChangeQueueDisplayName(CLInteger(4), CLString(L"Mine")));
    ASSERT_TRUE(RunEventsUntil([&] { return renamed.size() >= 3; }, 5000));
    EXPECT_EQ(renamed,
              (std::vector<CLString>{CLString(L"Mine"), CLString(L"Sales line"), CLString(L"Sales line")}));
    QueueInfo queue;
    ASSERT_TRUE(calls.GetQueueInfo(CLInteger(3), queue));
    EXPECT_EQ(queue.GetName(), CLString(L"Sales line"));
    Events().DisconnectEvent(&listener, QueueNameChangeEvent::EventType);

    // Monitoring a queue the SIP layer does not know: the wish is stored, the SIP layer refuses and
    // its error goes to the error log.
    CLList<CLInteger> one;
    one.Add(new CLInteger(3));
    EXPECT_FALSE(calls.SetQueuesMonitoring(one, true));
    EXPECT_TRUE(service.Wish(L"+4420700"));
    ASSERT_FALSE(ErrorLog().empty());
    EXPECT_EQ(ErrorLog().back().first, ErrorLogEntry::ACTION_ACTIVATE_QUEUE_MONITORING);
    EXPECT_EQ(ErrorLog().back().second, ZSUA_ERR_UNKNOWN) << "the SIP layer has no such queue";
}

namespace
{
struct CallerCase
{
    int pickupOptions;
    const wchar_t* quoted;
    const wchar_t* digits;
};
} // namespace

// The caller text of a queued call by the pickup options: the SIP layer puts a plus sign in front
// of every listed caller.
class QueuedCallerTest : public ZsuaCallsServiceTest, public ::testing::WithParamInterface<CallerCase>
{
};

TEST_P(QueuedCallerTest, CallerTextByPickupOptions)
{
    LogIn();
    if (HasFatalFailure())
        return;
    SippProcess server;
    server.SetTimeoutSeconds(40);
    ASSERT_TRUE(server.Start(std::string(BREVON_TEST_DATA_DIR) + "/queue-callers.xml", {"-m", "1"},
                             rig.base.environment.MakeDirectory("as")));
    StartKamailio(server.Port());
    RegisterOnly();
    if (HasFatalFailure())
        return;
    rig.Set(Properties::CM_PROP_FAC_3PCC_PICKUP_OPTIONS, std::to_string(GetParam().pickupOptions));
    QueueCallsService service(Manager().GetServiceManager());
    ASSERT_EQ(service.Start(), CLStatusCode());
    int id = -1;
    ASSERT_EQ(zsua_calls_queue_add(L"6001", 1, &id), ZSUA_SUCCESS);
    ASSERT_TRUE(WaitIncoming(2)) << server.ErrorTrace();
    EXPECT_EQ(recorder.incoming[0].id, CLString(L"EF56"));
    EXPECT_EQ(recorder.incoming[0].caller, CLString(GetParam().quoted));
    EXPECT_EQ(recorder.incoming[0].priority, 2u) << "position 7";
    EXPECT_EQ(recorder.incoming[1].caller, CLString(GetParam().digits));
    ASSERT_EQ(zsua_calls_queue_monitor(0, 0), ZSUA_SUCCESS);
    EXPECT_EQ(server.Wait(15000), 0) << server.ErrorTrace();
    EXPECT_EQ(service.Stop(), CLStatusCode());
}

INSTANTIATE_TEST_SUITE_P(PickupOptions, QueuedCallerTest,
                         ::testing::Values(CallerCase{0, L"\"Bob Smith\"", L"555"},
                                           CallerCase{1, L"\"Bob Smith\"", L"555"},
                                           CallerCase{8, L"Bob Smith", L"555"}));
