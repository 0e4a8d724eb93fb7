#include "KvptCallsService.h"

#include "ErrorLogEntry.h"
#include "LoggerFacade.h"

#include <QString>

namespace
{

LoggerFacade logger(L"KvptCallsService");

QString Q(const CLFixedString& text)
{
    return text.HoldsUtf8Bytes() ? text.ToQStringFromUtf8() : text.ToQString();
}

CLString Text(const QString& text)
{
    return CLString(text.toStdWString().c_str());
}

} // namespace

KvptCallsService::KvptCallsService(ServiceManager* manager) : ZsuaCallsService(manager) {}

bool KvptCallsService::CreatePickupFAC(const CLString& callId, CLString& dialString)
{
    if (pickupFormat.IsEmpty())
        return false;
    IncomingCallInfo::Type type;
    CLString pattern;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const IncomingCall* call = incomingCalls.Get(callId);
        if (call == nullptr)
        {
            logger.Error("CreatePickupFAC",
                         CLString::Format(L"Call with ID '%s' not found", callId.ToUnicode()));
            LogFailure(ErrorLogEntry::ACTION_ANSWER_CALL, 1);
            return false;
        }
        type = call->info.GetType();
        pattern = call->pickupFAC;
    }
    if (type == IncomingCallInfo::TYPE_PARKED || type == IncomingCallInfo::TYPE_PARKED_KIND_10)
    {
        const CLString& code =
            type == IncomingCallInfo::TYPE_PARKED ? parkPickupCodeType2 : parkPickupCodeType3;
        dialString = Text(Q(pattern).replace(QStringLiteral("%s"), Q(code)));
    }
    else
    {
        dialString = Text(Q(pickupFormat).replace(QStringLiteral("%s"), Q(callId)));
    }
    return !dialString.IsEmpty();
}

bool KvptCallsService::CreateParkFAC(const CLString&, CLString& dialString)
{
    if (parkCode.IsEmpty())
        return false;
    dialString = parkCode;
    return true;
}

bool KvptCallsService::EnableQueuesManagement(const CLString&, const CLString&)
{
    return true;
}

bool KvptCallsService::ChangeQueuesManagementPassword(const CLString&)
{
    return false;
}

bool KvptCallsService::DisableQueuesManagement()
{
    return false;
}

bool KvptCallsService::IsQueuesManagementEnabled() const
{
    return true;
}

// This form fills no queues, so a single id is never found.
bool KvptCallsService::SetQueuesMonitoring(const CLList<CLInteger>& queueIds, bool on)
{
    if (queueIds.Count() != 1)
    {
        logger.Error("SetQueuesMonitoring", CLString(L"Invalid number of queues"));
        return false;
    }
    const CLInteger& queueId = *queueIds.Get(0);
    bool found;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        found = queues.Get(queueId) != nullptr;
    }
    if (!found)
    {
        logger.Error(on ? "ActivateQueueMonitoring" : "DeactivateQueueMonitoring",
                     CLString::Format(L"Failed to change monitoring for Queue with ID '%d' (not found)",
                                      queueId.Value()));
        LogFailure(on ? ErrorLogEntry::ACTION_ACTIVATE_QUEUE_MONITORING
                      : ErrorLogEntry::ACTION_DEACTIVATE_QUEUE_MONITORING,
                   1);
    }
    return false;
}
