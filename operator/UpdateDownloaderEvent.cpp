#include "UpdateDownloaderEvent.h"

#include "CLBoolean.h"

namespace
{
const unsigned char eventTypeId[16] = {0x68, 0x93, 0xb9, 0x50, 0x80, 0xf8, 0x11, 0xde,
                                       0x8a, 0x39, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66};
} // namespace

const CommunicatorEventType UpdateDownloaderEvent::EventType(eventTypeId);

UpdateDownloaderEvent::UpdateDownloaderEvent(bool result) : CommunicatorEvent(EventType)
{
    PutData(0, new CLBoolean(result));
}

bool UpdateDownloaderEvent::GetResult(const CommunicatorEvent& event)
{
    const auto* result = event.GetDataAs<CLBoolean>(0);
    return result != nullptr && static_cast<bool>(*result);
}
