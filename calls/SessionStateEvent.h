#pragma once

#include "CLStatusCode.h"
#include "CommunicatorEvent.h"

// A change of the SIP registration state. Payload: 0 the new state, 1 the previous state (both
// CLInteger, values of SessionManager::State), 2 the CLStatusCode of the change.
class SessionStateEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    SessionStateEvent(int state, int previousState, const CLStatusCode& status);

    // 0 when missing.
    int GetState() const { return GetState(*this); }
    static int GetState(const CommunicatorEvent& event);
    // 0 when missing.
    int GetPreviousState() const { return GetPreviousState(*this); }
    static int GetPreviousState(const CommunicatorEvent& event);
    // SC_BUG when missing.
    CLStatusCode GetStatusCode() const { return GetStatusCode(*this); }
    static CLStatusCode GetStatusCode(const CommunicatorEvent& event);
};
