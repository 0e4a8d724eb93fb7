#pragma once

#include "CommunicatorEvent.h"

// The update package's download has ended. Payload: 0 the result (CLBoolean), true when the
// package is complete.
class UpdateDownloaderEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    explicit UpdateDownloaderEvent(bool result);

    // False when absent; reads a delivered copy as well.
    static bool GetResult(const CommunicatorEvent& event);
};
