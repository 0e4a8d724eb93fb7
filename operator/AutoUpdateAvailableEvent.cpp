#include "AutoUpdateAvailableEvent.h"

#include "CLBoolean.h"

namespace
{

const unsigned char eventTypeId[16] = {0xe4, 0x26, 0x54, 0x00, 0x80, 0x36, 0x11, 0xde,
                                       0x8a, 0x39, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66};

CLString TextAt(const CommunicatorEvent& event, int key)
{
    const auto* text = event.GetDataAs<CLString>(key);
    return text != nullptr ? *text : CLString();
}

} // namespace

const CommunicatorEventType AutoUpdateAvailableEvent::EventType(eventTypeId);

AutoUpdateAvailableEvent::AutoUpdateAvailableEvent() : CommunicatorEvent(EventType) {}

void AutoUpdateAvailableEvent::SetMandatory(bool mandatory)
{
    PutData(0, new CLBoolean(mandatory));
}

void AutoUpdateAvailableEvent::SetVersion(const CLString& version)
{
    PutData(1, new CLString(version));
}

void AutoUpdateAvailableEvent::SetDescription(const CLString& description)
{
    PutData(2, new CLString(description));
}

bool AutoUpdateAvailableEvent::GetMandatory(const CommunicatorEvent& event)
{
    const auto* mandatory = event.GetDataAs<CLBoolean>(0);
    return mandatory != nullptr && static_cast<bool>(*mandatory);
}

CLString AutoUpdateAvailableEvent::GetVersion(const CommunicatorEvent& event)
{
    return TextAt(event, 1);
}

CLString AutoUpdateAvailableEvent::GetDescription(const CommunicatorEvent& event)
{
    return TextAt(event, 2);
}
