#pragma once

#include "CommunicatorDiagnosticValue.h"
#include "CommunicatorEvent.h"

// Announces a state of the Communicator. Payload: 0 the state, 1 the diagnostic value (CLInteger
// each).
class CommunicatorStateChangedEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    CommunicatorStateChangedEvent(int state, CommunicatorDiagnosticValue diagnostic);

    // 7 when missing.
    int GetState() const { return GetState(*this); }
    // -1 when missing.
    CommunicatorDiagnosticValue GetDiagnosticValue() const { return GetDiagnosticValue(*this); }

    // Readers over any copy of such an event.
    static int GetState(const CommunicatorEvent& event);
    static CommunicatorDiagnosticValue GetDiagnosticValue(const CommunicatorEvent& event);
};
