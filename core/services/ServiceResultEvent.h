#pragma once

#include "CLStatusCode.h"
#include "CommunicatorEvent.h"

class CommunicatorService;

// Reports the result of a service's start or stop that did not finish at once. Payload: 0 the
// service id (CLInteger), 1 the result, 2 the asynchronous flag, 3 the service's own diagnostic
// int (CLInteger).
class ServiceResultEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    ServiceResultEvent(const CLInteger& serviceId, const CLStatusCode& result, bool asyncResult);
    // The service's id, the result and its diagnostic int; no flag, so the event counts as
    // asynchronous. A null service gives an empty payload.
    ServiceResultEvent(const CommunicatorService* service, const CLStatusCode& result);

    // -1 when missing.
    CLInteger GetServiceID() const;
    // SC_BUG when missing.
    CLStatusCode GetServiceResult() const;
    // 0 when missing.
    int GetDiagnosticValue() const;
    // True when missing.
    bool isAsyncResult() const;

    // Readers over any copy of such an event (the GUI thread receives plain CommunicatorEvents).
    static CLInteger GetServiceID(const CommunicatorEvent& event);
    static CLStatusCode GetServiceResult(const CommunicatorEvent& event);
    static int GetDiagnosticValue(const CommunicatorEvent& event);
    static bool isAsyncResult(const CommunicatorEvent& event);
};
