#include "ZsuaCallsService.h"

#include "CLStoreRow.h"
#include "CallEvents.h"
#include "CallsStatusCategory.h"
#include "CallsText.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "LoggerFacade.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "SipCoordinator.h"
#include "StorageManager.h"
#include "ZsuaCallsServiceImpl.h"
#include "zsua.h"

#include <QRegExp>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace
{

LoggerFacade logger(L"ZsuaCallsService");

bool Succeeded(const CLStatusCode& status)
{
    return status == CLStatusCode();
}

// The first live call, in the map's order, that decides whether a new operation may go ahead.
struct CallInTheWay
{
    bool found = false;
    int line = -1;
    CLString id;
    ActiveCallInfo::MediaStatus media = ActiveCallInfo::MEDIA_NONE;
};

// The first live call with active media or not yet connected: a new call, an answer or a transfer
// that needs a held call waits behind its hold. Lock held.
CallInTheWay FindCallInTheWay(const CLHashMap<ActiveCall>& calls)
{
    CLListIterator<ActiveCall> it(calls.GetValues());
    while (const ActiveCall* call = it.Next())
    {
        const ActiveCallInfo::MediaStatus media = call->info.GetMediaStatus();
        if (media == ActiveCallInfo::MEDIA_ACTIVE ||
            call->info.GetState() <= ActiveCallInfo::STATE_CONNECTING)
            return {true, call->line, call->info.GetId(), media};
    }
    return {};
}

} // namespace

ZsuaCallsService::ZsuaCallsService(ServiceManager* manager)
    : CommunicatorService(CLInteger(13), manager, -1), impl(new ZsuaCallsServiceImpl(this))
{
}

ZsuaCallsService::~ZsuaCallsService()
{
    delete impl;
    impl = nullptr;
}

bool ZsuaCallsService::Setup()
{
    return impl != nullptr;
}

CLStatusCode ZsuaCallsService::Start()
{
    ConfigurationManager* configuration = GetCommunicator()->Configuration();

    CLStatusCode readable;
    const int options = configuration->getInt(Properties::CM_PROP_FAC_3PCC_PICKUP_OPTIONS, 0, &readable);
    zsua_set_auto_answer(Succeeded(readable) && options >= 2 ? 3 : 0);
    pickupOptions = Succeeded(readable) ? options : 0;
    const int parkOptions =
        configuration->getInt(Properties::CM_PROP_FAC_3PCC_PARK_PICKUP_OPTIONS, 0, &readable);
    if (Succeeded(readable) && parkOptions > 0)
        pickupOptions |= 0x20;

    const QString triggerName = configuration->getString(Properties::CM_PROP_SIP_MUHG_TRIGGER_HNAME, nullptr);
    if (!triggerName.isEmpty() &&
        zsua_set_muhg_trigger_hname(triggerName.toStdWString().c_str()) != ZSUA_SUCCESS)
    {
        logger.Error("Start", CLString(L"Could not set MUHG Trigger"));
        return zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_MUHG_TRIGGER_CONFIG);
    }
    const QString triggerRegex =
        configuration->getString(Properties::CM_PROP_SIP_MUHG_TRIGGER_REGEX, nullptr);
    const QString triggerTemplate =
        configuration->getString(Properties::CM_PROP_SIP_MUHG_TRIGGER_VALUE, nullptr);
    impl->SetTrigger(QRegExp(triggerRegex, Qt::CaseSensitive, QRegExp::RegExp), triggerTemplate);

    const QString facCodecs = configuration->getString(Properties::CM_PROP_SIP_FAC_CODECS, nullptr);
    if (!facCodecs.isEmpty())
    {
        if (zsua_set_fac_codecs(facCodecs.toStdWString().c_str()) != ZSUA_SUCCESS)
        {
            logger.Error("Start", CLString(L"Could not set FACs line codecs"));
            return zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_INVALID_FAC_CODECS);
        }
    }
    else
    {
        logger.Warning("Start", CLString(L"Using default codecs for FACs line"));
        const QString codecs = configuration->getString(Properties::CM_PROP_SIP_AUDIO_CODECS_CODEC, nullptr);
        if (codecs.isEmpty() || zsua_set_fac_codecs(codecs.toStdWString().c_str()) != ZSUA_SUCCESS)
        {
            logger.Error("Start", CLString(L"Could not set FACs line codecs (no valid configuration found)"));
            return zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_INVALID_FAC_CODECS);
        }
    }

    // Last, so that a failed start leaves no listener behind for the manager to delete.
    if (SipCoordinator* coordinator = SipCoordinator::Instance())
    {
        coordinator->m_callCallback = impl;
        coordinator->m_mwiCallback = impl;
        coordinator->m_callReportCallback = impl;
    }
    return CLStatusCode();
}

CLStatusCode ZsuaCallsService::Stop()
{
    if (SipCoordinator* coordinator = SipCoordinator::Instance())
    {
        Call::StateCallback* call = impl;
        coordinator->m_callCallback.compare_exchange_strong(call, nullptr);
        MessageWaitingIndication::MwiCallback* mwi = impl;
        coordinator->m_mwiCallback.compare_exchange_strong(mwi, nullptr);
        CallReport::CallReportCallback* report = impl;
        coordinator->m_callReportCallback.compare_exchange_strong(report, nullptr);
    }
    SipCoordinator::WaitForCallListeners();
    impl->RecordRingingCallsAsMissed();
    ClearAllCalls();
    impl->ReleaseLines();
    return CLStatusCode();
}

void ZsuaCallsService::LogFailure(int action, long long code) const
{
    if (ErrorLogManager* errors = GetCommunicator()->ErrorLog())
        errors->LogError(static_cast<ErrorLogEntry::PerformedAction>(action), code, CLString());
}

bool ZsuaCallsService::NormalizeOutgoingNumber(CLString& number)
{
    return !number.IsEmpty();
}

bool ZsuaCallsService::ApplyDialPlan(CLString& number, unsigned int* flags) const
{
    Communicator* communicator = GetCommunicator();
    ConfigurationManager* configuration = communicator->Configuration();
    const QString text = number.ToQStringExact();
    const bool applyAccessCode = configuration->getBool(
        Properties::CM_PROP_CALL_SETTINGS_APPLY_OUTSIDE_LINE_ACCESS_CODE, false, nullptr);
    const QString accessCode =
        applyAccessCode ? configuration->getString(Properties::CM_PROP_CALL_SETTINGS_OUTSIDE_LINE_ACCESS_CODE,
                                                   QString(), nullptr)
                        : QString();

    OperatorManager* operators = communicator->Operators();
    Operator* current = operators != nullptr ? operators->GetCurrentOperator() : nullptr;
    if (current == nullptr)
        return false;
    for (const DialPlan::Entry* entry : current->GetDialPlanEntries())
    {
        if ((entry->options & DialPlan::OPTION_OUTSIDE_LINE_ONLY) != 0 && !applyAccessCode)
            continue;
        QRegExp pattern(entry->matchPattern.ToQStringExact(), Qt::CaseSensitive, QRegExp::RegExp);
        if (pattern.indexIn(text, 0) < 0)
            continue;
        if (!entry->replacement.IsEmpty())
        {
            QString result = text;
            result.replace(pattern, entry->replacement.ToQStringExact());
            result.replace(QStringLiteral("\\e"), accessCode, Qt::CaseInsensitive);
            number = Text(result);
        }
        if (flags != nullptr)
            *flags = entry->options;
        return true;
    }
    return false;
}

bool ZsuaCallsService::MakeCall(const CLFixedString& number, void* userData)
{
    if (number.IsEmpty())
    {
        logger.Error("MakeCall", CLString(L"Failed to initiate call (empty destination)"));
        LogFailure(ErrorLogEntry::ACTION_MAKE_CALL, 2);
        return false;
    }
    const CLString given = Text(number);
    CLString prepared = given;
    if (!NormalizeOutgoingNumber(prepared))
    {
        logger.Error("MakeCall", CLString(L"Failed to normalize outgoing number"));
        LogFailure(ErrorLogEntry::ACTION_MAKE_CALL, 14);
        return false;
    }
    unsigned int flags = 0;
    if (!ApplyDialPlan(prepared, &flags))
    {
        logger.Warning("MakeCall", CLString(L"Dial plan matched no entries, dialling directly"));
    }
    else if ((flags & DialPlan::OPTION_BLOCKED) != 0)
    {
        logger.Error("MakeCall", CLString::Format(L"Number is blocked (%s)", W(given)));
        LogFailure(ErrorLogEntry::ACTION_MAKE_CALL, 2);
        return false;
    }

    CallInTheWay inTheWay;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        inTheWay = FindCallInTheWay(activeCalls);
    }
    if (inTheWay.found)
    {
        if (inTheWay.media != ActiveCallInfo::MEDIA_ACTIVE)
        {
            LogFailure(ErrorLogEntry::ACTION_MAKE_CALL, 12);
            return false;
        }
        if (!impl->LineAllowsHold(inTheWay.line))
            return false;
        return impl->DeferBehindHold(inTheWay.line, inTheWay.id,
                                     std::make_unique<PendingMakeCall>(given, userData));
    }

    auto* record = new CallUserData(userData);
    record->number = given;
    record->noHistory = (flags & DialPlan::OPTION_NO_HISTORY) != 0;
    record->holdAllowed = (flags & DialPlan::OPTION_NO_HOLD) == 0;
    impl->HandOver(record);
    const zsua_error error = zsua_make_call(W(prepared), record);
    if (error != ZSUA_SUCCESS)
    {
        impl->TakeBack(record);
        logger.Error("MakeCall", CLString::Format(L"Failed to dial call to '%s' (%s)", W(prepared),
                                                  ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_MAKE_CALL, error);
        return false;
    }
    logger.Info("MakeCall", CLString::Format(L"Dialing call to '%s'", W(prepared)));
    return true;
}

bool ZsuaCallsService::DialFac(const CLFixedString& dialString, void* userData)
{
    if (dialString.IsEmpty())
    {
        logger.Error("DialFac", CLString(L"Failed to initiate call (empty destination)"));
        LogFailure(ErrorLogEntry::ACTION_MAKE_CALL, 2);
        return false;
    }
    const CLString target = Text(dialString);
    auto* record = new CallUserData(userData);
    record->tracked = false;
    impl->HandOver(record);
    const zsua_error error = zsua_dial_fac(W(target), record);
    if (error != ZSUA_SUCCESS)
    {
        impl->TakeBack(record);
        logger.Error("DialFac",
                     CLString::Format(L"Failed to dial call to '%s' (%s)", W(target), ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_MAKE_CALL, error);
        return false;
    }
    logger.Info("DialFac", CLString::Format(L"Dialing call to '%s'", W(target)));
    return true;
}

bool ZsuaCallsService::AnswerCall(const CLString& callId, void* userData)
{
    IncomingCallInfo info;
    CLString pickupPattern;
    int localLine = -1;
    CallInTheWay inTheWay;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        IncomingCall* incoming = incomingCalls.Get(callId);
        if (incoming == nullptr)
        {
            logger.Error("AnswerCall",
                         CLString::Format(L"Failed to answer call with ID '%s' (not found)", W(callId)));
            LogFailure(ErrorLogEntry::ACTION_ANSWER_CALL, 1);
            return false;
        }
        info = incoming->info;
        pickupPattern = incoming->pickupFAC;
        if (auto* local = dynamic_cast<LocalIncomingCall*>(incoming))
            localLine = local->line;
        inTheWay = FindCallInTheWay(activeCalls);
    }
    if (inTheWay.found)
    {
        if (inTheWay.media != ActiveCallInfo::MEDIA_ACTIVE)
        {
            LogFailure(ErrorLogEntry::ACTION_ANSWER_CALL, 12);
            return false;
        }
        return impl->DeferBehindHold(inTheWay.line, inTheWay.id,
                                     std::make_unique<PendingAnswerCall>(callId, userData));
    }

    if (localLine >= 0)
    {
        impl->SetGuiUserData(localLine, userData);
        const zsua_error error = zsua_answer(localLine);
        if (error != ZSUA_SUCCESS)
        {
            logger.Error("AnswerLocalCall", CLString::Format(L"Failed to answer call with ID '%s' (%s)",
                                                             W(callId), ZsuaErrorToStr(error)));
            LogFailure(ErrorLogEntry::ACTION_ANSWER_CALL, error);
            return false;
        }
        logger.Info("AnswerLocalCall", CLString::Format(L"Answering call with ID '%s'", W(callId)));
        return true;
    }

    CLString dialString;
    if (!CreatePickupFAC(callId, dialString))
    {
        logger.Error("AnswerCall", CLString(L"Failed to answer call (could not build FAC)"));
        LogFailure(ErrorLogEntry::ACTION_ANSWER_CALL, 9);
        return false;
    }
    auto* record = new CallUserData(userData);
    record->pickedCall = info;
    const bool parked = info.GetType() == IncomingCallInfo::TYPE_PARKED ||
                        info.GetType() == IncomingCallInfo::TYPE_PARKED_KIND_10;
    if (parked && (pickupOptions & 0x20) != 0)
        record->callId = callId;
    else
        record->tracked = false;
    IncomingCall* replaced = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        if (incomingCalls.Get(callId) != nullptr)
        {
            replaced = incomingCalls.Remove(callId);
            auto* pickingUp = new IncomingCall(info, IncomingCallInfo::STATE_PICKING_UP);
            pickingUp->pickupFAC = pickupPattern;
            incomingCalls.Put(callId, pickingUp);
        }
    }
    delete replaced;
    impl->HandOver(record);
    const zsua_error error = zsua_dial_fac(W(dialString), record);
    if (error != ZSUA_SUCCESS)
    {
        impl->TakeBack(record);
        logger.Error("AnswerRemoteCall",
                     CLString::Format(L"Failed to answer call with ID '%s' using FAC '%s' (%s)", W(callId),
                                      W(dialString), ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_ANSWER_CALL, error);
        return false;
    }
    logger.Info("AnswerRemoteCall",
                CLString::Format(L"Answering call with ID '%s' using FAC '%s'", W(callId), W(dialString)));
    return true;
}

bool ZsuaCallsService::AnswerCall(const IncomingCallInfo& call, void* userData)
{
    return AnswerCall(call.GetId(), userData);
}

bool ZsuaCallsService::HangUpCall(const CLString& callId)
{
    if (callId.IsEmpty())
        return false;
    std::vector<int> endLines;
    std::unique_ptr<IncomingCallEvent> dismissed;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        if (const ActiveCall* call = activeCalls.Get(callId))
        {
            if (call->info.GetState() == ActiveCallInfo::STATE_CONFERENCE)
            {
                CLListIterator<ActiveCall> it(activeCalls.GetValues());
                while (const ActiveCall* member = it.Next())
                    if (member->info.GetState() == ActiveCallInfo::STATE_CONFERENCE)
                        endLines.push_back(member->line);
            }
            else
            {
                endLines.push_back(call->line);
            }
        }
        else if (IncomingCall* incoming = incomingCalls.Get(callId))
        {
            if (auto* local = dynamic_cast<LocalIncomingCall*>(incoming))
            {
                endLines.push_back(local->line);
            }
            else
            {
                incoming->endReported = true;
                dismissed =
                    std::make_unique<IncomingCallEvent>(incoming->info, IncomingCallEvent::CAUSE_ENDED, 0);
            }
        }
    }
    if (dismissed)
    {
        GetCommunicator()->Events().SendEvent(*dismissed);
        return true;
    }
    if (endLines.empty())
    {
        logger.Error("HangUpCall",
                     CLString::Format(L"Failed to disconnect call with ID '%s' (not found)", W(callId)));
        LogFailure(ErrorLogEntry::ACTION_HANGUP_CALL, 1);
        return false;
    }
    for (int line : endLines)
    {
        const zsua_error error = zsua_end_call(line);
        if (error != ZSUA_SUCCESS)
        {
            logger.Error("HangUpCall", CLString::Format(L"Failed to disconnect call with ID '%s' (%s)",
                                                        W(callId), ZsuaErrorToStr(error)));
            LogFailure(ErrorLogEntry::ACTION_HANGUP_CALL, error);
        }
        else
        {
            logger.Info("HangUpCall", CLString::Format(L"Disconnecting call with ID '%s'", W(callId)));
        }
    }
    return true;
}

bool ZsuaCallsService::HoldCall(const CLString& callId, bool hold)
{
    const char* method = hold ? "HoldCall" : "ResumeCall";
    const int action = hold ? ErrorLogEntry::ACTION_HOLD_CALL : ErrorLogEntry::ACTION_RESUME_CALL;
    int line = -1;
    CallInTheWay inTheWay;
    bool connecting = false;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const ActiveCall* call = activeCalls.Get(callId);
        if (call != nullptr)
        {
            line = call->line;
            CLListIterator<ActiveCall> it(activeCalls.GetValues());
            while (!hold && !inTheWay.found && !connecting)
            {
                const ActiveCall* other = it.Next();
                if (other == nullptr)
                    break;
                if (other->info.GetMediaStatus() == ActiveCallInfo::MEDIA_ACTIVE)
                    inTheWay = {true, other->line, other->info.GetId(), other->info.GetMediaStatus()};
                else if (other->info.GetState() == ActiveCallInfo::STATE_CONNECTING)
                    connecting = true;
            }
        }
    }
    if (line < 0)
    {
        logger.Error(method,
                     CLString::Format(L"Failed to change hold for call with ID '%s' (not found)", W(callId)));
        LogFailure(action, 1);
        return false;
    }
    zsua_error error;
    if (hold)
    {
        if (!impl->LineAllowsHold(line))
            return false;
        error = zsua_hold_call(line);
    }
    else
    {
        if (inTheWay.found)
            return impl->DeferBehindHold(inTheWay.line, inTheWay.id,
                                         std::make_unique<PendingResumeCall>(callId));
        if (connecting)
        {
            LogFailure(action, 12);
            return false;
        }
        error = zsua_resume_call(line);
    }
    if (error != ZSUA_SUCCESS)
    {
        logger.Error(method, CLString::Format(L"Failed to change hold on call with ID '%s' (%s)", W(callId),
                                              ZsuaErrorToStr(error)));
        LogFailure(action, error);
        return false;
    }
    logger.Info(method, CLString::Format(L"Changing hold for call with ID '%s'", W(callId)));
    return true;
}

int ZsuaCallsService::LineOfCall(const CLString& callId) const
{
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    const ActiveCall* call = activeCalls.Get(callId);
    return call != nullptr ? call->line : -1;
}

bool ZsuaCallsService::SetCallUserData(const CLString& callId, void* userData)
{
    const int line = LineOfCall(callId);
    if (line < 0)
    {
        logger.Error(
            userData != nullptr ? "SetCallUserData" : "ClearCallUserData",
            CLString::Format(L"Failed to change user data for call with ID '%s' (not found)", W(callId)));
        return false;
    }
    return impl->SetGuiUserData(line, userData);
}

void* ZsuaCallsService::GetCallUserData(const CLString& callId) const
{
    const int line = LineOfCall(callId);
    if (line < 0)
    {
        logger.Error(
            "GetCallUserData",
            CLString::Format(L"Failed to get user data for call with ID '%s' (not found)", W(callId)));
        return nullptr;
    }
    return impl->GetGuiUserData(line);
}

bool ZsuaCallsService::ExistsCallUsingMedia() const
{
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    return FindCallInTheWay(activeCalls).found;
}

bool ZsuaCallsService::DialDtmf(const CLString& callId, const CLFixedString& digits)
{
    const CLString tones = Text(digits);
    const int line = LineOfCall(callId);
    if (line < 0)
    {
        logger.Error("DialDtmf",
                     CLString::Format(L"Failed to dial DTMF '%s' for call with ID '%s' (not found)", W(tones),
                                      W(callId)));
        LogFailure(ErrorLogEntry::ACTION_SEND_DTMF, 1);
        return false;
    }
    const zsua_error error = zsua_dial(line, W(tones));
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("DialDtmf", CLString::Format(L"Failed to dial DTMF '%s' for call with ID '%s' (%s)",
                                                  W(tones), W(callId), ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_SEND_DTMF, error);
        return false;
    }
    logger.Info("DialDtmf",
                CLString::Format(L"Dialling DTMF '%s' for call with ID '%s'", W(tones), W(callId)));
    return true;
}

bool ZsuaCallsService::DialDtmf(const CLFixedString& digits)
{
    CLString active;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        CLListIterator<ActiveCall> it(activeCalls.GetValues());
        while (const ActiveCall* call = it.Next())
        {
            if (call->info.GetMediaStatus() == ActiveCallInfo::MEDIA_ACTIVE)
            {
                active = call->info.GetId();
                break;
            }
        }
    }
    if (!active.IsEmpty())
    {
        CallsOperations& calls = *this;
        return calls.DialDtmf(active, digits);
    }
    // No call to send them to: the first key sounds on the speaker.
    const CLString tones = Text(digits);
    return !tones.IsEmpty() && zsua_play_keytone(W(tones)[0]) == ZSUA_SUCCESS;
}

bool ZsuaCallsService::ParkCall(const CLString& callId, bool park)
{
    if (!park)
    {
        CallsOperations& calls = *this;
        return calls.AnswerCall(callId, nullptr);
    }
    CLString dialString;
    if (!CreateParkFAC(callId, dialString))
    {
        logger.Error("ParkCall", CLString(L"Failed to park call (could not build FAC)"));
        LogFailure(ErrorLogEntry::ACTION_PARK_CALL, 9);
        return false;
    }
    auto* record = new CallUserData(nullptr);
    record->callId = callId;
    record->tracked = false;
    impl->HandOver(record);
    const zsua_error error = zsua_dial_fac(W(dialString), record);
    if (error != ZSUA_SUCCESS)
    {
        impl->TakeBack(record);
        logger.Error("ParkCall", CLString::Format(L"Failed to park call with ID '%s' using FAC '%s' (%s)",
                                                  W(callId), W(dialString), ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_PARK_CALL, error);
        return false;
    }
    logger.Info("ParkCall",
                CLString::Format(L"Parking call with ID '%s' using FAC '%s'", W(callId), W(dialString)));
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    if (ActiveCall* call = activeCalls.Get(callId))
        call->SetState(ActiveCallInfo::STATE_PARKED);
    return true;
}

bool ZsuaCallsService::TransferCall(const CLString& callId, const CLFixedString& destination)
{
    const CLString number = Text(destination);
    if (number.IsEmpty())
    {
        logger.Error(
            "TransferCall",
            CLString::Format(L"Failed to transfer call with ID '%s' (empty destination)", W(callId)));
        LogFailure(ErrorLogEntry::ACTION_BLIND_TRANSFER, 2);
        return false;
    }
    const bool holdFirst = GetCommunicator()->Configuration()->getBool(
        Properties::CM_PROP_CAPABILITIES_BCT_REQUIRES_HOLD, false, nullptr);
    int line = -1;
    CallInTheWay inTheWay;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        if (const ActiveCall* call = activeCalls.Get(callId))
            line = call->line;
        // Where transfers need a held call, the active call (this one included) is held first.
        if (holdFirst && line >= 0)
            inTheWay = FindCallInTheWay(activeCalls);
    }
    if (line < 0)
    {
        logger.Error("TransferCall",
                     CLString::Format(L"Failed to transfer call with ID '%s' to '%s' (not found)", W(callId),
                                      W(number)));
        LogFailure(ErrorLogEntry::ACTION_BLIND_TRANSFER, 1);
        return false;
    }
    if (inTheWay.found)
    {
        if (inTheWay.media != ActiveCallInfo::MEDIA_ACTIVE)
        {
            LogFailure(ErrorLogEntry::ACTION_BLIND_TRANSFER, 12);
            return false;
        }
        return impl->DeferBehindHold(inTheWay.line, inTheWay.id,
                                     std::make_unique<PendingTransferCall>(callId, number));
    }
    impl->SetLastXferStatus(line, 0);
    // The dial plan rewrites the target; it is not normalised, and a blocking entry does not
    // refuse the transfer.
    CLString target = number;
    if (!ApplyDialPlan(target, nullptr))
        logger.Warning("TransferCall", CLString(L"No dial plan entry applied"));
    const zsua_error error = zsua_unattended_transfer(line, W(target));
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("TransferCall", CLString::Format(L"Failed to transfer call with ID '%s' to '%s' (%s)",
                                                      W(callId), W(number), ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_BLIND_TRANSFER, error);
        return false;
    }
    logger.Info("TransferCall",
                CLString::Format(L"Transfering call with ID '%s' to '%s'", W(callId), W(number)));
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    if (ActiveCall* call = activeCalls.Get(callId))
        call->SetTransferredTo(number);
    return true;
}

bool ZsuaCallsService::TransferCall(const CLString& callId, const CLString& otherCallId)
{
    struct Party
    {
        int line = -1;
        CLString id;
        ActiveCallInfo::MediaStatus media = ActiveCallInfo::MEDIA_NONE;
        long long startSeconds = 0;
        CLString name;
    };
    const auto read = [](const ActiveCall& call)
    {
        Party party;
        party.line = call.line;
        party.id = call.info.GetId();
        party.media = call.info.GetMediaStatus();
        party.startSeconds = call.info.GetStartTime().GetTimeMilliseconds() / 1000;
        party.name = call.info.GetRemoteDisplayName().IsEmpty() ? call.info.GetRemotePeer()
                                                                : call.info.GetRemoteDisplayName();
        return party;
    };
    Party a;
    Party b;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const ActiveCall* first = activeCalls.Get(callId);
        const ActiveCall* second = activeCalls.Get(otherCallId);
        if (first != nullptr && second != nullptr)
        {
            a = read(*first);
            b = read(*second);
        }
    }
    if (a.line < 0)
    {
        logger.Error(
            "TransferCall",
            CLString::Format(L"Failed to transfer call with ID '%s' to call with ID '%s' (not found)",
                             W(callId), W(otherCallId)));
        LogFailure(ErrorLogEntry::ACTION_ASSISTED_TRANSFER, 1);
        return false;
    }
    // The request goes on the dialog of the held call, replacing the other one; with both held,
    // on the older call's.
    const Party* carrier = &b;
    const Party* replaced = &a;
    if (a.media == ActiveCallInfo::MEDIA_HELD)
    {
        const bool aFirst = b.media != ActiveCallInfo::MEDIA_HELD || a.startSeconds < b.startSeconds;
        carrier = aFirst ? &a : &b;
        replaced = aFirst ? &b : &a;
    }
    // Marked above every progress report, so that none of them is shown.
    impl->SetLastXferStatus(carrier->line, 700);
    const zsua_error error = zsua_transfer(carrier->line, replaced->line);
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("TransferCall",
                     CLString::Format(L"Failed to transfer call with ID '%s' to call with ID '%s' (%s)",
                                      W(callId), W(otherCallId), ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_ASSISTED_TRANSFER, error);
        return false;
    }
    logger.Info("TransferCall", CLString::Format(L"Transfering call with ID '%s' to call with ID '%s'",
                                                 W(callId), W(otherCallId)));
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    if (ActiveCall* call = activeCalls.Get(callId))
        call->SetTransferredTo(b.name);
    return true;
}

bool ZsuaCallsService::CanStartConference() const
{
    const int maximum = GetCommunicator()->Configuration()->getInt(
        Properties::CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE, 4, nullptr);
    int calls;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        calls = activeCalls.Count();
    }
    if (calls < 2 || calls >= maximum)
        return false;
    return zsua_can_start_conference() == ZSUA_SUCCESS;
}

bool ZsuaCallsService::StartConference()
{
    const zsua_error error = zsua_start_conference();
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("StartConference",
                     CLString::Format(L"Failed to start conference (%s)", ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_START_CONFERENCE, error);
        return false;
    }
    logger.Info("StartConference", CLString(L"Starting conference"));
    return true;
}

bool ZsuaCallsService::RemoveFromConference(const CLString& callId, void* userData)
{
    const CLString method = CLString::Format(L"RemoveFromConference {'%s'}", W(callId));
    int line = -1;
    CallInTheWay inTheWay;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const ActiveCall* call = activeCalls.Get(callId);
        if (call != nullptr)
        {
            line = call->line;
            if (activeCalls.Count() >= 3 && call->info.GetMediaStatus() == ActiveCallInfo::MEDIA_HELD)
            {
                CLListIterator<ActiveCall> it(activeCalls.GetValues());
                while (const ActiveCall* other = it.Next())
                {
                    if (other->info.GetId() != callId &&
                        other->info.GetState() == ActiveCallInfo::STATE_CONNECTED &&
                        other->info.GetMediaStatus() == ActiveCallInfo::MEDIA_ACTIVE)
                    {
                        inTheWay = {true, other->line, other->info.GetId(), other->info.GetMediaStatus()};
                        break;
                    }
                }
            }
        }
    }
    if (line < 0)
    {
        logger.Error(method, CLString(L"Failed to remove call: not found"));
        LogFailure(ErrorLogEntry::ACTION_REMOVE_FROM_CONFERENCE, 1);
        return false;
    }
    if (inTheWay.found)
        return impl->DeferBehindHold(inTheWay.line, inTheWay.id,
                                     std::make_unique<PendingRemoveFromConference>(callId, userData));
    // The SIP layer hands this record back with the line's next state, which stores it. The
    // call keeps what its dial-plan entry decided.
    auto* record = new CallUserData(userData);
    record->callId = callId;
    impl->InheritLineOptions(line, *record);
    impl->HandOver(record);
    if (zsua_calls_set_user_data(line, record) != ZSUA_SUCCESS)
        impl->TakeBack(record);
    const zsua_error error = zsua_remove_from_conference(line);
    if (error != ZSUA_SUCCESS)
    {
        logger.Error(method, CLString::Format(L"Failed to remove call: %s", ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_REMOVE_FROM_CONFERENCE, error);
        return false;
    }
    logger.Info(method, CLString(L"Removing call..."));
    return true;
}

bool ZsuaCallsService::ChangeQueueDisplayName(const CLInteger& queueId, const CLString& name)
{
    CLString number;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const QueueInfo* queue = queues.Get(queueId);
        if (queue == nullptr)
        {
            logger.Error("ChangeQueueDisplayName",
                         CLString::Format(L"Queue with ID '%d' not found", queueId.Value()));
            return false;
        }
        number = queue->GetQueueNumber();
    }
    SetQueueDisplayNameSetting(number, name);
    RenameQueue(queueId, name);
    return true;
}

void ZsuaCallsService::RenameQueue(const CLInteger& queueId, const CLString& name)
{
    std::unique_ptr<QueueNameChangeEvent> event;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        QueueInfo* queue = queues.Get(queueId);
        if (queue == nullptr)
            return;
        QueueInfoBuilder builder(queue->GetQueueId(), queue->GetName(), queue->GetQueueNumber());
        static_cast<QueueInfo&>(builder) = *queue;
        builder.SetDisplayName(name);
        *queue = builder;
        event = std::make_unique<QueueNameChangeEvent>(*queue);
    }
    GetCommunicator()->Events().SendEvent(*event);
}

namespace
{

const wchar_t* const QueueKeyColumn = L"key";
const wchar_t* const QueueMonitorColumn = L"monitor";
const wchar_t* const QueueNameColumn = L"display_name";

// A stored monitoring wish: true only for the text "true" in any letter case.
bool StoredWish(const CLObject* value)
{
    if (const auto* text = dynamic_cast<const CLString*>(value))
        return text->ToQStringExact().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    bool flag = false;
    if (const auto* boolean = dynamic_cast<const CLBoolean*>(value))
        boolean->GetValue(flag);
    return flag;
}

// The column list of a read.
struct Columns
{
    Columns(std::initializer_list<const wchar_t*> names) { CLStoreRow::AddColumns(list, names); }
    operator const CLList<CLString>&() const { return list; }
    CLList<CLString> list;
};

// Whether the table holds a row for the queue number.
bool QueueRowExists(StorageManager& storage, const CLString& number)
{
    CLObjectHashMap where(4, 0.75f);
    where.Put(CLString(QueueKeyColumn), new CLString(number));
    CLObjectHashMap found(4, 0.75f);
    return storage.Get(StorageManager::TABLE_QUEUES, Columns({QueueKeyColumn}), found, where);
}

} // namespace

bool ZsuaCallsService::GetQueueSettings(CLGenericHashMap<CLString, CLBoolean>& settings) const
{
    StorageManager* storage = GetCommunicator()->Storage();
    CLList<CLObjectHashMap> rows;
    if (storage == nullptr ||
        !storage->GetList(StorageManager::TABLE_QUEUES, Columns({QueueKeyColumn, QueueMonitorColumn}), rows))
        return false;
    for (const CLObjectHashMap* row : rows)
        if (const auto* key = dynamic_cast<const CLString*>(row->Get(CLString(QueueKeyColumn))))
            settings.Put(*key, new CLBoolean(StoredWish(row->Get(CLString(QueueMonitorColumn)))));
    return true;
}

void ZsuaCallsService::SetQueueMonitoringSetting(const CLString& queueNumber, bool monitor)
{
    StorageManager* storage = GetCommunicator()->Storage();
    if (storage == nullptr)
        return;
    const bool exists = QueueRowExists(*storage, queueNumber);
    CLObjectHashMap row(4, 0.75f);
    row.Put(CLString(QueueKeyColumn), new CLString(queueNumber));
    row.Put(CLString(QueueMonitorColumn), new CLString(monitor ? L"true" : L"false"));
    if (exists)
    {
        storage->Update(StorageManager::TABLE_QUEUES, CLString(QueueKeyColumn), row);
        return;
    }
    row.Put(CLString(QueueNameColumn), new CLString());
    storage->Add(StorageManager::TABLE_QUEUES, row);
}

bool ZsuaCallsService::GetQueuesDisplayNames(CLGenericHashMap<CLString, CLString>& names) const
{
    StorageManager* storage = GetCommunicator()->Storage();
    CLList<CLObjectHashMap> rows;
    if (storage == nullptr ||
        !storage->GetList(StorageManager::TABLE_QUEUES, Columns({QueueKeyColumn, QueueNameColumn}), rows))
    {
        logger.Error("GetQueuesDisplayNames", CLString(L"Failed to read queue names from database"));
        return false;
    }
    for (const CLObjectHashMap* row : rows)
    {
        const auto* key = dynamic_cast<const CLString*>(row->Get(CLString(QueueKeyColumn)));
        const auto* name = dynamic_cast<const CLString*>(row->Get(CLString(QueueNameColumn)));
        if (key != nullptr && name != nullptr)
            names.Put(*key, new CLString(*name));
    }
    return true;
}

void ZsuaCallsService::SetQueueDisplayNameSetting(const CLString& queueNumber, const CLString& name)
{
    StorageManager* storage = GetCommunicator()->Storage();
    bool stored = false;
    if (storage != nullptr)
    {
        const bool exists = QueueRowExists(*storage, queueNumber);
        CLObjectHashMap row(4, 0.75f);
        row.Put(CLString(QueueKeyColumn), new CLString(queueNumber));
        row.Put(CLString(QueueNameColumn), new CLString(name));
        if (exists)
        {
            stored = storage->Update(StorageManager::TABLE_QUEUES, CLString(QueueKeyColumn), row);
        }
        else
        {
            row.Put(CLString(QueueMonitorColumn), new CLInteger(0));
            stored = storage->Add(StorageManager::TABLE_QUEUES, row);
        }
    }
    if (!stored)
        logger.Error("SetQueueDisplayNameSetting",
                     CLString::Format(L"Failed to update Queue '%s'", W(queueNumber)));
}

bool ZsuaCallsService::ActivateDND(bool)
{
    return false;
}
