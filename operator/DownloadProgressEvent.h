#pragma once

#include "CommunicatorEvent.h"

// Progress of the update package's download. Payload: 0 the total size, 1 the bytes received so
// far (CLInt64 each).
class DownloadProgressEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    DownloadProgressEvent();

    void SetTotalSize(long long size);
    void SetDownloadedSize(long long size);
    // 0 when absent; each reads a delivered copy as well.
    static long long GetTotalSize(const CommunicatorEvent& event);
    static long long GetDownloadedSize(const CommunicatorEvent& event);
};
