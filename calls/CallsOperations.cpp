#include "CallsOperations.h"

#include "OcpSession.h"

#include <QSet>

CLStatusCode CallsOperations::SetCallsForwardingSettings(CallsForwardingType, const CallsForwardingSettings&)
{
    return zel::makeCLStatusCode(IsCallsForwardingSupported() ? zel::SC_NOT_IMPLEMENTED
                                                              : zel::SC_NOT_SUPPORTED);
}

CallsForwardingSettings CallsOperations::GetCallsForwardingSettings(CallsForwardingType,
                                                                    CLStatusCode* status) const
{
    if (status != nullptr)
        *status = zel::makeCLStatusCode(IsCallsForwardingSupported() ? zel::SC_NOT_IMPLEMENTED
                                                                     : zel::SC_NOT_SUPPORTED);
    return CallsForwardingSettings();
}

bool CallsOperations::ActivateQueueMonitoring(const CLInteger& queueId, bool on)
{
    CLList<CLInteger> queueIds;
    queueIds.Add(new CLInteger(queueId));
    const bool result = SetQueuesMonitoring(queueIds, on);
    queueIds.Clear();
    return result;
}

bool CallsOperations::SetSessionQueuesMonitoring(ocp::OcpSession* session, const CLList<CLInteger>& queueIds,
                                                 bool on)
{
    if (queueIds.IsEmpty())
        return true;
    QSet<QString> numbers;
    for (const CLInteger* id : queueIds)
    {
        QueueInfo queue;
        if (!GetQueueInfo(*id, queue))
            continue;
        SetQueueMonitoringSetting(queue.GetQueueNumber(), on);
        numbers.insert(queue.GetQueueNumber().ToQStringExact());
    }
    if (numbers.isEmpty())
        return false;
    return session != nullptr && session->monitorQueues(numbers, on) == 0;
}

void CallsOperations::SetQueueMonitoringSetting(const CLString&, bool) {}
