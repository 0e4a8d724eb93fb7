#include "VoicemailEvent.h"

#include "CLInteger.h"

namespace
{

const unsigned char eventTypeId[16] = {0x75, 0x8f, 0xe4, 0xa0, 0x0b, 0x3a, 0x11, 0xe3,
                                       0x8f, 0xfd, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66};

} // namespace

const CommunicatorEventType VoicemailEvent::EventType(eventTypeId);

VoicemailEvent::VoicemailEvent(int messages) : CommunicatorEvent(EventType)
{
    PutData(0, new CLInteger(messages));
}

int VoicemailEvent::GetMessagesNumber(const CommunicatorEvent& event)
{
    const auto* messages = event.GetDataAs<CLInteger>(0);
    return messages != nullptr ? messages->Value() : 0;
}
