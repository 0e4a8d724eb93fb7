#pragma once

#include "CLString.h"
#include "CommunicatorEvent.h"

// A call the Lync integration asks for. Payload: 0 the number (CLString).
class LyncCallEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    explicit LyncCallEvent(const CLString& number);

    CLString getNumber() const;
    // The same, read from a delivered copy (the bridge hands listeners the base part only).
    static CLString getNumber(const CommunicatorEvent& event);
};
