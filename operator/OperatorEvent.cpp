#include "OperatorEvent.h"

namespace
{

const unsigned char eventTypeId[16] = {0x7c, 0x41, 0x0e, 0x93, 0x2b, 0xd5, 0x4f, 0x68,
                                       0xa1, 0x3e, 0x59, 0xc0, 0x84, 0x17, 0xf2, 0x6d};

} // namespace

const CommunicatorEventType OperatorEvent::EventType(eventTypeId);

OperatorEvent::OperatorEvent(Event event) : CommunicatorEvent(EventType)
{
    PutData(0, new CLInteger(event));
}

OperatorEvent::Event OperatorEvent::GetEvent(const CommunicatorEvent& event)
{
    return static_cast<Event>(event.GetInteger(0, OPERATOR_SET));
}
