#pragma once

#include "CommunicatorEvent.h"

// The voicemail indicator changed. Payload: 0 the number of messages (CLInteger).
class VoicemailEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    explicit VoicemailEvent(int messages);

    // Reads a delivered copy as well: 0 when absent.
    static int GetMessagesNumber(const CommunicatorEvent& event);
};
