#include "LyncCallEvent.h"

namespace
{

const unsigned char eventTypeId[16] = {0xa3, 0x9d, 0x14, 0x6f, 0xe2, 0x58, 0x4b, 0x07,
                                       0xb6, 0xc1, 0x3f, 0x82, 0x0d, 0x74, 0xe9, 0x2a};

} // namespace

const CommunicatorEventType LyncCallEvent::EventType(eventTypeId);

LyncCallEvent::LyncCallEvent(const CLString& number) : CommunicatorEvent(EventType)
{
    PutData(0, new CLString(number));
}

CLString LyncCallEvent::getNumber() const
{
    return getNumber(*this);
}

CLString LyncCallEvent::getNumber(const CommunicatorEvent& event)
{
    const auto* number = event.GetDataAs<CLString>(0);
    return number != nullptr ? *number : CLString();
}
