#include "PresenceEvent.h"

#include "CLInteger.h"

namespace
{

const unsigned char eventTypeId[16] = {0x5e, 0x68, 0x55, 0x90, 0xd6, 0x71, 0x11, 0xe1,
                                       0x9b, 0x23, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66};

} // namespace

const CommunicatorEventType PresenceEvent::EventType(eventTypeId);

PresenceEvent::PresenceEvent(State state, const CLString& address) : CommunicatorEvent(EventType)
{
    PutData(0, new CLInteger(state));
    PutData(1, new CLString(address));
}

PresenceEvent::State PresenceEvent::GetState(const CommunicatorEvent& event)
{
    const auto* state = event.GetDataAs<CLInteger>(0);
    return state != nullptr ? static_cast<State>(state->Value()) : STATE_UNKNOWN;
}

CLString PresenceEvent::GetURI(const CommunicatorEvent& event)
{
    const auto* address = event.GetDataAs<CLString>(1);
    return address != nullptr ? CLString(*address) : CLString();
}
