#include "CallsStatusCategory.h"
#include "InactiveCallsOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// A calls service that fills the maps as a derived service does and records what it is asked.
class RecordingCalls : public InactiveCallsOperations, public ActiveCall::DestructorCallback
{
public:
    ~RecordingCalls() { ClearAllCalls(); }

    void AddActive(const wchar_t* id)
    {
        ActiveCall* call = ActiveCall::NewOutgoingCall(0, id, L"bob", L"");
        call->destructorCallback = this;
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        activeCalls.Put(CLString(id), call);
    }
    void AddIncoming(const wchar_t* id)
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        incomingCalls.Put(CLString(id), new LocalIncomingCall(1, id, InvalidQueueId, CLDateTime(1),
                                                              L"<sip:201@sip.test>", L""));
    }
    void AddQueue(int id)
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        queues.Put(CLInteger(id), new QueueInfoBuilder(CLInteger(id), L"Q", L"6001"));
    }

    bool SetQueuesMonitoring(const CLList<CLInteger>& ids, bool on) override
    {
        seenIds.clear();
        CLListIterator<CLInteger> it(ids);
        while (const CLInteger* id = it.Next())
            seenIds.push_back(id->Value());
        seenOn = on;
        return answer;
    }
    bool IsCallsForwardingSupported() const override { return forwarding; }

    void OnActiveCallDestroyed(const ActiveCall& call) override
    {
        // A callback may read the service: the maps are no longer locked by then.
        CLList<ActiveCallInfo> list;
        GetCalls(list);
        destroyed.push_back(call.info.GetId().ToQString().toStdString());
    }

    std::vector<int> seenIds;
    bool seenOn = false;
    bool answer = false;
    bool forwarding = false;
    std::vector<std::string> destroyed;
};
} // namespace

TEST(CallsOperationsTest, ReadersAnswerFromTheMaps)
{
    RecordingCalls calls;
    CLList<ActiveCallInfo> active;
    active.Add(new ActiveCallInfo());
    EXPECT_EQ(calls.GetCalls(active), 0);
    EXPECT_EQ(active.Count(), 0) << "the list is emptied first";

    calls.AddActive(L"a1");
    calls.AddActive(L"a2");
    calls.AddIncoming(L"i1");
    calls.AddQueue(6001);
    EXPECT_EQ(calls.GetCalls(active), 2);
    CLList<IncomingCallInfo> incoming;
    EXPECT_EQ(calls.GetCalls(incoming), 1);
    CLList<QueueInfo> queueList;
    EXPECT_EQ(calls.GetQueues(queueList), 1);

    ActiveCallInfo info;
    EXPECT_TRUE(calls.GetCallInfo(CLString(L"a2"), info));
    EXPECT_EQ(info.GetId().ToQString(), QString("a2"));
    const ActiveCallInfo before = info;
    EXPECT_FALSE(calls.GetCallInfo(CLString(L"A2"), info)) << "ids compare case-sensitively";
    EXPECT_EQ(&info.GetId(), &before.GetId()) << "the out-argument is left as it was";

    IncomingCallInfo ringing;
    EXPECT_TRUE(calls.GetCallInfo(CLString(L"i1"), ringing));
    EXPECT_EQ(ringing.GetRemotePeer().ToQString(), QString("201"));
    QueueInfo queue;
    EXPECT_TRUE(calls.GetQueueInfo(CLInteger(6001), queue));
    EXPECT_FALSE(calls.GetQueueInfo(CLInteger(6002), queue));
    EXPECT_EQ(queue.GetQueueId().Value(), 6001);
}

TEST(CallsOperationsTest, ClearAllCallsTellsEachLiveCallOnce)
{
    RecordingCalls calls;
    calls.AddActive(L"a1");
    calls.AddActive(L"a2");
    calls.AddIncoming(L"i1");
    calls.ClearAllCalls();
    std::sort(calls.destroyed.begin(), calls.destroyed.end());
    EXPECT_EQ(calls.destroyed, (std::vector<std::string>{"a1", "a2"}));
    CLList<IncomingCallInfo> incoming;
    EXPECT_EQ(calls.GetCalls(incoming), 0);
    calls.ClearAllCalls();
    EXPECT_EQ(calls.destroyed.size(), 2u);
}

TEST(CallsOperationsTest, ForwardingDefaults)
{
    RecordingCalls calls;
    CallsOperations& operations = calls;
    const struct
    {
        bool supported;
        int code;
    } cases[] = {{false, zel::SC_NOT_SUPPORTED}, {true, zel::SC_NOT_IMPLEMENTED}};
    for (const auto& c : cases)
    {
        calls.forwarding = c.supported;
        CallsForwardingSettings wanted;
        wanted.enabled = true;
        wanted.forwardTo = "300";
        EXPECT_EQ(operations.SetCallsForwardingSettings(CALLS_FORWARDING_BUSY, wanted).code(), c.code);
        CLStatusCode status;
        const CallsForwardingSettings got =
            operations.GetCallsForwardingSettings(CALLS_FORWARDING_NO_ANSWER, &status);
        EXPECT_EQ(status.code(), c.code);
        EXPECT_FALSE(got.enabled);
        EXPECT_TRUE(got.forwardTo.isEmpty());
        EXPECT_EQ(got.ringCount, 0);
        EXPECT_FALSE(operations.GetCallsForwardingSettings(CALLS_FORWARDING_IMMEDIATE).enabled);
    }
}

TEST(CallsOperationsTest, ActivateQueueMonitoringPassesOneQueue)
{
    RecordingCalls calls;
    for (bool answer : {true, false})
    {
        calls.answer = answer;
        EXPECT_EQ(calls.ActivateQueueMonitoring(CLInteger(6001), true), answer);
        EXPECT_EQ(calls.seenIds, std::vector<int>{6001});
        EXPECT_TRUE(calls.seenOn);
    }
}

TEST(CallsOperationsTest, StandInAnswersFalse)
{
    InactiveCallsOperations standIn;
    CallsOperations& operations = standIn;
    int row = 0;
    EXPECT_FALSE(operations.MakeCall(CLString(L"bob"), &row));
    EXPECT_FALSE(operations.HangUpCall(CLString(L"x")));
    EXPECT_FALSE(operations.HoldCall(CLString(L"x"), true));
    EXPECT_FALSE(operations.AnswerCall(IncomingCallInfo(), &row));
    EXPECT_FALSE(operations.StartMonitoringQueues());
    EXPECT_FALSE(operations.IsCallsForwardingSupported());
    EXPECT_EQ(operations.GetCallUserData(CLString(L"x")), nullptr);
}

TEST(CallsOperationsTest, CallsManagerCategory)
{
    const struct
    {
        zel::manager_sc::CallsStatusCode_e code;
        bool nonError;
        const char* text;
        bool generic;
    } cases[] = {
        {zel::manager_sc::ERR_INVALID_FAC_CODECS, false,
         "Invalid FAC codecs configuration (ERR_INVALID_FAC_CODECS)", false},
        {zel::manager_sc::ERR_MUHG_TRIGGER_CONFIG, false,
         "Invalid MuHG trigger configuration (ERR_MUHG_TRIGGER_CONFIG)", false},
        {zel::manager_sc::ERR_INVALID_OCP_CONFIG, false, "Invalid OCP configuration (ERR_INVALID_OCP_CONFIG)",
         false},
        {zel::manager_sc::WARN_NO_QUEUES_FOUND, true, "No monitorable queues found (WARN_NO_QUEUES_FOUND)",
         false},
        {static_cast<zel::manager_sc::CallsStatusCode_e>(7), true, "Unknown error (%1)", true},
    };
    const CLStatusCategory& category = callsManagerCLStatusCategory();
    EXPECT_STREQ(category.name(), "calls_mngr");
    EXPECT_EQ(&category, &callsManagerCLStatusCategory());
    for (const auto& c : cases)
    {
        const CLStatusCode status = zel::manager_sc::makeCLStatusCode(c.code);
        EXPECT_EQ(status.code(), c.code);
        EXPECT_STREQ(status.category().name(), "calls_mngr");
        EXPECT_EQ(category.isNonError(c.code), c.nonError) << c.code;
        bool generic = !c.generic;
        EXPECT_STREQ(category.errorDescription(c.code, &generic), c.text);
        EXPECT_EQ(generic, c.generic) << c.code;
    }
    const CLStatusCode success = zel::manager_sc::makeCLStatusCode(zel::manager_sc::CALLS_OK);
    EXPECT_EQ(&success.category(), &CLStatusCode().category());
    EXPECT_EQ(success.code(), 0);
}
