#include "MockCallsService.h"

#include "CLStoreRow.h"
#include "CallEvents.h"
#include "Communicator.h"
#include "EventDispatcher.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "LoggerFacade.h"
#include "LoginManager.h"
#include "MockOcpSession.h"
#include "OcapiMsgLogger.h"
#include "OperatorManager.h"
#include "StorageManager.h"

#include <QSet>
#include <QUuid>

#include <vector>

namespace
{
LoggerFacade logger(L"MockCallsService");
OcapiMsgLogger ocapiLogger;

const unsigned int HistoryCallSeconds = 7;
const unsigned int ParkedPriority = 20;

const wchar_t* const KeyColumn = L"key";
const wchar_t* const MonitorColumn = L"monitor";
const wchar_t* const DisplayNameColumn = L"display_name";

// One sample call: whose it is, how long it has waited, where it waits and who calls.
struct SampleCall
{
    OperatorManager::OperatorId operatorId;
    int waitedSeconds;
    // Null: no queue.
    const char* queueNumber;
    const char* caller;
    IncomingCallInfo::Type type;
    unsigned int priority;
};

const std::vector<SampleCall>& SampleCalls()
{
    static const std::vector<SampleCall> calls = {
        {OperatorManager::OPERATOR_VO_ZU, 5, ocp::MockOcpSession::SecondQueueNumber,
         "\"Giulia Bianchi\" <tel:+390612345001>", IncomingCallInfo::TYPE_QUEUED, 0},
        {OperatorManager::OPERATOR_VO_ZU, 10, ocp::MockOcpSession::FirstQueueNumber,
         "\"Marco Rossi\" <tel:+390612345002>", IncomingCallInfo::TYPE_QUEUED, 5},
        {OperatorManager::OPERATOR_VO_ZU, 20, nullptr, "\"Anna Conti\" <tel:+390612345003>",
         IncomingCallInfo::TYPE_LOCAL, 0},
        {OperatorManager::OPERATOR_VO_ZU, 20, nullptr, "tel:+390612345004", IncomingCallInfo::TYPE_LOCAL, 0},
        {OperatorManager::OPERATOR_VO_ZU, 45, ocp::MockOcpSession::SecondQueueNumber,
         "\"Luca Ferrari\" <tel:+390612345005>", IncomingCallInfo::TYPE_QUEUED, 2},
        {OperatorManager::OPERATOR_ZO_RU, 0, nullptr, "\"Joana Silva\" <tel:+351211234567>",
         IncomingCallInfo::TYPE_LOCAL, 0},
    };
    return calls;
}

CLString NewCallId()
{
    return CLString(QUuid::createUuid().toString());
}

CLDateTime Now()
{
    return CLDateTime(CLDateTime::CurrentTimeMilliseconds());
}

// The incoming-call type of a queued call's status.
IncomingCallInfo::Type TypeOfStatus(ocp::QueuedCall::Status status)
{
    switch (status)
    {
    case 1:
        return IncomingCallInfo::TYPE_PARKED;
    case 2:
        return IncomingCallInfo::TYPE_LOCAL_REFERENCED;
    case 3:
        return IncomingCallInfo::TYPE_CALL_CENTRE_3;
    default:
        // 0, and the statuses the demo session never sends.
        return IncomingCallInfo::TYPE_QUEUED;
    }
}

// The reason code of a closed session's error.
int ReasonOfError(ocp::OcpSession::Error error)
{
    switch (error)
    {
    case ocp::OcpSession::ERR_UNAUTHORIZED:
    case ocp::OcpSession::ERR_PASSWORD_EXPIRED:
        return -5;
    case ocp::OcpSession::ERR_SESSION_EXPIRED:
    case ocp::OcpSession::ERR_OTHER:
        return -2;
    default:
        return -1;
    }
}

// Hands the entry to the history service, which owns it from then on.
void AddToHistory(Communicator* communicator, HistoryEntry* entry)
{
    HistoryManager* history = communicator->History();
    CLInt64 id;
    if (history == nullptr)
        delete entry;
    if (history == nullptr || !history->AddEntry(entry, id))
        logger.Warning("HangUpCall", CLString(L"Could not add the call to the history"));
}

bool Flag(const CLObject* value)
{
    if (const auto* integer = dynamic_cast<const CLInteger*>(value))
        return integer->Value() != 0;
    bool flag = false;
    if (const auto* boolean = dynamic_cast<const CLBoolean*>(value))
        boolean->GetValue(flag);
    return flag;
}
} // namespace

MockCallsService::MockCallsService(Communicator* communicator) : communicator(communicator)
{
    ocp::addLogMsgCallback(&ocapiLogger);
    ocpSession = new ocp::OcpSession(QString::fromWCharArray(LoginManager::DEMO_USER), {});
    ocpSession->setStateListener(this);
    ocpSession->setQueuesListener(this);
    ocpSession->setCallsListener(this);
}

MockCallsService::~MockCallsService()
{
    delete ocpSession;
    ocp::removeLogMsgCallback(&ocapiLogger);
    callUserData.clear();
    queues.Clear();
    activeCalls.Clear();
    incomingCalls.Clear();
}

CLInteger MockCallsService::QueueIdOf(const QString& number)
{
    bool ok = false;
    const qint64 value = number.toLongLong(&ok, 10);
    return CLInteger(static_cast<int>((ok ? value : 0) & 0x7FFFFFFF));
}

void MockCallsService::SendEvent(const CommunicatorEvent& event) const
{
    communicator->Events().SendEvent(event);
}

// ---- Sample calls ----

void MockCallsService::InitializeCalls()
{
    OperatorManager* operators = communicator->Operators();
    OperatorManager::OperatorId current = OperatorManager::OPERATOR_NONE;
    if (operators == nullptr || !operators->GetCurrentOperatorId(current))
        return;
    const long long now = CLDateTime::CurrentTimeMilliseconds();
    std::vector<IncomingCallInfo> made;
    for (const SampleCall& sample : SampleCalls())
    {
        if (sample.operatorId != current)
            continue;
        CLInteger queueId = InvalidQueueId;
        if (sample.queueNumber != nullptr)
        {
            queueId = QueueIdOf(QString::fromLatin1(sample.queueNumber));
            QueueInfo queue;
            if (!GetQueueInfo(queueId, queue) || (queue.GetMonitoringState() != QueueInfo::MONITORING_ON &&
                                                  queue.GetMuhgState() != QueueInfo::MUHG_MONITORED))
                continue;
        }
        IncomingCallInfo call(NewCallId(), queueId, CLDateTime(now - sample.waitedSeconds * 1000LL),
                              CLString(QString::fromUtf8(sample.caller)), IncomingCallInfo::STATE_RINGING,
                              sample.type, sample.priority, CLString());
        incomingCalls.Put(call.GetId(), new IncomingCallInfo(call));
        made.push_back(call);
    }
    for (const IncomingCallInfo& call : made)
        SendEvent(IncomingCallEvent(call, IncomingCallEvent::CAUSE_NEW, 0));
}

void MockCallsService::ResetCalls()
{
    InitializeCalls();
}

// ---- Calls ----

bool MockCallsService::MakeCall(const CLFixedString& number, void* userData)
{
    if (number.IsEmpty())
        return false;
    const CLDateTime now = Now();
    const ActiveCallInfo call(NewCallId(), InvalidQueueId, now, CLString(number), CLString(), now,
                              ActiveCallInfo::DIRECTION_OUTGOING, ActiveCallInfo::STATE_SETUP,
                              ActiveCallInfo::MEDIA_NONE);
    activeCalls.Put(call.GetId(), new ActiveCallInfo(call));
    callUserData.insert(call.GetId().ToQStringExact(), userData);
    SendEvent(ActiveCallEvent(call, ActiveCallEvent::CAUSE_NEW, 0));
    ChangeCall(call, ActiveCallInfo::STATE_CONNECTING, ActiveCallInfo::MEDIA_NONE, true);
    ChangeCall(*activeCalls.Get(call.GetId()), ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_ACTIVE,
               true);
    return true;
}

void MockCallsService::ChangeCall(const ActiveCallInfo& call, ActiveCallInfo::State state,
                                  ActiveCallInfo::MediaStatus media, bool restart)
{
    const ActiveCallInfo changed(call.GetId(), call.GetQueueId(), call.GetArrivalTime(), call.GetRemotePeer(),
                                 call.GetRemoteDisplayName(), restart ? Now() : call.GetStartTime(),
                                 call.GetDirection(), state, media);
    activeCalls.Put(changed.GetId(), new ActiveCallInfo(changed));
    SendEvent(ActiveCallEvent(changed, ActiveCallEvent::CAUSE_CHANGED, 0));
}

bool MockCallsService::AnswerCall(const CLString& callId, void* userData)
{
    IncomingCallInfo* ringing = incomingCalls.Get(callId);
    if (ringing == nullptr)
        return false;
    const IncomingCallInfo call = *ringing;
    SendEvent(IncomingCallEvent(call, IncomingCallEvent::CAUSE_ENDED, 0));
    const bool pickedUp = call.GetType() == IncomingCallInfo::TYPE_PARKED ||
                          call.GetType() == IncomingCallInfo::TYPE_PARKED_KIND_10;
    const ActiveCallInfo answered(call.GetId(), call.GetQueueId(), call.GetArrivalTime(),
                                  call.GetRemotePeer(), call.GetRemoteDisplayName(), Now(),
                                  pickedUp ? ActiveCallInfo::DIRECTION_PICKED_UP
                                           : ActiveCallInfo::DIRECTION_INCOMING,
                                  ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_ACTIVE);
    activeCalls.Put(answered.GetId(), new ActiveCallInfo(answered));
    delete incomingCalls.Remove(callId);
    callUserData.insert(callId.ToQStringExact(), userData);
    SendEvent(ActiveCallEvent(answered, ActiveCallEvent::CAUSE_NEW, 0));
    return true;
}

bool MockCallsService::AnswerCall(const IncomingCallInfo& call, void* userData)
{
    return AnswerCall(call.GetId(), userData);
}

bool MockCallsService::HangUpCall(const CLString& callId)
{
    return HangUpCall(callId, false, CLString());
}

bool MockCallsService::HangUpCall(const CLString& callId, bool parked,
                                  const CLFixedString& transferDestination)
{
    if (ActiveCallInfo* removed = activeCalls.Remove(callId))
    {
        const ActiveCallInfo call = *removed;
        delete removed;
        HistoryEntry::Type type = HistoryEntry::TYPE_CALL;
        QueueInfo queue;
        if (call.GetDirection() == ActiveCallInfo::DIRECTION_PICKED_UP)
            type = HistoryEntry::TYPE_CALL_PICKED_UP;
        else if (call.GetQueueId() != InvalidQueueId && GetQueueInfo(call.GetQueueId(), queue))
            type = queue.GetMonitoringState() != 0 ? HistoryEntry::TYPE_CALL_MONITORED_QUEUE
                                                   : HistoryEntry::TYPE_CALL_UNMONITORED_QUEUE;
        auto* entry =
            new HistoryEntry(call.GetRemotePeer(), call.GetRemoteDisplayName(), HistoryEntry::TYPE_CALL,
                             call.GetDirection() == ActiveCallInfo::DIRECTION_INCOMING);
        entry->SetType(type);
        if (parked)
            entry->SetTerminationReason(HistoryEntry::PARKED);
        else if (!transferDestination.IsEmpty())
        {
            entry->SetTerminationReason(HistoryEntry::TRANSFERRED);
            const ActiveCallInfo* other = activeCalls.Get(CLString(transferDestination));
            if (other == nullptr)
                entry->SetTransferredTo(CLString(transferDestination));
            else
                entry->SetTransferredTo(other->GetRemoteDisplayName().IsEmpty()
                                            ? other->GetRemotePeer()
                                            : other->GetRemoteDisplayName());
        }
        entry->SetDuration(HistoryCallSeconds);
        AddToHistory(communicator, entry);
        SendEvent(ActiveCallEvent(call, ActiveCallEvent::CAUSE_ENDED, 0));
        if (call.GetState() != ActiveCallInfo::STATE_CONFERENCE)
            return true;
        CLList<ActiveCallInfo> remaining;
        if (GetCalls(remaining) == 0)
            return false;
        for (const ActiveCallInfo* other : remaining)
        {
            if (other->GetState() != ActiveCallInfo::STATE_CONFERENCE)
                continue;
            delete activeCalls.Remove(other->GetId());
            SendEvent(ActiveCallEvent(*other, ActiveCallEvent::CAUSE_ENDED, 0));
        }
        return true;
    }
    if (IncomingCallInfo* removed = incomingCalls.Remove(callId))
    {
        const IncomingCallInfo call = *removed;
        delete removed;
        auto* entry = new HistoryEntry(call.GetRemotePeer(), call.GetRemoteDisplayName(),
                                       HistoryEntry::TYPE_CALL, true);
        entry->SetDuration(0);
        AddToHistory(communicator, entry);
        SendEvent(IncomingCallEvent(call, IncomingCallEvent::CAUSE_ENDED, 0));
        return true;
    }
    return false;
}

bool MockCallsService::TransferCall(const CLString& callId, const CLFixedString& destination)
{
    return HangUpCall(callId, false, destination);
}

bool MockCallsService::TransferCall(const CLString& callId, const CLString& otherCallId)
{
    if (!HangUpCall(callId, false, otherCallId))
        return false;
    return HangUpCall(otherCallId);
}

bool MockCallsService::HoldCall(const CLString& callId, bool hold)
{
    const ActiveCallInfo* found = activeCalls.Get(callId);
    if (found == nullptr)
        return false;
    const ActiveCallInfo::MediaStatus media =
        hold ? ActiveCallInfo::MEDIA_HELD : ActiveCallInfo::MEDIA_ACTIVE;
    if (found->GetState() != ActiveCallInfo::STATE_CONFERENCE)
    {
        ChangeCall(*found, found->GetState(), media, false);
        return true;
    }
    CLList<ActiveCallInfo> calls;
    if (GetCalls(calls) < 2)
        return true;
    for (const ActiveCallInfo* call : calls)
    {
        if (call->GetState() == ActiveCallInfo::STATE_CONFERENCE)
            ChangeCall(*call, ActiveCallInfo::STATE_CONFERENCE, media, false);
    }
    return true;
}

bool MockCallsService::ParkCall(const CLString& callId, bool park)
{
    if (park)
    {
        const ActiveCallInfo* live = activeCalls.Get(callId);
        if (live == nullptr)
            return false;
        const IncomingCallInfo parkedCall(live->GetId(), live->GetQueueId(), Now(), live->GetRemotePeer(),
                                          IncomingCallInfo::STATE_RINGING, IncomingCallInfo::TYPE_PARKED,
                                          ParkedPriority, CLString());
        incomingCalls.Put(parkedCall.GetId(), new IncomingCallInfo(parkedCall));
        SendEvent(IncomingCallEvent(parkedCall, IncomingCallEvent::CAUSE_NEW, 0));
        return HangUpCall(callId, true, CLString());
    }
    IncomingCallInfo* waiting = incomingCalls.Get(callId);
    if (waiting == nullptr)
        return false;
    const IncomingCallInfo call = *waiting;
    const ActiveCallInfo taken(call.GetId(), call.GetQueueId(), call.GetArrivalTime(), call.GetRemotePeer(),
                               call.GetRemoteDisplayName(), Now(), ActiveCallInfo::DIRECTION_INCOMING,
                               ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_ACTIVE);
    activeCalls.Put(taken.GetId(), new ActiveCallInfo(taken));
    delete incomingCalls.Remove(callId);
    SendEvent(IncomingCallEvent(call, IncomingCallEvent::CAUSE_ENDED, 0));
    SendEvent(ActiveCallEvent(taken, ActiveCallEvent::CAUSE_NEW, 0));
    return true;
}

bool MockCallsService::DialDtmf(const CLString& callId, const CLFixedString& digits)
{
    if (activeCalls.Get(callId) == nullptr)
        return false;
    logger.Info("DialDtmf", CLString::Format(L"Dialling DTMF '%s' for call with ID '%s'", digits.ToUnicode(),
                                             callId.ToUnicode()));
    return !digits.IsEmpty();
}

bool MockCallsService::DialDtmf(const CLFixedString& digits)
{
    CLListIterator<ActiveCallInfo> it(activeCalls.GetValues());
    while (const ActiveCallInfo* call = it.Next())
    {
        if (call->GetMediaStatus() == ActiveCallInfo::MEDIA_ACTIVE)
        {
            const CLString id = call->GetId();
            return DialDtmf(id, digits);
        }
    }
    return !digits.IsEmpty();
}

// ---- Conference ----

bool MockCallsService::CanStartConference() const
{
    return activeCalls.Count() > 1;
}

bool MockCallsService::StartConference()
{
    CLList<ActiveCallInfo> calls;
    if (GetCalls(calls) < 2)
        return false;
    OperatorManager* operators = communicator->Operators();
    const bool callCentre =
        operators != nullptr && operators->IsCurrentOperator(OperatorManager::OPERATOR_VO_ZU);
    for (const ActiveCallInfo* call : calls)
    {
        if (!callCentre)
            ChangeCall(*call, ActiveCallInfo::STATE_CONFERENCE, ActiveCallInfo::MEDIA_ACTIVE, false);
        else if (call->GetState() == ActiveCallInfo::STATE_CONNECTED)
        {
            delete activeCalls.Remove(call->GetId());
            SendEvent(ActiveCallEvent(*call, ActiveCallEvent::CAUSE_ENDED, 0));
        }
    }
    return true;
}

bool MockCallsService::RemoveFromConference(const CLString& callId, void* userData)
{
    CLList<ActiveCallInfo> calls;
    if (GetCalls(calls) < 2)
        return false;
    const ActiveCallInfo* leaving = nullptr;
    std::vector<const ActiveCallInfo*> staying;
    for (const ActiveCallInfo* call : calls)
    {
        if (call->GetState() != ActiveCallInfo::STATE_CONFERENCE)
            continue;
        if (call->GetId() == callId)
            leaving = call;
        else
            staying.push_back(call);
    }
    if (leaving == nullptr)
        return false;
    ChangeCall(*leaving, ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_ACTIVE, false);
    callUserData.insert(callId.ToQStringExact(), userData);
    const ActiveCallInfo::State rest =
        staying.size() >= 2 ? ActiveCallInfo::STATE_CONFERENCE : ActiveCallInfo::STATE_CONNECTED;
    for (const ActiveCallInfo* call : staying)
        ChangeCall(*call, rest, ActiveCallInfo::MEDIA_HELD, false);
    return true;
}

// ---- Other call operations ----

bool MockCallsService::ActivateDND(bool on)
{
    SendEvent(DoNotDisturbEvent(on));
    return true;
}

bool MockCallsService::EnableCallDiagnostics(bool)
{
    return true;
}

bool MockCallsService::StartCallReport(const CLString&, CLString)
{
    return true;
}

bool MockCallsService::AbortCallReport(const CLString&)
{
    return true;
}

bool MockCallsService::SetCallUserData(const CLString& callId, void* userData)
{
    callUserData.insert(callId.ToQStringExact(), userData);
    return true;
}

void* MockCallsService::GetCallUserData(const CLString& callId) const
{
    return callUserData.value(callId.ToQStringExact(), nullptr);
}

int MockCallsService::GetCalls(CLList<ActiveCallInfo>& calls) const
{
    calls.Clear();
    CLListIterator<ActiveCallInfo> it(activeCalls.GetValues());
    while (const ActiveCallInfo* call = it.Next())
        calls.Add(new ActiveCallInfo(*call));
    return calls.Count();
}

int MockCallsService::GetCalls(CLList<IncomingCallInfo>& calls) const
{
    calls.Clear();
    CLListIterator<IncomingCallInfo> it(incomingCalls.GetValues());
    while (const IncomingCallInfo* call = it.Next())
        calls.Add(new IncomingCallInfo(*call));
    return calls.Count();
}

bool MockCallsService::GetCallInfo(const CLString& callId, ActiveCallInfo& info) const
{
    const ActiveCallInfo* call = activeCalls.Get(callId);
    if (call == nullptr)
        return false;
    info = *call;
    return true;
}

bool MockCallsService::GetCallInfo(const CLString& callId, IncomingCallInfo& info) const
{
    const IncomingCallInfo* call = incomingCalls.Get(callId);
    if (call == nullptr)
        return false;
    info = *call;
    return true;
}

bool MockCallsService::GetQueueInfo(const CLInteger& queueId, QueueInfo& info) const
{
    const QueueInfoBuilder* queue = queues.Get(queueId);
    if (queue == nullptr)
        return false;
    info = *queue;
    return true;
}

// ---- Queue management ----

bool MockCallsService::EnableQueuesManagement(const CLString& agent, const CLString& password)
{
    if (ocpSession->setUserCredentials(agent.ToQStringExact(), password.ToQStringExact()) != 0)
        return false;
    return ocpSession->open() == 0;
}

bool MockCallsService::ChangeQueuesManagementPassword(const CLString& password)
{
    return ocpSession->changePassword(password.ToQStringExact()) == 0;
}

bool MockCallsService::DisableQueuesManagement()
{
    return ocpSession->close() == 0;
}

bool MockCallsService::IsQueuesManagementEnabled() const
{
    OperatorManager* operators = communicator->Operators();
    if (operators != nullptr && operators->IsCurrentOperator(OperatorManager::OPERATOR_VO_ZU))
        return ocpSession->state() == ocp::OcpSession::STATE_OPEN;
    return true;
}

bool MockCallsService::SetQueuesMonitoring(const CLList<CLInteger>& queueIds, bool on)
{
    return SetSessionQueuesMonitoring(ocpSession, queueIds, on);
}

bool MockCallsService::ChangeQueueDisplayName(const CLInteger& queueId, const CLString& name)
{
    QueueInfoBuilder* queue = queues.Get(queueId);
    if (queue == nullptr)
        return false;
    SetQueueDisplayNameSetting(queue->GetQueueNumber(), name);
    queue->SetDisplayName(name);
    SendEvent(QueueNameChangeEvent(*queue));
    return true;
}

int MockCallsService::GetQueues(CLList<QueueInfo>& list) const
{
    list.Clear();
    CLGenericHashMap<CLString, CLString> names;
    CLGenericHashMap<CLString, CLBoolean> wishes;
    GetQueuesDisplayNames(names);
    GetQueueSettings(wishes);
    CLListIterator<QueueInfoBuilder> it(queues.GetValues());
    while (const QueueInfoBuilder* queue = it.Next())
    {
        const CLString* stored = names.Get(queue->GetQueueNumber());
        QueueInfoBuilder copy(queue->GetQueueId(),
                              stored != nullptr && !stored->IsEmpty() ? *stored : queue->GetName(),
                              queue->GetQueueNumber());
        copy.SetMonitoringMandatory(queue->IsMonitoringMandatory());
        bool on = queue->GetMonitoringState() == QueueInfo::MONITORING_ON ||
                  queue->GetMuhgState() == QueueInfo::MUHG_MONITORED;
        if (const CLBoolean* wish = wishes.Get(queue->GetQueueNumber()))
            wish->GetValue(on);
        copy.SetMonitoringState(on ? QueueInfo::MONITORING_ON : QueueInfo::MONITORING_OFF);
        list.Add(new QueueInfo(copy));
    }
    return list.Count();
}

// ---- Stored queue settings ----

void MockCallsService::SetQueueMonitoringSetting(const CLString& number, bool on)
{
    StoreQueueSetting(number, &on, nullptr);
}

void MockCallsService::SetQueueDisplayNameSetting(const CLString& number, const CLString& name)
{
    StoreQueueSetting(number, nullptr, &name);
}

void MockCallsService::StoreQueueSetting(const CLString& number, const bool* monitor,
                                         const CLString* displayName)
{
    StorageManager* storage = communicator->Storage();
    if (storage == nullptr)
        return;
    CLList<CLString> columns;
    CLStoreRow::AddColumns(columns, {KeyColumn});
    CLObjectHashMap where(4, 0.75f);
    where.Put(CLString(KeyColumn), new CLString(number));
    CLObjectHashMap found(4, 0.75f);
    const bool exists = storage->Get(StorageManager::TABLE_QUEUES, columns, found, where);
    CLObjectHashMap row(4, 0.75f);
    row.Put(CLString(KeyColumn), new CLString(number));
    if (monitor != nullptr || !exists)
        row.Put(CLString(MonitorColumn), new CLInteger(monitor != nullptr && *monitor ? 1 : 0));
    if (displayName != nullptr || !exists)
        row.Put(CLString(DisplayNameColumn), new CLString(displayName != nullptr ? *displayName : number));
    const bool stored = exists ? storage->Update(StorageManager::TABLE_QUEUES, CLString(KeyColumn), row)
                               : storage->Add(StorageManager::TABLE_QUEUES, row);
    if (!stored)
        logger.Warning("StoreQueueSetting",
                       CLString::Format(L"Could not store the settings of queue '%s'", number.ToUnicode()));
}

bool MockCallsService::ReadQueueSettings(CLList<CLObjectHashMap>& rows) const
{
    StorageManager* storage = communicator->Storage();
    CLList<CLString> columns;
    CLStoreRow::AddColumns(columns, {KeyColumn, MonitorColumn, DisplayNameColumn});
    return storage != nullptr && storage->GetList(StorageManager::TABLE_QUEUES, columns, rows);
}

bool MockCallsService::GetQueuesDisplayNames(CLGenericHashMap<CLString, CLString>& names) const
{
    names.Clear();
    CLList<CLObjectHashMap> rows;
    if (!ReadQueueSettings(rows))
        return false;
    for (const CLObjectHashMap* row : rows)
    {
        const auto* key = dynamic_cast<const CLString*>(row->Get(CLString(KeyColumn)));
        const auto* name = dynamic_cast<const CLString*>(row->Get(CLString(DisplayNameColumn)));
        if (key != nullptr)
            names.Put(*key, new CLString(name != nullptr ? *name : CLString()));
    }
    return true;
}

bool MockCallsService::GetQueueSettings(CLGenericHashMap<CLString, CLBoolean>& settings) const
{
    settings.Clear();
    CLList<CLObjectHashMap> rows;
    if (!ReadQueueSettings(rows))
        return false;
    for (const CLObjectHashMap* row : rows)
    {
        if (const auto* key = dynamic_cast<const CLString*>(row->Get(CLString(KeyColumn))))
            settings.Put(*key, new CLBoolean(Flag(row->Get(CLString(MonitorColumn)))));
    }
    return true;
}

// ---- The demo session's reports ----

void MockCallsService::stateChanged(ocp::OcpSession::State state)
{
    switch (state)
    {
    case ocp::OcpSession::STATE_CLOSED:
        queues.Clear();
        SendEvent(QueuesManagementStateEvent(QueuesManagementStateEvent::STATE_OFF,
                                             ReasonOfError(ocpSession->error())));
        break;
    case ocp::OcpSession::STATE_WAITING_PASSWORD_CHANGE:
        SendEvent(QueuesManagementStateEvent(QueuesManagementStateEvent::STATE_PASSWORD_CHANGE_REQUIRED, 0));
        break;
    case ocp::OcpSession::STATE_OPEN:
    {
        queues.Clear();
        QSet<ocp::CallsQueue> available;
        ocpSession->availableQueues(available);
        for (const ocp::CallsQueue& queue : available)
        {
            const CLInteger id = QueueIdOf(queue.number());
            auto* info = new QueueInfoBuilder(id, CLString(), CLString(queue.number()));
            info->SetMonitoringMandatory(false);
            info->SetMonitoringState(queue.monitoringActive() ? QueueInfo::MONITORING_ON
                                                              : QueueInfo::MONITORING_OFF);
            queues.Put(id, info);
        }
        SendEvent(QueuesManagementStateEvent(QueuesManagementStateEvent::STATE_ON, 0));
        break;
    }
    default:
        break;
    }
}

void MockCallsService::queueUpdated(const ocp::CallsQueue& queue, const ocp::CallsQueue&)
{
    const CLInteger id = QueueIdOf(queue.number());
    QueueInfoBuilder* stored = queues.Get(id);
    if (stored == nullptr)
        return;
    if (!queue.monitoringActive())
    {
        CLList<IncomingCallInfo> calls;
        GetCalls(calls);
        for (const IncomingCallInfo* call : calls)
        {
            if (call->GetQueueId() != id)
                continue;
            delete incomingCalls.Remove(call->GetId());
            SendEvent(IncomingCallEvent(*call, IncomingCallEvent::CAUSE_ENDED, 0));
        }
    }
    stored->SetMonitoringState(queue.monitoringActive() ? QueueInfo::MONITORING_ON
                                                        : QueueInfo::MONITORING_OFF);
    SendEvent(QueueMonitoringEvent(*stored, false));
}

void MockCallsService::callAdded(const QString& queue, const ocp::QueuedCall& call)
{
    const IncomingCallInfo added(
        CLString(call.id()), QueueIdOf(queue), CLDateTime(static_cast<long long>(call.established()) * 1000),
        CLString(call.callingParty()), IncomingCallInfo::STATE_RINGING, TypeOfStatus(call.status()),
        static_cast<unsigned int>(call.priority()), CLString());
    incomingCalls.Put(added.GetId(), new IncomingCallInfo(added));
    SendEvent(IncomingCallEvent(added, IncomingCallEvent::CAUSE_NEW, 0));
}

void MockCallsService::callUpdated(const QString&, const ocp::QueuedCall& call)
{
    const IncomingCallInfo* stored = incomingCalls.Get(CLString(call.id()));
    if (stored == nullptr)
        return;
    const IncomingCallInfo updated(
        stored->GetId(), stored->GetQueueId(), CLDateTime(static_cast<long long>(call.established()) * 1000),
        stored->GetRemotePeer(), IncomingCallInfo::STATE_RINGING, TypeOfStatus(call.status()),
        static_cast<unsigned int>(call.priority()), CLString());
    incomingCalls.Put(updated.GetId(), new IncomingCallInfo(updated));
    SendEvent(IncomingCallEvent(updated, IncomingCallEvent::CAUSE_CHANGED, 0));
}

// The same call id may wait in several queues while the map keeps one call per id: only a call of
// the named queue leaves.
void MockCallsService::callRemoved(const QString& queue, const QString& callId, CallRemovalReason)
{
    const CLString id(callId);
    const IncomingCallInfo* stored = incomingCalls.Get(id);
    if (stored == nullptr || stored->GetQueueId() != QueueIdOf(queue))
        return;
    const IncomingCallInfo call = *stored;
    delete incomingCalls.Remove(id);
    SendEvent(IncomingCallEvent(call, IncomingCallEvent::CAUSE_ENDED, 0));
}
