#include "DownloadProgressEvent.h"

#include "CLInt64.h"

namespace
{
const unsigned char eventTypeId[16] = {0x72, 0x4c, 0x0e, 0xd0, 0x81, 0x1f, 0x11, 0xde,
                                       0x8a, 0x39, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66};

long long SizeAt(const CommunicatorEvent& event, int key)
{
    long long value = 0;
    if (const auto* size = event.GetDataAs<CLInt64>(key))
        size->GetValue(value);
    return value;
}
} // namespace

const CommunicatorEventType DownloadProgressEvent::EventType(eventTypeId);

DownloadProgressEvent::DownloadProgressEvent() : CommunicatorEvent(EventType) {}

void DownloadProgressEvent::SetTotalSize(long long size)
{
    PutData(0, new CLInt64(size));
}

void DownloadProgressEvent::SetDownloadedSize(long long size)
{
    PutData(1, new CLInt64(size));
}

long long DownloadProgressEvent::GetTotalSize(const CommunicatorEvent& event)
{
    return SizeAt(event, 0);
}

long long DownloadProgressEvent::GetDownloadedSize(const CommunicatorEvent& event)
{
    return SizeAt(event, 1);
}
