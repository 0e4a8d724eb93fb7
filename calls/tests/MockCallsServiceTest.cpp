// The demo calls service on a logged-in demo program: simulated calls announced with the real
// events through the GUI-thread bridge, entries in the real history, queue management against the
// demo call-centre session, queue settings in the user database.
#include "MockCallsService.h"
#include "CallEvents.h"
#include "DemoLoginRig.h"
#include "HistoryManager.h"
#include "MockOcpSession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUuid>

#include <memory>
#include <vector>

namespace
{
const QString firstQueue = ocp::MockOcpSession::FirstQueueNumber;
const QString secondQueue = ocp::MockOcpSession::SecondQueueNumber;
const CLInteger firstId = MockCallsService::QueueIdOf(firstQueue);
const CLInteger secondId = MockCallsService::QueueIdOf(secondQueue);

// The calls events as the GUI thread hears them.
class EventLog : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override { events.push_back(event); }
    std::vector<CommunicatorEvent> Of(const CommunicatorEventType& type) const
    {
        std::vector<CommunicatorEvent> found;
        for (const CommunicatorEvent& event : events)
        {
            if (event.GetType() == type)
                found.push_back(event);
        }
        return found;
    }
    std::vector<CommunicatorEvent> events;
};

const CommunicatorEventType* const eventTypes[] = {&ActiveCallEvent::EventType,
                                                   &IncomingCallEvent::EventType,
                                                   &QueuesManagementStateEvent::EventType,
                                                   &QueueMonitoringEvent::EventType,
                                                   &QueueNameChangeEvent::EventType,
                                                   &DoNotDisturbEvent::EventType};

// One demo login for the whole program; every test gets a new service.
DemoLoginRig* rig = nullptr;

class MockCallsServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        rig = new DemoLoginRig;
        if (rig->Run("KV-UK") && rig->LogIn("KIOSK", "x"))
            return;
        delete rig;
        rig = nullptr;
    }
    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(rig, nullptr);
        ASSERT_TRUE(rig->SetOperator(OperatorManager::OPERATOR_KV_UK));
        rig->communicator->Storage()->DeleteAll(StorageManager::TABLE_QUEUES);
        for (const CommunicatorEventType* type : eventTypes)
            rig->communicator->Events().ConnectEvent(&log, *type);
        service = std::make_unique<MockCallsService>(rig->communicator.get());
    }
    void TearDown() override
    {
        if (rig == nullptr)
            return;
        service.reset();
        Settle();
        for (const CommunicatorEventType* type : eventTypes)
            rig->communicator->Events().DisconnectEvent(&log, *type);
    }

    // Delivers what the service sent.
    void Settle() { RunEventsFor(0); }
    // The events of one type sent since the last call, and forgets every event.
    std::vector<CommunicatorEvent> Take(const CommunicatorEventType& type)
    {
        Settle();
        std::vector<CommunicatorEvent> found = log.Of(type);
        log.events.clear();
        return found;
    }
    size_t TakeAll()
    {
        Settle();
        const size_t count = log.events.size();
        log.events.clear();
        return count;
    }

    // A connected outgoing call's id.
    CLString Dial(const char* number)
    {
        EXPECT_TRUE(service->MakeCall(CLString(QString::fromLatin1(number)), nullptr));
        CLList<ActiveCallInfo> calls;
        service->GetCalls(calls);
        for (const ActiveCallInfo* call : calls)
        {
            if (call->GetRemotePeer().ToQStringExact() == number)
                return call->GetId();
        }
        return CLString();
    }
    // The sample calls of the current operating company, rung now.
    std::vector<IncomingCallInfo> Ring()
    {
        TakeAll();
        service->ResetCalls();
        std::vector<IncomingCallInfo> calls;
        for (const CommunicatorEvent& event : Take(IncomingCallEvent::EventType))
        {
            EXPECT_EQ(IncomingCallEvent::GetCause(event), IncomingCallEvent::CAUSE_NEW);
            EXPECT_EQ(IncomingCallEvent::GetReasonCode(event), 0);
            calls.push_back(IncomingCallEvent::GetInfo(event));
        }
        return calls;
    }
    bool EnableQueues(const char* password = "x")
    {
        return service->EnableQueuesManagement(CLString(L"kiosk"), CLString(QString::fromLatin1(password)));
    }
    bool Monitor(const CLInteger& id, bool on)
    {
        CLList<CLInteger> ids;
        ids.Add(new CLInteger(id));
        return service->SetQueuesMonitoring(ids, on);
    }

    // The newest history row: number, name, incoming, type, duration, termination reason.
    std::vector<QString> LastHistoryRow()
    {
        const auto rows =
            rig->Rows(L"SELECT from_number, from_name, incoming, type, duration, term_reason FROM "
                      L"History ORDER BY id DESC LIMIT 1",
                      {L"from_number", L"from_name", L"incoming", L"type", L"duration", L"term_reason"});
        return rows.empty() ? std::vector<QString>() : rows.front();
    }
    int HistoryCount()
    {
        const auto rows = rig->Rows(L"SELECT COUNT(*) AS n FROM History", {L"n"});
        return rows.empty() ? -1 : rows.front().front().toInt();
    }
    std::vector<std::vector<QString>> QueueRows()
    {
        return rig->Rows(L"SELECT key, monitor, display_name FROM QUEUES ORDER BY key",
                         {L"key", L"monitor", L"display_name"});
    }

    EventLog log;
    std::unique_ptr<MockCallsService> service;
};

TEST_F(MockCallsServiceTest, QueueIdsKeepTheLow31Bits)
{
    const struct
    {
        const char* number;
        int id;
    } cases[] = {{"123456789012", 1050221076}, {"42", 42}, {"1000000001", 1000000001},
                 {"not a number", 0},          {"", 0},    {"-1", 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(MockCallsService::QueueIdOf(QString::fromLatin1(c.number)).Value(), c.id) << c.number;
}

// Which sample calls ring, by operating company, before any queue is monitored.
TEST_F(MockCallsServiceTest, SimulatedCallsFollowTheOperatingCompany)
{
    ASSERT_TRUE(rig->SetOperator(OperatorManager::OPERATOR_VO_ZU));
    const std::vector<IncomingCallInfo> calls = Ring();
    ASSERT_EQ(calls.size(), 2u);
    const long long now = CLDateTime::CurrentTimeSeconds();
    EXPECT_EQ(calls[0].GetRemoteDisplayName().ToQStringExact(), "Anna Conti");
    EXPECT_EQ(calls[0].GetRemotePeer().ToQStringExact(), "+390612345003");
    EXPECT_EQ(calls[1].GetRemoteDisplayName().ToQStringExact(), "");
    EXPECT_EQ(calls[1].GetRemotePeer().ToQStringExact(), "+390612345004");
    for (const IncomingCallInfo& call : calls)
    {
        EXPECT_EQ(call.GetType(), IncomingCallInfo::TYPE_LOCAL);
        EXPECT_EQ(call.GetQueueId(), InvalidQueueId);
        EXPECT_EQ(call.GetState(), IncomingCallInfo::STATE_RINGING);
        EXPECT_EQ(call.GetPriority(), 0u);
        EXPECT_NEAR(static_cast<double>(call.GetArrivalTime().GetTimeSeconds()),
                    static_cast<double>(now - 20), 2);
        EXPECT_TRUE(QUuid::fromString(call.GetId().ToQStringExact()) != QUuid())
            << call.GetId().ToQStringExact().toStdString();
    }
    EXPECT_FALSE(calls[0].GetId() == calls[1].GetId());

    // Earlier calls stay; every round brings new ids.
    const std::vector<IncomingCallInfo> again = Ring();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_FALSE(again[0].GetId() == calls[0].GetId());
    CLList<IncomingCallInfo> ringing;
    EXPECT_EQ(service->GetCalls(ringing), 4);

    ASSERT_TRUE(rig->SetOperator(OperatorManager::OPERATOR_ZO_RU));
    const std::vector<IncomingCallInfo> portugal = Ring();
    ASSERT_EQ(portugal.size(), 1u);
    EXPECT_EQ(portugal[0].GetRemoteDisplayName().ToQStringExact(), "Joana Silva");
    EXPECT_EQ(portugal[0].GetType(), IncomingCallInfo::TYPE_LOCAL);

    for (OperatorManager::OperatorId id : {OperatorManager::OPERATOR_KV_UK, OperatorManager::OPERATOR_KV_ES})
    {
        ASSERT_TRUE(rig->SetOperator(id));
        EXPECT_TRUE(Ring().empty()) << id;
    }
    EXPECT_EQ(service->GetCalls(ringing), 5);
}

// A monitored sample queue adds its sample calls, in the table's order.
TEST_F(MockCallsServiceTest, MonitoredQueuesAddTheirSampleCalls)
{
    ASSERT_TRUE(rig->SetOperator(OperatorManager::OPERATOR_VO_ZU));
    ASSERT_TRUE(EnableQueues());
    ASSERT_TRUE(Monitor(secondId, true));
    TakeAll();
    struct Expected
    {
        const char* name;
        int waited;
        CLInteger queue;
        IncomingCallInfo::Type type;
        unsigned int priority;
    };
    const long long now = CLDateTime::CurrentTimeSeconds();
    auto check = [&](const std::vector<IncomingCallInfo>& calls, const std::vector<Expected>& expected)
    {
        ASSERT_EQ(calls.size(), expected.size());
        for (size_t i = 0; i < calls.size(); ++i)
        {
            EXPECT_EQ(calls[i].GetRemoteDisplayName().ToQStringExact(), expected[i].name) << i;
            EXPECT_EQ(calls[i].GetQueueId(), expected[i].queue) << i;
            EXPECT_EQ(calls[i].GetType(), expected[i].type) << i;
            EXPECT_EQ(calls[i].GetPriority(), expected[i].priority) << i;
            EXPECT_NEAR(static_cast<double>(calls[i].GetArrivalTime().GetTimeSeconds()),
                        static_cast<double>(now - expected[i].waited), 2)
                << i;
        }
    };
    check(Ring(), {{"Giulia Bianchi", 5, secondId, IncomingCallInfo::TYPE_QUEUED, 0},
                   {"Anna Conti", 20, InvalidQueueId, IncomingCallInfo::TYPE_LOCAL, 0},
                   {"", 20, InvalidQueueId, IncomingCallInfo::TYPE_LOCAL, 0},
                   {"Luca Ferrari", 45, secondId, IncomingCallInfo::TYPE_QUEUED, 2}});
    ASSERT_TRUE(Monitor(firstId, true));
    TakeAll();
    check(Ring(), {{"Giulia Bianchi", 5, secondId, IncomingCallInfo::TYPE_QUEUED, 0},
                   {"Marco Rossi", 10, firstId, IncomingCallInfo::TYPE_QUEUED, 5},
                   {"Anna Conti", 20, InvalidQueueId, IncomingCallInfo::TYPE_LOCAL, 0},
                   {"", 20, InvalidQueueId, IncomingCallInfo::TYPE_LOCAL, 0},
                   {"Luca Ferrari", 45, secondId, IncomingCallInfo::TYPE_QUEUED, 2}});
}

TEST_F(MockCallsServiceTest, AnOutgoingCallConnectsAtOnce)
{
    int row = 0;
    EXPECT_FALSE(service->MakeCall(CLString(L""), &row));
    EXPECT_EQ(TakeAll(), 0u);
    ASSERT_TRUE(service->MakeCall(CLString(L"+442071234567"), &row));
    const auto events = Take(ActiveCallEvent::EventType);
    ASSERT_EQ(events.size(), 3u);
    const struct
    {
        ActiveCallEvent::Cause cause;
        ActiveCallInfo::State state;
        ActiveCallInfo::MediaStatus media;
    } expected[] = {
        {ActiveCallEvent::CAUSE_NEW, ActiveCallInfo::STATE_SETUP, ActiveCallInfo::MEDIA_NONE},
        {ActiveCallEvent::CAUSE_CHANGED, ActiveCallInfo::STATE_CONNECTING, ActiveCallInfo::MEDIA_NONE},
        {ActiveCallEvent::CAUSE_CHANGED, ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_ACTIVE}};
    for (size_t i = 0; i < 3; ++i)
    {
        const ActiveCallInfo& call = ActiveCallEvent::GetInfo(events[i]);
        EXPECT_EQ(ActiveCallEvent::GetCause(events[i]), expected[i].cause) << i;
        EXPECT_EQ(ActiveCallEvent::GetReasonCode(events[i]), 0) << i;
        EXPECT_EQ(call.GetState(), expected[i].state) << i;
        EXPECT_EQ(call.GetMediaStatus(), expected[i].media) << i;
        EXPECT_EQ(call.GetDirection(), ActiveCallInfo::DIRECTION_OUTGOING) << i;
        EXPECT_EQ(call.GetRemotePeer().ToQStringExact(), "+442071234567") << i;
        EXPECT_TRUE(call.GetId() == ActiveCallEvent::GetInfo(events[0]).GetId()) << i;
        EXPECT_EQ(call.GetQueueId(), InvalidQueueId) << i;
    }
    const CLString id = ActiveCallEvent::GetInfo(events[0]).GetId();
    EXPECT_EQ(service->GetCallUserData(id), &row);
    EXPECT_TRUE(service->HangUpCall(id));
    // The user data stays after the call.
    EXPECT_EQ(service->GetCallUserData(id), &row);
    EXPECT_EQ(LastHistoryRow(), (std::vector<QString>{"+442071234567", "", "0", "1", "7", ""}));
}

// Answering: the live call's direction follows the ringing call's type, and so does its history.
TEST_F(MockCallsServiceTest, AnsweredCallsEndInTheHistoryByTheirKind)
{
    // A queued sample call of a monitored queue, a ringing local call and a parked call.
    ASSERT_TRUE(rig->SetOperator(OperatorManager::OPERATOR_VO_ZU));
    ASSERT_TRUE(EnableQueues());
    ASSERT_TRUE(Monitor(firstId, true));
    const CLString parkedId = Dial("+390611111111");
    ASSERT_TRUE(service->ParkCall(parkedId, true));
    ASSERT_TRUE(rig->SetOperator(OperatorManager::OPERATOR_ZO_RU));
    const std::vector<IncomingCallInfo> local = Ring();
    ASSERT_EQ(local.size(), 1u);
    TakeAll();

    const struct
    {
        CLString id;
        const char* number;
        const char* name;
        ActiveCallInfo::Direction direction;
        std::vector<QString> history;
    } cases[] = {
        {CLString(L"123"),
         ocp::MockOcpSession::SampleCallerNumber,
         "",
         ActiveCallInfo::DIRECTION_INCOMING,
         {ocp::MockOcpSession::SampleCallerNumber, "", "1", "513", "7", ""}},
        {local[0].GetId(),
         "+351211234567",
         "Joana Silva",
         ActiveCallInfo::DIRECTION_INCOMING,
         {"+351211234567", "Joana Silva", "1", "1", "7", ""}},
        {parkedId,
         "+390611111111",
         "",
         ActiveCallInfo::DIRECTION_PICKED_UP,
         {"+390611111111", "", "0", "257", "7", ""}},
    };
    int data = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.number);
        ASSERT_TRUE(service->AnswerCall(c.id, &data));
        Settle();
        const auto all = log.events;
        log.events.clear();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].GetType(), IncomingCallEvent::EventType);
        EXPECT_EQ(IncomingCallEvent::GetCause(all[0]), IncomingCallEvent::CAUSE_ENDED);
        ASSERT_EQ(all[1].GetType(), ActiveCallEvent::EventType);
        const ActiveCallInfo& live = ActiveCallEvent::GetInfo(all[1]);
        EXPECT_EQ(ActiveCallEvent::GetCause(all[1]), ActiveCallEvent::CAUSE_NEW);
        EXPECT_EQ(live.GetState(), ActiveCallInfo::STATE_CONNECTED);
        EXPECT_EQ(live.GetMediaStatus(), ActiveCallInfo::MEDIA_ACTIVE);
        EXPECT_EQ(live.GetDirection(), c.direction);
        EXPECT_EQ(live.GetRemotePeer().ToQStringExact(), c.number);
        EXPECT_EQ(live.GetRemoteDisplayName().ToQStringExact(), c.name);
        EXPECT_EQ(service->GetCallUserData(c.id), &data);
        IncomingCallInfo gone;
        EXPECT_FALSE(service->GetCallInfo(c.id, gone));
        ASSERT_TRUE(service->HangUpCall(c.id));
        EXPECT_EQ(LastHistoryRow(), c.history);
        const auto ended = Take(ActiveCallEvent::EventType);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ActiveCallEvent::GetCause(ended[0]), ActiveCallEvent::CAUSE_ENDED);
    }
    EXPECT_FALSE(service->AnswerCall(CLString(L"123"), nullptr));
}

TEST_F(MockCallsServiceTest, RefusingARingingCallWritesAnIncomingEntryOfNoLength)
{
    ASSERT_TRUE(rig->SetOperator(OperatorManager::OPERATOR_ZO_RU));
    const std::vector<IncomingCallInfo> calls = Ring();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(service->HangUpCall(calls[0].GetId()));
    EXPECT_EQ(LastHistoryRow(), (std::vector<QString>{"+351211234567", "Joana Silva", "1", "1", "0", ""}));
    const auto events = Take(IncomingCallEvent::EventType);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(IncomingCallEvent::GetCause(events[0]), IncomingCallEvent::CAUSE_ENDED);
    EXPECT_TRUE(IncomingCallEvent::GetInfo(events[0]).GetId() == calls[0].GetId());
    EXPECT_FALSE(service->HangUpCall(calls[0].GetId()));
}

TEST_F(MockCallsServiceTest, AParkedCallWaitsAndIsTakenBack)
{
    const CLString id = Dial("+442070000001");
    TakeAll();
    ASSERT_TRUE(service->ParkCall(id, true));
    Settle();
    ASSERT_EQ(log.events.size(), 2u);
    ASSERT_EQ(log.events[0].GetType(), IncomingCallEvent::EventType);
    const IncomingCallInfo parked = IncomingCallEvent::GetInfo(log.events[0]);
    EXPECT_EQ(IncomingCallEvent::GetCause(log.events[0]), IncomingCallEvent::CAUSE_NEW);
    EXPECT_EQ(parked.GetType(), IncomingCallInfo::TYPE_PARKED);
    EXPECT_EQ(parked.GetPriority(), 20u);
    EXPECT_TRUE(parked.GetId() == id);
    EXPECT_EQ(parked.GetRemotePeer().ToQStringExact(), "+442070000001");
    ASSERT_EQ(log.events[1].GetType(), ActiveCallEvent::EventType);
    EXPECT_EQ(ActiveCallEvent::GetCause(log.events[1]), ActiveCallEvent::CAUSE_ENDED);
    log.events.clear();
    EXPECT_EQ(LastHistoryRow(), (std::vector<QString>{"+442070000001", "", "0", "1", "7", "PARKED"}));
    EXPECT_FALSE(service->ParkCall(id, true));

    ASSERT_TRUE(service->ParkCall(id, false));
    Settle();
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(IncomingCallEvent::GetCause(log.events[0]), IncomingCallEvent::CAUSE_ENDED);
    ASSERT_EQ(log.events[1].GetType(), ActiveCallEvent::EventType);
    const ActiveCallInfo taken = ActiveCallEvent::GetInfo(log.events[1]);
    EXPECT_EQ(ActiveCallEvent::GetCause(log.events[1]), ActiveCallEvent::CAUSE_NEW);
    EXPECT_EQ(taken.GetDirection(), ActiveCallInfo::DIRECTION_INCOMING);
    EXPECT_EQ(taken.GetState(), ActiveCallInfo::STATE_CONNECTED);
    EXPECT_EQ(taken.GetMediaStatus(), ActiveCallInfo::MEDIA_ACTIVE);
    EXPECT_FALSE(service->ParkCall(id, false));
}

TEST_F(MockCallsServiceTest, TransfersNameTheirDestinationInTheHistory)
{
    const CLString blind = Dial("+442070000002");
    // A plain text names the blind transfer; a call id the consultative one.
    const CLString number(L"+442079999999");
    ASSERT_TRUE(service->TransferCall(blind, static_cast<const CLFixedString&>(number)));
    EXPECT_EQ(LastHistoryRow(),
              (std::vector<QString>{"+442070000002", "", "0", "1", "7", "TRANSFERRED+442079999999"}));

    // To another call: its display name, or its number without one; then that call ends too.
    ASSERT_TRUE(rig->SetOperator(OperatorManager::OPERATOR_ZO_RU));
    const std::vector<IncomingCallInfo> ringing = Ring();
    ASSERT_EQ(ringing.size(), 1u);
    ASSERT_TRUE(service->AnswerCall(ringing[0].GetId(), nullptr));
    const CLString first = Dial("+442070000003");
    const int before = HistoryCount();
    TakeAll();
    ASSERT_TRUE(service->TransferCall(first, ringing[0].GetId()));
    const auto rows = rig->Rows(L"SELECT from_number, term_reason FROM History ORDER BY id DESC LIMIT 2",
                                {L"from_number", L"term_reason"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (std::vector<QString>{"+442070000003", "TRANSFERREDJoana Silva"}));
    EXPECT_EQ(rows[0], (std::vector<QString>{"+351211234567", ""}));
    EXPECT_EQ(HistoryCount(), before + 2);
    const auto ended = Take(ActiveCallEvent::EventType);
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_TRUE(ActiveCallEvent::GetInfo(ended[0]).GetId() == first);
    EXPECT_TRUE(ActiveCallEvent::GetInfo(ended[1]).GetId() == ringing[0].GetId());

    const CLString third = Dial("+442070000004");
    const CLString fourth = Dial("+442070000005");
    ASSERT_TRUE(service->TransferCall(third, fourth));
    EXPECT_EQ(
        rig->Rows(L"SELECT term_reason FROM History ORDER BY id DESC LIMIT 1 OFFSET 1", {L"term_reason"}),
        (std::vector<std::vector<QString>>{{"TRANSFERRED+442070000005"}}));
    EXPECT_FALSE(service->TransferCall(CLString(L"gone"), fourth));
    EXPECT_FALSE(service->TransferCall(CLString(L"gone"), static_cast<const CLFixedString&>(number)));
}

TEST_F(MockCallsServiceTest, HoldAndResumeChangeTheMediaStatus)
{
    const CLString id = Dial("+442070000006");
    TakeAll();
    for (const auto& step : {std::make_pair(true, ActiveCallInfo::MEDIA_HELD),
                             std::make_pair(false, ActiveCallInfo::MEDIA_ACTIVE)})
    {
        ASSERT_TRUE(service->HoldCall(id, step.first));
        const auto events = Take(ActiveCallEvent::EventType);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(ActiveCallEvent::GetCause(events[0]), ActiveCallEvent::CAUSE_CHANGED);
        EXPECT_EQ(ActiveCallEvent::GetInfo(events[0]).GetMediaStatus(), step.second);
        EXPECT_EQ(ActiveCallEvent::GetInfo(events[0]).GetState(), ActiveCallInfo::STATE_CONNECTED);
    }
    EXPECT_FALSE(service->HoldCall(CLString(L"gone"), true));
    EXPECT_EQ(TakeAll(), 0u);
}

// Two calls or more join; under the call-centre company the connected calls end instead.
TEST_F(MockCallsServiceTest, AConferenceJoinsTheCalls)
{
    const CLString a = Dial("+442070000010");
    EXPECT_FALSE(service->CanStartConference());
    EXPECT_FALSE(service->StartConference());
    const CLString b = Dial("+442070000011");
    const CLString c = Dial("+442070000012");
    EXPECT_TRUE(service->CanStartConference());
    TakeAll();
    ASSERT_TRUE(service->StartConference());
    auto events = Take(ActiveCallEvent::EventType);
    ASSERT_EQ(events.size(), 3u);
    for (const CommunicatorEvent& event : events)
    {
        EXPECT_EQ(ActiveCallEvent::GetCause(event), ActiveCallEvent::CAUSE_CHANGED);
        EXPECT_EQ(ActiveCallEvent::GetInfo(event).GetState(), ActiveCallInfo::STATE_CONFERENCE);
        EXPECT_EQ(ActiveCallEvent::GetInfo(event).GetMediaStatus(), ActiveCallInfo::MEDIA_ACTIVE);
    }
    // Holding one call of the conference holds all of them.
    ASSERT_TRUE(service->HoldCall(a, true));
    events = Take(ActiveCallEvent::EventType);
    ASSERT_EQ(events.size(), 3u);
    for (const CommunicatorEvent& event : events)
        EXPECT_EQ(ActiveCallEvent::GetInfo(event).GetMediaStatus(), ActiveCallInfo::MEDIA_HELD);

    // Taking one out: it is connected again, the two others stay joined and held.
    EXPECT_FALSE(service->RemoveFromConference(CLString(L"gone"), nullptr));
    int data = 0;
    ASSERT_TRUE(service->RemoveFromConference(a, &data));
    EXPECT_EQ(service->GetCallUserData(a), &data);
    events = Take(ActiveCallEvent::EventType);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(ActiveCallEvent::GetInfo(events[0]).GetId() == a);
    EXPECT_EQ(ActiveCallEvent::GetInfo(events[0]).GetState(), ActiveCallInfo::STATE_CONNECTED);
    EXPECT_EQ(ActiveCallEvent::GetInfo(events[0]).GetMediaStatus(), ActiveCallInfo::MEDIA_ACTIVE);
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(ActiveCallEvent::GetInfo(events[i]).GetState(), ActiveCallInfo::STATE_CONFERENCE);
        EXPECT_EQ(ActiveCallEvent::GetInfo(events[i]).GetMediaStatus(), ActiveCallInfo::MEDIA_HELD);
    }
    EXPECT_FALSE(service->RemoveFromConference(a, nullptr));

    // Ending a call of the conference ends the others in it, with no entries of their own.
    const int before = HistoryCount();
    ASSERT_TRUE(service->HangUpCall(b));
    EXPECT_EQ(HistoryCount(), before + 1);
    events = Take(ActiveCallEvent::EventType);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(ActiveCallEvent::GetInfo(events[1]).GetId() == c);
    EXPECT_EQ(ActiveCallEvent::GetCause(events[1]), ActiveCallEvent::CAUSE_ENDED);
    CLList<ActiveCallInfo> left;
    ASSERT_EQ(service->GetCalls(left), 1);
    EXPECT_TRUE(left.Get(0)->GetId() == a);

    ASSERT_TRUE(rig->SetOperator(OperatorManager::OPERATOR_VO_ZU));
    Dial("+390670000013");
    TakeAll();
    ASSERT_TRUE(service->StartConference());
    events = Take(ActiveCallEvent::EventType);
    ASSERT_EQ(events.size(), 2u);
    for (const CommunicatorEvent& event : events)
        EXPECT_EQ(ActiveCallEvent::GetCause(event), ActiveCallEvent::CAUSE_ENDED);
    EXPECT_EQ(service->GetCalls(left), 0);
    EXPECT_EQ(HistoryCount(), before + 1);
}

TEST_F(MockCallsServiceTest, TheSmallOperationsAnswerAtOnce)
{
    for (bool on : {true, false})
    {
        ASSERT_TRUE(service->ActivateDND(on));
        const auto events = Take(DoNotDisturbEvent::EventType);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(DoNotDisturbEvent::GetStatus(events[0]), on);
    }
    EXPECT_FALSE(service->DialDtmf(CLString(L"gone"), CLString(L"1")));
    EXPECT_TRUE(service->DialDtmf(CLString(L"12")));
    EXPECT_FALSE(service->DialDtmf(CLString(L"")));
    const CLString id = Dial("+442070000020");
    EXPECT_TRUE(service->DialDtmf(id, CLString(L"5#")));
    EXPECT_FALSE(service->DialDtmf(id, CLString(L"")));
    EXPECT_TRUE(service->DialDtmf(CLString(L"7")));
    ASSERT_TRUE(service->HoldCall(id, true));
    EXPECT_TRUE(service->DialDtmf(CLString(L"7")));
    EXPECT_TRUE(service->EnableCallDiagnostics(true));
    EXPECT_TRUE(service->StartCallReport(id, CLString(L"report")));
    EXPECT_TRUE(service->AbortCallReport(id));
    int data = 0;
    EXPECT_TRUE(service->SetCallUserData(CLString(L"any"), &data));
    EXPECT_EQ(service->GetCallUserData(CLString(L"any")), &data);
    EXPECT_EQ(service->GetCallUserData(CLString(L"none")), nullptr);
    ActiveCallInfo live;
    EXPECT_TRUE(service->GetCallInfo(id, live));
    EXPECT_EQ(live.GetMediaStatus(), ActiveCallInfo::MEDIA_HELD);
    EXPECT_FALSE(service->GetCallInfo(CLString(L"none"), live));
    QueueInfo queue;
    EXPECT_FALSE(service->GetQueueInfo(firstId, queue));
}

// The password decides the demo session's answer; the user DN must be a valid agent name.
TEST_F(MockCallsServiceTest, QueueManagementAnswersByThePassword)
{
    const struct
    {
        const char* user;
        const char* password;
        bool accepted;
        std::vector<std::pair<int, int>> states;
        int queues;
    } cases[] = {
        {"kiosk", "fable", true, {{0, -5}}, 0}, {"12345", "lapsing", true, {{1, 0}}, 0},
        {"kiosk", "secret", true, {{2, 0}}, 2}, {"12345", "secret", true, {{2, 0}}, 2},
        {"a", "secret", false, {}, 0},          {"kiosk", "", false, {}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        service = std::make_unique<MockCallsService>(rig->communicator.get());
        TakeAll();
        EXPECT_EQ(service->EnableQueuesManagement(CLString(QString::fromLatin1(c.user)),
                                                  CLString(QString::fromLatin1(c.password))),
                  c.accepted);
        std::vector<std::pair<int, int>> states;
        for (const CommunicatorEvent& event : Take(QueuesManagementStateEvent::EventType))
            states.emplace_back(QueuesManagementStateEvent::GetState(event),
                                QueuesManagementStateEvent::GetReasonCode(event));
        EXPECT_EQ(states, c.states);
        CLList<QueueInfo> queues;
        EXPECT_EQ(service->GetQueues(queues), c.queues);
    }
}

TEST_F(MockCallsServiceTest, ANewPasswordOpensTheQueuesAndClosingReportsNoError)
{
    EXPECT_FALSE(service->DisableQueuesManagement());
    EXPECT_FALSE(service->ChangeQueuesManagementPassword(CLString(L"new")));
    ASSERT_TRUE(EnableQueues("lapsing"));
    EXPECT_FALSE(service->ChangeQueuesManagementPassword(CLString(L"lapsing")));
    EXPECT_FALSE(service->DisableQueuesManagement());
    TakeAll();
    ASSERT_TRUE(service->ChangeQueuesManagementPassword(CLString(L"new")));
    auto events = Take(QueuesManagementStateEvent::EventType);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(QueuesManagementStateEvent::GetState(events[0]), QueuesManagementStateEvent::STATE_ON);
    CLList<QueueInfo> queues;
    ASSERT_EQ(service->GetQueues(queues), 2);
    ASSERT_TRUE(service->DisableQueuesManagement());
    events = Take(QueuesManagementStateEvent::EventType);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(QueuesManagementStateEvent::GetState(events[0]), QueuesManagementStateEvent::STATE_OFF);
    EXPECT_EQ(QueuesManagementStateEvent::GetReasonCode(events[0]), -1);
    EXPECT_EQ(service->GetQueues(queues), 0);
}

TEST_F(MockCallsServiceTest, QueueManagementIsAlwaysOnButForTheCallCentreCompany)
{
    for (OperatorManager::OperatorId id :
         {OperatorManager::OPERATOR_ZO_RU, OperatorManager::OPERATOR_KV_UK, OperatorManager::OPERATOR_KV_ES})
    {
        ASSERT_TRUE(rig->SetOperator(id));
        EXPECT_TRUE(service->IsQueuesManagementEnabled()) << id;
    }
    ASSERT_TRUE(rig->SetOperator(OperatorManager::OPERATOR_VO_ZU));
    EXPECT_FALSE(service->IsQueuesManagementEnabled());
    ASSERT_TRUE(EnableQueues("lapsing"));
    EXPECT_FALSE(service->IsQueuesManagementEnabled());
    ASSERT_TRUE(service->ChangeQueuesManagementPassword(CLString(L"new")));
    EXPECT_TRUE(service->IsQueuesManagementEnabled());
}

TEST_F(MockCallsServiceTest, MonitoringAQueueBringsItsSampleCallAndStoresTheWish)
{
    CLList<CLInteger> none;
    EXPECT_TRUE(service->SetQueuesMonitoring(none, true));
    EXPECT_FALSE(Monitor(firstId, true));
    ASSERT_TRUE(EnableQueues());
    EXPECT_FALSE(Monitor(CLInteger(77), true));
    EXPECT_TRUE(QueueRows().empty());
    TakeAll();

    const long long now = CLDateTime::CurrentTimeSeconds();
    ASSERT_TRUE(Monitor(firstId, true));
    Settle();
    ASSERT_EQ(log.events.size(), 2u);
    ASSERT_EQ(log.events[0].GetType(), QueueMonitoringEvent::EventType);
    const QueueInfo& queue = QueueMonitoringEvent::GetInfo(log.events[0]);
    EXPECT_EQ(queue.GetQueueId(), firstId);
    EXPECT_EQ(queue.GetQueueNumber().ToQStringExact(), firstQueue);
    EXPECT_EQ(queue.GetMonitoringState(), QueueInfo::MONITORING_ON);
    EXPECT_FALSE(QueueMonitoringEvent::FallbackModeToggled(log.events[0]));
    ASSERT_EQ(log.events[1].GetType(), IncomingCallEvent::EventType);
    const IncomingCallInfo& call = IncomingCallEvent::GetInfo(log.events[1]);
    EXPECT_EQ(IncomingCallEvent::GetCause(log.events[1]), IncomingCallEvent::CAUSE_NEW);
    EXPECT_EQ(call.GetId().ToQStringExact(), "123");
    EXPECT_EQ(call.GetQueueId(), firstId);
    EXPECT_EQ(call.GetPriority(), 10u);
    EXPECT_EQ(call.GetType(), IncomingCallInfo::TYPE_QUEUED);
    EXPECT_EQ(call.GetRemotePeer().ToQStringExact(), ocp::MockOcpSession::SampleCallerNumber);
    EXPECT_NEAR(static_cast<double>(call.GetArrivalTime().GetTimeSeconds()), static_cast<double>(now - 5), 2);
    log.events.clear();
    EXPECT_EQ(QueueRows(), (std::vector<std::vector<QString>>{{firstQueue, "1", firstQueue}}));
    CLList<QueueInfo> queues;
    ASSERT_EQ(service->GetQueues(queues), 2);
    for (const QueueInfo* listed : queues)
        EXPECT_EQ(listed->GetMonitoringState(),
                  listed->GetQueueId() == firstId ? QueueInfo::MONITORING_ON : QueueInfo::MONITORING_OFF);

    ASSERT_TRUE(Monitor(firstId, false));
    Settle();
    ASSERT_EQ(log.events.size(), 2u);
    ASSERT_EQ(log.events[0].GetType(), IncomingCallEvent::EventType);
    EXPECT_EQ(IncomingCallEvent::GetCause(log.events[0]), IncomingCallEvent::CAUSE_ENDED);
    EXPECT_EQ(IncomingCallEvent::GetInfo(log.events[0]).GetId().ToQStringExact(), "123");
    ASSERT_EQ(log.events[1].GetType(), QueueMonitoringEvent::EventType);
    EXPECT_EQ(QueueMonitoringEvent::GetInfo(log.events[1]).GetMonitoringState(), QueueInfo::MONITORING_OFF);
    log.events.clear();
    EXPECT_EQ(QueueRows(), (std::vector<std::vector<QString>>{{firstQueue, "0", firstQueue}}));
    CLList<IncomingCallInfo> waiting;
    EXPECT_EQ(service->GetCalls(waiting), 0);
}

// The sample call waits in both queues under one id: switching one queue off leaves the other's.
TEST_F(MockCallsServiceTest, SwitchingOneQueueOffKeepsTheOtherQueuesCall)
{
    ASSERT_TRUE(EnableQueues());
    ASSERT_TRUE(Monitor(firstId, true));
    ASSERT_TRUE(Monitor(secondId, true));
    TakeAll();
    ASSERT_TRUE(Monitor(firstId, false));
    EXPECT_TRUE(Take(IncomingCallEvent::EventType).empty());
    IncomingCallInfo call;
    ASSERT_TRUE(service->GetCallInfo(CLString(L"123"), call));
    EXPECT_EQ(call.GetQueueId(), secondId);
    ASSERT_TRUE(Monitor(secondId, false));
    const auto events = Take(IncomingCallEvent::EventType);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(IncomingCallEvent::GetCause(events[0]), IncomingCallEvent::CAUSE_ENDED);
    EXPECT_FALSE(service->GetCallInfo(CLString(L"123"), call));
}

TEST_F(MockCallsServiceTest, QueueNamesAndWishesComeFromTheQueuesTable)
{
    EXPECT_FALSE(service->ChangeQueueDisplayName(firstId, CLString(L"Sales")));
    ASSERT_TRUE(EnableQueues());
    TakeAll();
    ASSERT_TRUE(service->ChangeQueueDisplayName(firstId, CLString(QString::fromUtf8("Vendite Süd"))));
    const auto events = Take(QueueNameChangeEvent::EventType);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(QueueNameChangeEvent::GetInfo(events[0]).GetName().ToQStringExact(),
              QString::fromUtf8("Vendite Süd"));
    EXPECT_EQ(QueueRows(),
              (std::vector<std::vector<QString>>{{firstQueue, "0", QString::fromUtf8("Vendite Süd")}}));
    // A stored wish outweighs the queue's own state; the name stays when the wish changes.
    service->SetQueueMonitoringSetting(CLString(secondQueue), true);
    service->SetQueueMonitoringSetting(CLString(firstQueue), true);
    EXPECT_EQ(QueueRows(),
              (std::vector<std::vector<QString>>{{firstQueue, "1", QString::fromUtf8("Vendite Süd")},
                                                 {secondQueue, "1", secondQueue}}));
    CLList<QueueInfo> queues;
    ASSERT_EQ(service->GetQueues(queues), 2);
    for (const QueueInfo* queue : queues)
    {
        EXPECT_EQ(queue->GetMonitoringState(), QueueInfo::MONITORING_ON);
        EXPECT_EQ(queue->GetName().ToQStringExact(),
                  queue->GetQueueId() == firstId ? QString::fromUtf8("Vendite Süd") : secondQueue);
    }
    service->SetQueueMonitoringSetting(CLString(secondQueue), false);
    ASSERT_EQ(service->GetQueues(queues), 2);
    for (const QueueInfo* queue : queues)
        EXPECT_EQ(queue->GetMonitoringState(),
                  queue->GetQueueId() == firstId ? QueueInfo::MONITORING_ON : QueueInfo::MONITORING_OFF);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
