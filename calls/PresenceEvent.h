#pragma once

#include "CLString.h"
#include "CommunicatorEvent.h"

// A watched colleague's presence changed. Payload: 0 the state (CLInteger), 1 the address as the
// watcher gave it (CLString).
class PresenceEvent : public CommunicatorEvent
{
public:
    enum State : int
    {
        STATE_NOT_FOUND = 0,
        STATE_UNKNOWN = 1,
        STATE_NO_CALL = 2,
        STATE_CALL_SETUP = 3,
        STATE_IN_CALL = 4,
    };

    static const CommunicatorEventType EventType;

    PresenceEvent(State state, const CLString& address);

    // Read a delivered copy as well: 1 (unknown) and an empty text when absent.
    static State GetState(const CommunicatorEvent& event);
    static CLString GetURI(const CommunicatorEvent& event);
};
