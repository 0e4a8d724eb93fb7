#pragma once

#include "CommunicatorEvent.h"

// Announces a current operating company. Payload: 0 the Event (CLInteger).
class OperatorEvent : public CommunicatorEvent
{
public:
    enum Event
    {
        // An operator became current where none was.
        OPERATOR_SET = 0,
        // The current operator changed.
        OPERATOR_CHANGED = 1,
    };

    static const CommunicatorEventType EventType;

    explicit OperatorEvent(Event event);

    Event GetEvent() const { return GetEvent(*this); }
    // Over any copy of such an event; OPERATOR_SET when missing.
    static Event GetEvent(const CommunicatorEvent& event);
};
