#include "ZsuaCallsServiceImpl.h"

#include "CallEvents.h"
#include "CallsText.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ErrorLogEntry.h"
#include "EventDispatcher.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "LoggerFacade.h"
#include "SipCoordinator.h"
#include "ZsuaCallsService.h"
#include "zsua.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

LoggerFacade logger(L"ZsuaCallsService");

const wchar_t* OrEmpty(const wchar_t* text)
{
    return text != nullptr ? text : L"";
}

CLDateTime Now()
{
    CLDateTime now;
    now.SetTimeNow();
    return now;
}

// The parts of a line's call context that the service reads.
struct LineContext
{
    CLString callId;
    CLString assertedIdentity;
    CLString from;
    void* userData = nullptr;
};

bool ReadContext(int line, LineContext& out)
{
    zsua_call_context* context = nullptr;
    if (zsua_get_call_context(line, &context) != ZSUA_SUCCESS || context == nullptr)
        return false;
    out.callId = CLString(OrEmpty(context->call_id));
    out.assertedIdentity = CLString(OrEmpty(context->p_asserted_identity));
    out.from = CLString(OrEmpty(context->from));
    out.userData = context->user_data;
    zsua_free_call_context(context);
    return true;
}

// The caller test of the automatic answer: the expected text as the user part of the header's
// address or, in name mode, as a quoted display name.
bool HeaderNames(const QString& header, const QString& expected, bool nameMode)
{
    const int at = header.indexOf(expected, nameMode ? 0 : 2);
    if (at <= 0)
        return false;
    const int end = at + expected.length();
    if (end >= header.length())
        return false;
    const QChar before = header.at(at - 1);
    if (before == QLatin1Char('"'))
        return nameMode && header.at(end) == QLatin1Char('"');
    if (before == QLatin1Char('+') || before == QLatin1Char(':'))
    {
        if (nameMode && header.startsWith(QLatin1Char('"')))
            return false;
        return header.at(end) == QLatin1Char('@');
    }
    return false;
}

} // namespace

void PendingMakeCall::Execute(CallsOperations& calls)
{
    calls.MakeCall(m_number, m_userData);
}

int PendingMakeCall::Action() const
{
    return ErrorLogEntry::ACTION_MAKE_CALL;
}

void PendingResumeCall::Execute(CallsOperations& calls)
{
    calls.HoldCall(m_callId, false);
}

int PendingResumeCall::Action() const
{
    return ErrorLogEntry::ACTION_RESUME_CALL;
}

void PendingAnswerCall::Execute(CallsOperations& calls)
{
    calls.AnswerCall(m_callId, m_userData);
}

int PendingAnswerCall::Action() const
{
    return ErrorLogEntry::ACTION_ANSWER_CALL;
}

void PendingTransferCall::Execute(CallsOperations& calls)
{
    calls.TransferCall(m_callId, static_cast<const CLFixedString&>(m_number));
}

int PendingTransferCall::Action() const
{
    return ErrorLogEntry::ACTION_BLIND_TRANSFER;
}

void PendingRemoveFromConference::Execute(CallsOperations& calls)
{
    calls.RemoveFromConference(m_callId, m_userData);
}

int PendingRemoveFromConference::Action() const
{
    return ErrorLogEntry::ACTION_REMOVE_FROM_CONFERENCE;
}

// What a call-state report decided under the lock, carried out after the lock is released:
// SIP-layer requests, deletions (whose destructor callbacks write the history), events and the
// deferred operation.
struct ZsuaCallsServiceImpl::Outcome
{
    std::vector<std::unique_ptr<CommunicatorEvent>> events;
    std::vector<std::unique_ptr<ActiveCall>> endedCalls;
    std::vector<std::unique_ptr<IncomingCall>> endedIncoming;
    std::vector<std::unique_ptr<CallUserData>> oldRecords;
    std::vector<std::pair<int, long long>> failures;
    std::unique_ptr<PendingCallsOperation> pending;
    bool runPending = false;
    int reportedStatus = 0;
    int endLine = -1;
};

ZsuaCallsServiceImpl::ZsuaCallsServiceImpl(ZsuaCallsService* owner) : service(owner) {}

ZsuaCallsServiceImpl::~ZsuaCallsServiceImpl()
{
    lines.Clear();
}

void ZsuaCallsServiceImpl::SetTrigger(const QRegExp& regex, const QString& replacement)
{
    std::lock_guard<std::recursive_mutex> lock(service->callsLock);
    muhgTriggerRegex = regex;
    muhgTriggerTemplate = replacement;
}

void ZsuaCallsServiceImpl::ClearPickup()
{
    pickupCall = IncomingCallInfo();
    pickupReference = CLString();
    pickupUserData = nullptr;
}

bool ZsuaCallsServiceImpl::LineAllowsHold(int line) const
{
    LineContext context;
    if (!ReadContext(line, context))
    {
        logger.Error("SetGuiUserData", CLString::Format(L"Couldn't get context for call line %d", line));
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(service->callsLock);
    const auto* record = static_cast<const CallUserData*>(context.userData);
    return record != nullptr && record->holdAllowed;
}

bool ZsuaCallsServiceImpl::SetGuiUserData(int line, void* data)
{
    LineContext context;
    if (!ReadContext(line, context))
    {
        logger.Error("SetGuiUserData", CLString::Format(L"Couldn't get context for call line %d", line));
        return false;
    }
    auto* record = static_cast<CallUserData*>(context.userData);
    if (record == nullptr)
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        record->guiUserData = data;
    }
    return zsua_calls_set_user_data(line, record) == ZSUA_SUCCESS;
}

void* ZsuaCallsServiceImpl::GetGuiUserData(int line) const
{
    LineContext context;
    if (!ReadContext(line, context))
    {
        logger.Error("GetGuiUserData", CLString::Format(L"Couldn't get context for call line %d", line));
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(service->callsLock);
    const auto* record = static_cast<const CallUserData*>(context.userData);
    return record != nullptr ? record->guiUserData : nullptr;
}

bool ZsuaCallsServiceImpl::SetLastXferStatus(int line, int status)
{
    std::lock_guard<std::recursive_mutex> lock(service->callsLock);
    CallUserData* record = lines.Get(CLInteger(line));
    if (record == nullptr)
        return false;
    record->transferStatus = status;
    return true;
}

void ZsuaCallsServiceImpl::InheritLineOptions(int line, CallUserData& record) const
{
    std::lock_guard<std::recursive_mutex> lock(service->callsLock);
    const CallUserData* current = lines.Get(CLInteger(line));
    if (current == nullptr)
        return;
    record.number = current->number;
    record.noHistory = current->noHistory;
    record.holdAllowed = current->holdAllowed;
}

bool ZsuaCallsServiceImpl::DeferBehindHold(int line, const CLString& callId,
                                           std::unique_ptr<PendingCallsOperation> operation)
{
    PendingCallsOperation* stored = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        if (CallUserData* record = lines.Get(CLInteger(line)))
        {
            stored = operation.get();
            record->pendingOperation = std::move(operation);
        }
    }
    operation.reset();
    CallsOperations& calls = *service;
    if (calls.HoldCall(callId, true))
        return true;
    std::unique_ptr<PendingCallsOperation> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        CallUserData* record = lines.Get(CLInteger(line));
        if (stored != nullptr && record != nullptr && record->pendingOperation.get() == stored)
            dropped = std::move(record->pendingOperation);
    }
    return false;
}

ActiveCall* ZsuaCallsServiceImpl::MissedCallRecord(const IncomingCall& call)
{
    if (call.endReported && !call.info.GetRemotePeer().IsEmpty())
        return nullptr;
    ActiveCall* placeholder = ActiveCall::NewAnsweredCall(-1, call.info, ActiveCallInfo::STATE_SETUP);
    placeholder->destructorCallback = this;
    return placeholder;
}

void ZsuaCallsServiceImpl::RecordRingingCallsAsMissed()
{
    std::vector<std::unique_ptr<ActiveCall>> missed;
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        CLListIterator<IncomingCall> it(service->incomingCalls.GetValues());
        while (const IncomingCall* call = it.Next())
            if (dynamic_cast<const LocalIncomingCall*>(call) != nullptr)
                if (ActiveCall* record = MissedCallRecord(*call))
                    missed.emplace_back(record);
    }
    // Each record writes its history entry as it goes, outside the lock.
    missed.clear();
}

void ZsuaCallsServiceImpl::ReleaseLines()
{
    std::vector<void*> foreign;
    for (int line = 0; line < 4; ++line)
    {
        LineContext context;
        if (!ReadContext(line, context) || context.userData == nullptr)
            continue;
        zsua_calls_set_user_data(line, nullptr);
        foreign.push_back(context.userData);
    }
    std::lock_guard<std::recursive_mutex> lock(service->callsLock);
    // Records handed to the SIP layer but never reported belong to the service as well: those
    // still on a line, and those of calls that ended before their last state reached the service.
    std::set<CallUserData*> unreported = handedOver;
    for (void* data : foreign)
        unreported.insert(static_cast<CallUserData*>(data));
    CLListIterator<CallUserData> it(lines.GetValues());
    while (CallUserData* record = it.Next())
        unreported.erase(record);
    for (CallUserData* record : unreported)
        delete record;
    handedOver.clear();
    lines.Clear();
}

void ZsuaCallsServiceImpl::HandOver(CallUserData* record)
{
    std::lock_guard<std::recursive_mutex> lock(service->callsLock);
    handedOver.insert(record);
}

void ZsuaCallsServiceImpl::TakeBack(CallUserData* record)
{
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        handedOver.erase(record);
    }
    delete record;
}

int ZsuaCallsServiceImpl::EvalAnswerMode(int line, const wchar_t* referenceToken)
{
    const CLString token(OrEmpty(referenceToken));
    IncomingCallInfo awaited;
    CLString reference;
    void* userData = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        awaited = pickupCall;
        reference = pickupReference;
        userData = pickupUserData;
    }
    if (!awaited.IsValid())
    {
        logger.Debug("EvalAnswerMode", CLString::Format(L"No auto-answer for line %d", line));
        return 1;
    }
    bool accepted = false;
    if (token == awaited.GetId())
    {
        logger.Debug("EvalAnswerMode",
                     CLString::Format(L"Pickup references match: '%s'", W(awaited.GetId())));
        accepted = true;
    }
    else if (token == reference)
    {
        logger.Debug("EvalAnswerMode", CLString::Format(L"Pickup references match: '%s'", W(reference)));
        accepted = true;
    }
    else if ((service->pickupOptions & 0xF) != 0 && token.IsEmpty())
    {
        LineContext context;
        if (!ReadContext(line, context))
        {
            logger.Warning("EvalAnswerMode",
                           CLString::Format(L"Could not get information for line %d", line));
        }
        else
        {
            const int options = service->pickupOptions;
            QString expected = awaited.GetRemotePeer().ToQStringExact();
            if (expected.isEmpty())
                expected = QStringLiteral("anonymous");
            const bool nameMode = (options & 0x8) != 0;
            const QString from = context.from.ToQStringExact().trimmed();
            const QString asserted = context.assertedIdentity.ToQStringExact().trimmed();
            if ((options & 0x4) != 0 && HeaderNames(from, expected, nameMode))
            {
                logger.Debug("EvalAnswerMode", CLString::Format(L"From: %s", W(context.from)));
                accepted = true;
            }
            else if (((options & 0xF) == 1 || (options & 0x2) != 0) &&
                     HeaderNames(asserted, expected, nameMode))
            {
                logger.Debug("EvalAnswerMode",
                             CLString::Format(L"P-Asserted-Identity: %s", W(context.assertedIdentity)));
                accepted = true;
            }
            else
            {
                logger.Debug("EvalAnswerMode", CLString::Format(L"expected: '%s' (options=%d)",
                                                                W(Text(expected)), options & 0xF));
                logger.Debug("EvalAnswerMode", CLString::Format(L"From: %s", W(context.from)));
                logger.Debug("EvalAnswerMode",
                             CLString::Format(L"P-Asserted-Identity: %s", W(context.assertedIdentity)));
            }
        }
    }
    if (!accepted)
    {
        logger.Debug("EvalAnswerMode",
                     CLString::Format(L"No auto-answer for line %d (no call-ref was matched)", line));
        return 1;
    }

    auto* record = new CallUserData(userData);
    record->callId = awaited.GetId();
    record->pickedCall = awaited;
    logger.Info("EvalAnswerMode",
                CLString::Format(L"Auto-answer accepted for call '%s' in line %d", W(awaited.GetId()), line));
    HandOver(record);
    if (zsua_calls_set_user_data(line, record) != ZSUA_SUCCESS)
    {
        TakeBack(record);
        logger.Error("EvalAnswerMode", CLString::Format(L"Failed to set libData for line %d", line));
        return 2;
    }
    std::lock_guard<std::recursive_mutex> lock(service->callsLock);
    ClearPickup();
    return 2;
}

void ZsuaCallsServiceImpl::OnCallState(int line, zsua_call_state state, zsua_call_direction direction,
                                       const wchar_t* remote, const wchar_t* huntGroupTrigger, int lastStatus,
                                       void* callUserData)
{
    const CLString method = CLString::Format(L"OnCallState {line=%d}", line);
    auto* record = static_cast<CallUserData*>(callUserData);
    Outcome outcome;
    outcome.reportedStatus = lastStatus;
    if (direction == ZSUA_CALL_OUTGOING && record == nullptr)
    {
        OnUnknownOutgoingCall(line, state, remote, lastStatus, outcome);
        Finish(outcome);
        return;
    }
    if (record == nullptr)
    {
        OnIncomingCall(line, state, huntGroupTrigger, outcome);
        Finish(outcome);
        return;
    }

    // The Call-ID of an outgoing call is read from the SIP layer before the lock is taken.
    bool needCallId;
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        needCallId = direction == ZSUA_CALL_OUTGOING && record->callId.IsEmpty();
    }
    LineContext context;
    const bool haveContext = needCallId && ReadContext(line, context);
    if (needCallId && !haveContext)
        logger.Error(method, CLString(L"Failed to get Call-Id"));
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        if (lines.Get(CLInteger(line)) != record)
        {
            if (CallUserData* old = lines.Remove(CLInteger(line)))
                outcome.oldRecords.emplace_back(old);
            lines.Put(CLInteger(line), record);
            handedOver.erase(record);
        }
        if (haveContext && record->callId.IsEmpty())
            record->callId = context.callId;
        if (direction == ZSUA_CALL_INCOMING)
            OnTrackedIncomingCall(line, state, lastStatus, record, outcome);
        else
            OnOutgoingCall(line, state, lastStatus, record, outcome);
    }
    Finish(outcome);
}

// A report without a record: a call the service has not seen yet, or one whose first report was
// posted before the service attached its record.
void ZsuaCallsServiceImpl::OnIncomingCall(int line, zsua_call_state state, const wchar_t* trigger,
                                          Outcome& outcome)
{
    const CLString method = CLString::Format(L"OnCallState {line=%d}", line);
    if (state == ZSUA_CALL_DISCONNECTED)
    {
        logger.Error(method, CLString(L"No info to process disconnected call"));
        return;
    }
    if (state != ZSUA_CALL_RINGING && state != ZSUA_CALL_CONNECTING)
    {
        logger.Info(method, CLString(L"Rejected call"));
        return;
    }
    LineContext context;
    if (!ReadContext(line, context))
    {
        logger.Error(method, CLString(L"Couldn't get context for call"));
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        CallUserData* known = lines.Get(CLInteger(line));
        if (known != nullptr && known->callId == context.callId &&
            service->incomingCalls.Get(context.callId) != nullptr)
        {
            // The ringing call is already announced; this report was posted before its record.
            OnTrackedIncomingCall(line, state, outcome.reportedStatus, known, outcome);
            return;
        }
    }
    auto* record = new CallUserData(nullptr);
    record->callId = context.callId;
    if (zsua_calls_set_user_data(line, record) != ZSUA_SUCCESS)
    {
        delete record;
        logger.Info(method, CLString(L"Failed to set libData"));
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(service->callsLock);
    ClearPickup();
    if (CallUserData* old = lines.Remove(CLInteger(line)))
        outcome.oldRecords.emplace_back(old);
    lines.Put(CLInteger(line), record);

    CLInteger queueId = InvalidQueueId;
    if (trigger != nullptr && muhgTriggerRegex.indexIn(QString::fromWCharArray(trigger), 0) >= 0)
    {
        QString number = QString::fromWCharArray(trigger);
        number.replace(muhgTriggerRegex, muhgTriggerTemplate);
        const CLString queueNumber = Text(number);
        CLListIterator<QueueInfo> it(service->queues.GetValues());
        while (const QueueInfo* queue = it.Next())
        {
            if (queue->GetQueueNumber() == queueNumber)
            {
                queueId = queue->GetQueueId();
                break;
            }
        }
    }
    auto* ringing = new LocalIncomingCall(line, context.callId, queueId, Now(), context.from, CLString());
    if (IncomingCall* old = service->incomingCalls.Remove(context.callId))
        outcome.endedIncoming.emplace_back(old);
    service->incomingCalls.Put(context.callId, ringing);
    if (!ringing->endReported)
        outcome.events.push_back(
            std::make_unique<IncomingCallEvent>(ringing->info, IncomingCallEvent::CAUSE_NEW, 0));
}

// An outgoing call that the SIP layer placed by itself, as the transferee of a REFER, reaches the
// service without a record. Nobody can be asked about it: it becomes a live call like any other,
// so that its sound is not live unseen and its end is recorded.
void ZsuaCallsServiceImpl::OnUnknownOutgoingCall(int line, zsua_call_state state, const wchar_t* remote,
                                                 int lastStatus, Outcome& outcome)
{
    const CLString method = CLString::Format(L"OnCallState {line=%d}", line);
    LineContext context;
    if (!ReadContext(line, context))
    {
        logger.Error(method, CLString(L"Outgoing call lacks lib data"));
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        CallUserData* known = lines.Get(CLInteger(line));
        if (known != nullptr && known->callId == context.callId)
        {
            // The call is already taken; this report was posted before its record was attached.
            OnOutgoingCall(line, state, lastStatus, known, outcome);
            return;
        }
    }
    auto* record = new CallUserData(nullptr);
    record->callId = context.callId;
    record->number = CLString(OrEmpty(remote));
    if (record->number.IsEmpty())
        record->number = context.from;
    if (state != ZSUA_CALL_DISCONNECTED && zsua_calls_set_user_data(line, record) != ZSUA_SUCCESS)
    {
        delete record;
        logger.Info(method, CLString(L"Failed to set libData"));
        return;
    }
    logger.Info(method, CLString::Format(L"Taking call with ID '%s' to '%s' placed by the SIP layer",
                                         W(record->callId), W(record->number)));
    std::lock_guard<std::recursive_mutex> lock(service->callsLock);
    if (CallUserData* old = lines.Remove(CLInteger(line)))
        outcome.oldRecords.emplace_back(old);
    lines.Put(CLInteger(line), record);
    ActiveCall* call = ActiveCall::NewOutgoingCall(line, record->callId, record->number, CLString());
    if (ActiveCall* old = service->activeCalls.Remove(record->callId))
        outcome.endedCalls.emplace_back(old);
    call->destructorCallback = this;
    service->activeCalls.Put(record->callId, call);
    outcome.events.push_back(std::make_unique<ActiveCallEvent>(call->info, ActiveCallEvent::CAUSE_NEW, 0));
    // A dialling report has no live-call state; any later one, the end included, is applied.
    if (state != ZSUA_CALL_DIALING)
        ApplyState(call, state, lastStatus, record, outcome);
}

// Lock held.
void ZsuaCallsServiceImpl::OnTrackedIncomingCall(int line, zsua_call_state state, int lastStatus,
                                                 CallUserData* record, Outcome& outcome)
{
    const CLString method = CLString::Format(L"OnCallState {line=%d}", line);
    if (!record->tracked)
    {
        logger.Debug(method, CLString(L"Ignoring state of call"));
        return;
    }
    ActiveCall* live = nullptr;
    if (record->callId.IsEmpty())
    {
        CLListIterator<ActiveCall> it(service->activeCalls.GetValues());
        while (ActiveCall* call = it.Next())
        {
            logger.Debug(method, CLString::Format(L"Checking call: {line=%d; id='%s'}", call->line,
                                                  W(call->info.GetId())));
            if (call->line == line)
            {
                live = call;
                record->callId = call->info.GetId();
                break;
            }
        }
    }
    else
    {
        live = service->activeCalls.Get(record->callId);
    }
    if (live != nullptr)
    {
        ApplyState(live, state, lastStatus, record, outcome);
        return;
    }
    if (record->callId.IsEmpty())
    {
        logger.Error(method, CLString(L"Found empty callId"));
        return;
    }
    if (IncomingCall* incoming = service->incomingCalls.Get(record->callId))
    {
        if (state == ZSUA_CALL_CONNECTED || state == ZSUA_CALL_HOLD)
        {
            const IncomingCallInfo info = incoming->info;
            outcome.endedIncoming.emplace_back(service->incomingCalls.Remove(record->callId));
            outcome.events.push_back(
                std::make_unique<IncomingCallEvent>(info, IncomingCallEvent::CAUSE_ENDED, 0));
            ActiveCall* answered = ActiveCall::NewAnsweredCall(line, info, ActiveCallInfo::STATE_CONNECTED);
            RegisterAnsweredCall(answered, state, outcome);
            outcome.events.push_back(
                std::make_unique<ActiveCallEvent>(answered->info, ActiveCallEvent::CAUSE_NEW, 0));
        }
        else if (state == ZSUA_CALL_DISCONNECTED)
        {
            const IncomingCallInfo info = incoming->info;
            if (ActiveCall* missed = MissedCallRecord(*incoming))
                outcome.endedCalls.emplace_back(missed);
            if (!incoming->endReported)
                outcome.events.push_back(
                    std::make_unique<IncomingCallEvent>(info, IncomingCallEvent::CAUSE_ENDED, lastStatus));
            outcome.endedIncoming.emplace_back(service->incomingCalls.Remove(record->callId));
        }
        else if (state != ZSUA_CALL_RINGING && state != ZSUA_CALL_CONNECTING)
        {
            logger.Error(method, CLString(L"Could not process state of call"));
        }
        return;
    }
    if (state == ZSUA_CALL_DISCONNECTED)
    {
        logger.Warning(method, CLString(L"Unknown call disconnected"));
    }
    else if (record->pickedCall.IsValid())
    {
        ActiveCall* answered =
            ActiveCall::NewAnsweredCall(line, record->pickedCall,
                                        state == ZSUA_CALL_CONNECTING ? ActiveCallInfo::STATE_CONNECTING
                                                                      : ActiveCallInfo::STATE_CONNECTED);
        RegisterAnsweredCall(answered, state, outcome);
        outcome.events.push_back(
            std::make_unique<ActiveCallEvent>(answered->info, ActiveCallEvent::CAUSE_NEW, 0));
    }
    else
    {
        logger.Error(method, CLString(L"Unexpected call state"));
        outcome.endLine = line;
    }
}

// Lock held.
void ZsuaCallsServiceImpl::OnOutgoingCall(int line, zsua_call_state state, int lastStatus,
                                          CallUserData* record, Outcome& outcome)
{
    const CLString method = CLString::Format(L"OnCallState {line=%d}", line);
    if (record->pickedCall.IsValid())
    {
        if (state != ZSUA_CALL_DISCONNECTED)
        {
            if (lastStatus == 200)
            {
                pickupCall = record->pickedCall;
                pickupReference = record->callId;
                pickupUserData = record->guiUserData;
            }
        }
        else if (lastStatus != 200)
        {
            if (lastStatus == 487)
            {
                logger.Trace(method,
                             CLString::Format(L"Setting pickup reference to '%s'", W(record->callId)));
                pickupCall = record->pickedCall;
                pickupReference = record->callId;
                pickupUserData = record->guiUserData;
            }
            else
            {
                outcome.failures.emplace_back(ErrorLogEntry::ACTION_ANSWER_CALL, lastStatus);
            }
        }
    }
    if (!record->tracked)
    {
        logger.Debug(method, CLString(L"Ignoring state of call"));
        return;
    }
    if (record->callId.IsEmpty())
    {
        if (state == ZSUA_CALL_DISCONNECTED)
            logger.Warning(method, CLString(L"Leaking call..."));
        return;
    }
    if (ActiveCall* live = service->activeCalls.Get(record->callId))
    {
        ApplyState(live, state, lastStatus, record, outcome);
        return;
    }
    if (state == ZSUA_CALL_DISCONNECTED)
    {
        logger.Debug(method, CLString(L"Ignoring DISCONNECTED call"));
        return;
    }
    ActiveCall* call;
    IncomingCall* picked =
        record->pickedCall.IsValid() ? service->incomingCalls.Get(record->callId) : nullptr;
    if (picked != nullptr)
    {
        call = ActiveCall::NewAnsweredCall(line, picked->info, ActiveCallInfo::STATE_SETUP);
        record->pickedCall = IncomingCallInfo();
    }
    else
    {
        call = ActiveCall::NewOutgoingCall(line, record->callId, record->number, CLString());
    }
    if (ActiveCall* old = service->activeCalls.Remove(record->callId))
        outcome.endedCalls.emplace_back(old);
    if (!record->noHistory)
        call->destructorCallback = this;
    service->activeCalls.Put(record->callId, call);
    outcome.events.push_back(std::make_unique<ActiveCallEvent>(call->info, ActiveCallEvent::CAUSE_NEW, 0));
}

// Lock held: the state mapping of a live call, then the deferred operation of its line.
void ZsuaCallsServiceImpl::ApplyState(ActiveCall* call, zsua_call_state state, int lastStatus,
                                      CallUserData* record, Outcome& outcome)
{
    const ActiveCallInfo::State current = call->info.GetState();
    const ActiveCallInfo::MediaStatus media = call->info.GetMediaStatus();
    bool changed = true;
    switch (state)
    {
    case ZSUA_CALL_DISCONNECTED:
        if (current > ActiveCallInfo::STATE_PARKED)
        {
            changed = false;
            break;
        }
        if (current == ActiveCallInfo::STATE_PARKED)
        {
            call->OnStateChanged(ActiveCallInfo::STATE_PARKED, ActiveCallInfo::MEDIA_NONE);
        }
        else
        {
            if (current == ActiveCallInfo::STATE_SETUP)
                outcome.failures.emplace_back(ErrorLogEntry::ACTION_MAKE_CALL, lastStatus);
            call->OnStateChanged(ActiveCallInfo::STATE_ENDED, ActiveCallInfo::MEDIA_NONE);
        }
        outcome.events.push_back(
            std::make_unique<ActiveCallEvent>(call->info, ActiveCallEvent::CAUSE_ENDED, lastStatus));
        outcome.endedCalls.emplace_back(service->activeCalls.Remove(call->info.GetId()));
        break;
    case ZSUA_CALL_CONNECTING:
        if (current > 2)
            changed = false;
        else
            call->OnStateChanged(ActiveCallInfo::STATE_CONNECTING, ActiveCallInfo::MEDIA_NONE);
        break;
    case ZSUA_CALL_CONNECTED:
        if (lastStatus == 200 && current == ActiveCallInfo::STATE_CONNECTED &&
            media == ActiveCallInfo::MEDIA_ACTIVE)
            changed = false;
        else
            call->OnStateChanged(ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_ACTIVE);
        break;
    case ZSUA_CALL_HOLD:
        if (lastStatus == 200 && current == ActiveCallInfo::STATE_CONNECTED &&
            media == ActiveCallInfo::MEDIA_HELD)
            changed = false;
        else
            call->OnStateChanged(ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_HELD);
        break;
    case ZSUA_CALL_IN_CONFERENCE:
        call->OnStateChanged(ActiveCallInfo::STATE_CONFERENCE, ActiveCallInfo::MEDIA_ACTIVE);
        break;
    case ZSUA_CALL_HOLD_IN_CONFERENCE:
        call->OnStateChanged(ActiveCallInfo::STATE_CONFERENCE, ActiveCallInfo::MEDIA_HELD);
        break;
    default:
        changed = false;
        logger.Error(CLString::Format(L"OnCallState {line=%d}", call->line),
                     CLString::Format(L"Could not process state of call in line %d", call->line));
        break;
    }
    if (changed && state != ZSUA_CALL_DISCONNECTED)
        outcome.events.push_back(
            std::make_unique<ActiveCallEvent>(call->info, ActiveCallEvent::CAUSE_CHANGED, 0));

    if (!record->pendingOperation)
        return;
    if (state == ZSUA_CALL_HOLD_IN_CONFERENCE)
    {
        // Holding one member holds the whole conference, each member reporting on its own: the
        // operation waits for the last member still shown active, or it would find that one in
        // its way, already held by the SIP layer, and be dropped.
        CLListIterator<ActiveCall> it(service->activeCalls.GetValues());
        while (const ActiveCall* member = it.Next())
        {
            CallUserData* memberRecord = lines.Get(CLInteger(member->line));
            if (member != call && member->info.GetState() == ActiveCallInfo::STATE_CONFERENCE &&
                member->info.GetMediaStatus() == ActiveCallInfo::MEDIA_ACTIVE && memberRecord != nullptr &&
                !memberRecord->pendingOperation)
            {
                memberRecord->pendingOperation = std::move(record->pendingOperation);
                return;
            }
        }
    }
    outcome.pending = std::move(record->pendingOperation);
    outcome.runPending =
        state == ZSUA_CALL_DISCONNECTED || state == ZSUA_CALL_HOLD || state == ZSUA_CALL_HOLD_IN_CONFERENCE;
}

// Lock held.
void ZsuaCallsServiceImpl::RegisterAnsweredCall(ActiveCall* call, zsua_call_state state, Outcome& outcome)
{
    if (state == ZSUA_CALL_HOLD)
        call->OnStateChanged(ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_HELD);
    call->destructorCallback = this;
    if (ActiveCall* old = service->activeCalls.Remove(call->info.GetId()))
        outcome.endedCalls.emplace_back(old);
    service->activeCalls.Put(call->info.GetId(), call);
}

void ZsuaCallsServiceImpl::Finish(Outcome& outcome)
{
    if (outcome.endLine >= 0)
        zsua_end_call(outcome.endLine);
    outcome.endedCalls.clear();
    outcome.endedIncoming.clear();
    outcome.oldRecords.clear();
    // The error log holds a failure before its call's event is seen.
    for (const auto& failure : outcome.failures)
        service->LogFailure(failure.first, failure.second);
    EventDispatcher& events = service->GetCommunicator()->Events();
    for (const auto& event : outcome.events)
        events.SendEvent(*event);
    if (!outcome.pending)
        return;
    if (outcome.runPending)
    {
        outcome.pending->Execute(*service);
        return;
    }
    // The call in the way was not held after all: the operation that waited for it is dropped.
    logger.Error("OnCallState", CLString::Format(L"Dropped deferred %s (status %d)", outcome.pending->Name(),
                                                 outcome.reportedStatus));
    service->LogFailure(outcome.pending->Action(), outcome.reportedStatus);
}

void ZsuaCallsServiceImpl::OnCallTransferState(int line, int status, bool final)
{
    std::unique_ptr<CallTransferStatusEvent> event;
    int failedAction = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        CallUserData* record = lines.Get(CLInteger(line));
        if (record == nullptr)
        {
            logger.Error("OnCallTransferState", CLString::Format(L"No userdata found for line %d", line));
            return;
        }
        // A consultative transfer marks its line 700, above every report.
        if (status >= 400)
            failedAction = record->transferStatus >= status ? ErrorLogEntry::ACTION_ASSISTED_TRANSFER
                                                            : ErrorLogEntry::ACTION_BLIND_TRANSFER;
        if (status > record->transferStatus)
        {
            record->transferStatus = status;
            if (const ActiveCall* call = service->activeCalls.Get(record->callId))
                event = std::make_unique<CallTransferStatusEvent>(call->info, status, final);
            else
                logger.Error("OnCallTransferState",
                             CLString::Format(L"No call found with id '%s'", W(record->callId)));
        }
        else
        {
            logger.Debug("OnCallTransferState", CLString::Format(L"Ignored Xfer NOTIFY for line %d", line));
        }
    }
    if (failedAction != 0)
        service->LogFailure(failedAction, status);
    if (event)
        service->GetCommunicator()->Events().SendEvent(*event);
}

namespace
{

// A call of the SIP layer's queue or park list, copied out before the maps are changed.
struct ListedCall
{
    CLString id;
    CLString caller;
    CLString referencedPeer;
    CLString parkCode;
    long long since = 0;
    int position = 0;
    int kind = 0;
};

// The caller as the queue list shows it, by the pickup options.
CLString QueuedCaller(const wchar_t* listed, int pickupOptions)
{
    QString caller = QString::fromWCharArray(OrEmpty(listed));
    if ((pickupOptions & 0x9) == 1)
    {
        caller = caller.trimmed();
        if (!IsPositiveDecimal(caller))
            caller.remove(0, 1);
    }
    else
    {
        if (caller.startsWith(QLatin1Char('+')))
            caller.remove(0, 1);
        if ((pickupOptions & 0x8) != 0 && caller.startsWith(QLatin1Char('"')))
        {
            caller = caller.trimmed();
            caller = caller.mid(1, caller.size() - 2);
        }
    }
    return CLString(caller.toStdWString().c_str());
}

unsigned int QueuePriority(int position)
{
    return position >= 1 && position <= 15 ? static_cast<unsigned int>((20 - position) / 5) : 0;
}

} // namespace

void ZsuaCallsServiceImpl::OnCallsQueueState(int queueId)
{
    zsua_queue_info* report = nullptr;
    if (zsua_calls_queue_get_info(queueId, &report) != ZSUA_SUCCESS || report == nullptr)
        return;
    const CLString uri(OrEmpty(report->uri));
    const bool monitored = report->monitoring != 0;
    const int code = report->monitoring_detail;
    std::vector<ListedCall> listed;
    for (const zsua_queue_entry* entry = report->entries; entry != nullptr; entry = entry->next)
    {
        ListedCall call;
        call.id = CLString(OrEmpty(entry->id));
        call.caller = QueuedCaller(entry->caller, service->pickupOptions);
        call.since = entry->since;
        call.position = entry->priority;
        listed.push_back(call);
    }
    zsua_calls_queue_free_info(report);

    std::vector<std::unique_ptr<CommunicatorEvent>> events;
    std::vector<std::unique_ptr<IncomingCall>> gone;
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        QueueInfo* queue = service->queues.Get(CLInteger(queueId));
        if (queue == nullptr)
        {
            logger.Error("OnCallsQueueState",
                         CLString::Format(L"Received update for unknown Queue with uri '%s'", W(uri)));
            return;
        }
        logger.Info("OnCallsQueueState",
                    CLString::Format(L"Queue with number '%s' was updated: monitoring=%s; code=%d",
                                     W(queue->GetQueueNumber()), monitored ? L"yes" : L"no", code));
        QueueInfoBuilder builder(queue->GetQueueId(), queue->GetName(), queue->GetQueueNumber());
        static_cast<QueueInfo&>(builder) = *queue;
        builder.SetMonitoringState(monitored ? QueueInfo::MONITORING_ON : QueueInfo::MONITORING_OFF)
            .SetMonitoringCode(code);
        *queue = builder;
        events.push_back(std::make_unique<QueueMonitoringEvent>(*queue, false));

        std::vector<CLString> waiting;
        CLListIterator<IncomingCall> it(service->incomingCalls.GetValues());
        while (const IncomingCall* call = it.Next())
            if (call->info.GetQueueId() == CLInteger(queueId))
                waiting.push_back(call->info.GetId());
        for (const ListedCall& call : listed)
        {
            if (service->incomingCalls.Get(call.id) == nullptr)
            {
                auto* queued =
                    new IncomingCall(call.id, CLInteger(queueId), CLDateTime(call.since * 1000), call.caller,
                                     IncomingCallInfo::STATE_RINGING, IncomingCallInfo::TYPE_QUEUED,
                                     QueuePriority(call.position), CLString());
                service->incomingCalls.Put(call.id, queued);
                events.push_back(
                    std::make_unique<IncomingCallEvent>(queued->info, IncomingCallEvent::CAUSE_NEW, 0));
            }
            waiting.erase(std::remove(waiting.begin(), waiting.end(), call.id), waiting.end());
        }
        for (const CLString& id : waiting)
        {
            gone.emplace_back(service->incomingCalls.Remove(id));
            events.push_back(
                std::make_unique<IncomingCallEvent>(gone.back()->info, IncomingCallEvent::CAUSE_ENDED, 0));
        }
    }
    EventDispatcher& dispatcher = service->GetCommunicator()->Events();
    for (const auto& event : events)
        dispatcher.SendEvent(*event);
}

void ZsuaCallsServiceImpl::OnCallParkState()
{
    zsua_callpark_entry** list = nullptr;
    if (zsua_callpark_get_info(&list) != ZSUA_SUCCESS)
    {
        logger.Warning("OnCallParkState", CLString(L"Couldn't get CallPark info"));
        return;
    }
    std::vector<ListedCall> listed;
    for (const zsua_callpark_entry* entry = list != nullptr ? *list : nullptr; entry != nullptr;
         entry = entry->next)
    {
        ListedCall call;
        call.id = CLString(OrEmpty(entry->call_id));
        call.caller = CLString(OrEmpty(entry->first_party));
        call.referencedPeer = CLString(OrEmpty(entry->second_party));
        call.parkCode = CLString(OrEmpty(entry->park_code));
        call.since = entry->since;
        call.kind = entry->kind;
        listed.push_back(call);
    }
    zsua_callpark_free_info(list);

    std::vector<std::unique_ptr<CommunicatorEvent>> events;
    std::vector<std::unique_ptr<IncomingCall>> gone;
    {
        std::lock_guard<std::recursive_mutex> lock(service->callsLock);
        std::vector<CLString> parked;
        CLListIterator<IncomingCall> it(service->incomingCalls.GetValues());
        while (const IncomingCall* call = it.Next())
            if (call->info.GetType() == IncomingCallInfo::TYPE_PARKED ||
                call->info.GetType() == IncomingCallInfo::TYPE_PARKED_KIND_10)
                parked.push_back(call->info.GetId());
        for (const ListedCall& call : listed)
        {
            parked.erase(std::remove(parked.begin(), parked.end(), call.id), parked.end());
            if (service->incomingCalls.Get(call.id) != nullptr)
                continue;
            auto* entry = new IncomingCall(call.id, InvalidQueueId, CLDateTime(call.since * 1000),
                                           call.caller, IncomingCallInfo::STATE_RINGING,
                                           call.kind == 10 ? IncomingCallInfo::TYPE_PARKED_KIND_10
                                                           : IncomingCallInfo::TYPE_PARKED,
                                           0, call.referencedPeer);
            const std::wstring pattern =
                L"#%s#" + std::wstring(W(call.referencedPeer)) + L"#" + std::wstring(W(call.parkCode)) + L"*";
            entry->pickupFAC = CLString(pattern.c_str());
            service->incomingCalls.Put(call.id, entry);
            events.push_back(
                std::make_unique<IncomingCallEvent>(entry->info, IncomingCallEvent::CAUSE_NEW, 0));
        }
        for (const CLString& id : parked)
        {
            gone.emplace_back(service->incomingCalls.Remove(id));
            logger.Debug("OnCallParkState", CLString::Format(L"Removing parked call '%s'", W(id)));
            events.push_back(
                std::make_unique<IncomingCallEvent>(gone.back()->info, IncomingCallEvent::CAUSE_ENDED, 0));
        }
    }
    EventDispatcher& dispatcher = service->GetCommunicator()->Events();
    for (const auto& event : events)
        dispatcher.SendEvent(*event);
}

void ZsuaCallsServiceImpl::OnUnsolicitedMwi(const wchar_t* body)
{
    const bool waiting = QString::fromWCharArray(OrEmpty(body))
                             .contains(QStringLiteral("Messages-Waiting: yes"), Qt::CaseInsensitive);
    service->GetCommunicator()->Configuration()->SetPropertyValue(
        Properties::CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES, waiting, true);
    service->GetCommunicator()->Events().SendEvent(VoicemailEvent(waiting ? 1 : 0));
}

// A report was written (gzipped) to this file; without a file the report was not written.
void ZsuaCallsServiceImpl::OnCallReport(int, const wchar_t* reportFile, const void*)
{
    if (reportFile != nullptr && *reportFile != L'\0')
        service->GetCommunicator()->Events().SendEvent(CallReportEvent(CLString(reportFile)));
}

void ZsuaCallsServiceImpl::OnActiveCallDestroyed(const ActiveCall& call)
{
    const ActiveCallInfo& info = call.info;
    auto* entry = new HistoryEntry(info.GetRemotePeer(), info.GetRemoteDisplayName(),
                                   HistoryEntry::Type(HistoryEntry::TYPE_CALL),
                                   info.GetDirection() == ActiveCallInfo::DIRECTION_INCOMING);
    entry->SetTime(info.GetArrivalTime());
    const long long connectedAfter =
        info.GetStartTime().GetTimeMilliseconds() - info.GetArrivalTime().GetTimeMilliseconds();
    if (connectedAfter > 0)
    {
        const long long seconds =
            (CLDateTime::CurrentTimeMilliseconds() - info.GetStartTime().GetTimeMilliseconds()) / 1000;
        entry->SetDuration(static_cast<unsigned int>(seconds > 0 ? seconds : 0));
        entry->SetRead(seconds != 0);
    }
    else
    {
        entry->SetRead(info.GetDirection() != ActiveCallInfo::DIRECTION_INCOMING);
    }
    if (info.GetDirection() == ActiveCallInfo::DIRECTION_PICKED_UP)
    {
        entry->SetType(HistoryEntry::Type(HistoryEntry::TYPE_CALL_PICKED_UP));
    }
    else if (info.GetQueueId() != InvalidQueueId)
    {
        QueueInfo queue;
        if (service->GetQueueInfo(info.GetQueueId(), queue))
            entry->SetType(HistoryEntry::Type(queue.GetMonitoringState() != 0
                                                  ? HistoryEntry::TYPE_CALL_MONITORED_QUEUE
                                                  : HistoryEntry::TYPE_CALL_UNMONITORED_QUEUE));
    }
    if (info.GetState() == ActiveCallInfo::STATE_PARKED)
    {
        entry->SetTerminationReason(HistoryEntry::PARKED);
    }
    else if (!info.getTransferredTo().IsEmpty())
    {
        entry->SetTerminationReason(HistoryEntry::TRANSFERRED);
        entry->SetTransferredTo(info.getTransferredTo());
    }
    HistoryManager* history = service->GetCommunicator()->History();
    if (history == nullptr)
    {
        delete entry;
        return;
    }
    CLInt64 id;
    history->AddEntry(entry, id);
}
