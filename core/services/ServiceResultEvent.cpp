#include "ServiceResultEvent.h"

#include "CommunicatorService.h"

namespace
{

const unsigned char eventTypeId[16] = {0x5c, 0x1e, 0x7a, 0x42, 0x93, 0x0d, 0x4b, 0x6f,
                                       0xa1, 0x2c, 0x8e, 0x51, 0x37, 0xd4, 0x09, 0xb8};

enum Key
{
    KEY_SERVICE_ID = 0,
    KEY_RESULT = 1,
    KEY_ASYNC = 2,
    KEY_DIAGNOSTIC = 3,
};

} // namespace

const CommunicatorEventType ServiceResultEvent::EventType(eventTypeId);

ServiceResultEvent::ServiceResultEvent(const CLInteger& serviceId, const CLStatusCode& result,
                                       bool asyncResult)
    : CommunicatorEvent(EventType)
{
    PutData(KEY_SERVICE_ID, new CLInteger(serviceId));
    PutData(KEY_RESULT, new EventDataWrapper<CLStatusCode>(result));
    PutData(KEY_ASYNC, new EventDataWrapper<bool>(asyncResult));
}

ServiceResultEvent::ServiceResultEvent(const CommunicatorService* service, const CLStatusCode& result)
    : CommunicatorEvent(EventType)
{
    if (service == nullptr)
        return;
    PutData(KEY_SERVICE_ID, new CLInteger(service->GetId()));
    PutData(KEY_RESULT, new EventDataWrapper<CLStatusCode>(result));
    PutData(KEY_DIAGNOSTIC, new CLInteger(service->GetDiagnostic()));
}

CLInteger ServiceResultEvent::GetServiceID() const
{
    return GetServiceID(*this);
}

CLStatusCode ServiceResultEvent::GetServiceResult() const
{
    return GetServiceResult(*this);
}

int ServiceResultEvent::GetDiagnosticValue() const
{
    return GetDiagnosticValue(*this);
}

bool ServiceResultEvent::isAsyncResult() const
{
    return isAsyncResult(*this);
}

CLInteger ServiceResultEvent::GetServiceID(const CommunicatorEvent& event)
{
    return CLInteger(event.GetInteger(KEY_SERVICE_ID, -1));
}

CLStatusCode ServiceResultEvent::GetServiceResult(const CommunicatorEvent& event)
{
    static const CLStatusCode missing = zel::makeCLStatusCode(zel::SC_BUG);
    return event.GetWrapped<CLStatusCode>(KEY_RESULT, missing);
}

int ServiceResultEvent::GetDiagnosticValue(const CommunicatorEvent& event)
{
    return event.GetInteger(KEY_DIAGNOSTIC, 0);
}

bool ServiceResultEvent::isAsyncResult(const CommunicatorEvent& event)
{
    return event.GetWrapped<bool>(KEY_ASYNC, true);
}
