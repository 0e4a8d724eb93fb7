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
    // The same, read from a delivered copy (the bridge hands listeners the base part only).
    static bool isLyncReady(const CommunicatorEvent& event);
    static bool isFatal(const CommunicatorEvent& event);
    void SetFatal(bool fatal);
};
