#pragma once

#include "CommunicatorEvent.h"

// The Lync integration's state. Payload: 0 "ready", 1 "fatal" once SetFatal was called (CLBoolean
// each).
class LyncStateEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    explicit LyncStateEvent(bool ready);

    bool isLyncReady() const;
    // False until SetFatal.
    bool isFatal() const;
    void SetFatal(bool fatal);
};
