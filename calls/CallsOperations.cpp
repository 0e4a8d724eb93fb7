#include "CallsOperations.h"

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
