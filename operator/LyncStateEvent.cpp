#include "LyncStateEvent.h"

#include "CLBoolean.h"

namespace
{

const unsigned char eventTypeId[16] = {0x5e, 0x02, 0xb7, 0x4c, 0x91, 0x3a, 0x46, 0xd8,
                                       0x8f, 0x6b, 0x20, 0xe4, 0x7a, 0xc9, 0x13, 0x55};

bool Flag(const CommunicatorEvent& event, int key)
{
    const auto* flag = event.GetDataAs<CLBoolean>(key);
    return flag != nullptr && static_cast<bool>(*flag);
}

} // namespace

const CommunicatorEventType LyncStateEvent::EventType(eventTypeId);

LyncStateEvent::LyncStateEvent(bool ready) : CommunicatorEvent(EventType)
{
    PutData(0, new CLBoolean(ready));
}

bool LyncStateEvent::isLyncReady() const
{
    return Flag(*this, 0);
}

bool LyncStateEvent::isLyncReady(const CommunicatorEvent& event)
{
    return Flag(event, 0);
}

bool LyncStateEvent::isFatal() const
{
    return Flag(*this, 1);
}

bool LyncStateEvent::isFatal(const CommunicatorEvent& event)
{
    return Flag(event, 1);
}

void LyncStateEvent::SetFatal(bool fatal)
{
    PutData(1, new CLBoolean(fatal));
}
