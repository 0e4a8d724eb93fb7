/*
 * Packs a state number and a diagnostic value into a general event under a type id of its own, and
 * reads them back from such an event.
 */
#include "CommunicatorStateChangedEvent.h"

namespace
{

const unsigned char eventTypeId[16] = {0x2f, 0x8b, 0x61, 0xd0, 0x4e, 0x37, 0x4a, 0x19,
                                       0x9c, 0x05, 0xe2, 0x7d, 0x18, 0xa6, 0x53, 0xcf};

} // namespace

const CommunicatorEventType CommunicatorStateChangedEvent::EventType(eventTypeId);

CommunicatorStateChangedEvent::CommunicatorStateChangedEvent(int state,
                                                             CommunicatorDiagnosticValue diagnostic)
    : CommunicatorEvent(EventType)
{
    // The static readers below ask for these same positions, 0 and 1, so both sides have to change
    // together.
    PutData(0, new CLInteger(state));
    PutData(1, new CLInteger(diagnostic));
}

int CommunicatorStateChangedEvent::GetState(const CommunicatorEvent& event)
{
    return event.GetInteger(0, 7);
}

CommunicatorDiagnosticValue CommunicatorStateChangedEvent::GetDiagnosticValue(const CommunicatorEvent& event)
{
    return event.GetInteger(1, -1);
}
