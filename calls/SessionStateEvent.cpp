#include "SessionStateEvent.h"

namespace
{

const unsigned char eventTypeId[16] = {0xdb, 0xdb, 0x59, 0xa2, 0x08, 0xf3, 0x42, 0x3d,
                                       0x8b, 0xd0, 0x57, 0x26, 0x99, 0x99, 0x66, 0x0d};

} // namespace

const CommunicatorEventType SessionStateEvent::EventType(eventTypeId);

SessionStateEvent::SessionStateEvent(int state, int previousState, const CLStatusCode& status)
    : CommunicatorEvent(EventType)
{
    PutData(0, new CLInteger(state));
    PutData(1, new CLInteger(previousState));
    PutData(2, new EventDataWrapper<CLStatusCode>(status));
}

int SessionStateEvent::GetState(const CommunicatorEvent& event)
{
    return event.GetInteger(0, 0);
}

int SessionStateEvent::GetPreviousState(const CommunicatorEvent& event)
{
    return event.GetInteger(1, 0);
}

CLStatusCode SessionStateEvent::GetStatusCode(const CommunicatorEvent& event)
{
    return event.GetWrapped<CLStatusCode>(2, zel::makeCLStatusCode(zel::SC_BUG));
}
