#include "ImportProgressEvent.h"

namespace
{

enum Key
{
    KEY_INSTANCE_ID = 0,
    KEY_COUNT = 1,
    KEY_TOTAL = 2,
    KEY_CONTACT = 3,
    KEY_ERROR = 4,
};

const unsigned char eventTypeId[16] = {0x19, 0x6b, 0xe8, 0x5c, 0x71, 0xd4, 0x46, 0x0e,
                                       0x84, 0xf5, 0x6f, 0x92, 0x6d, 0xb5, 0x5d, 0xd7};

} // namespace

const CommunicatorEventType ImportProgressEvent::EventType(eventTypeId);

ImportProgressEvent::ImportProgressEvent(unsigned int instanceId, unsigned long count, unsigned long total)
    : CommunicatorEvent(EventType)
{
    PutData(KEY_INSTANCE_ID, new CLInteger(static_cast<int>(instanceId)));
    PutData(KEY_COUNT, new CLInteger(static_cast<int>(count)));
    PutData(KEY_TOTAL, new CLInteger(static_cast<int>(total)));
}

void ImportProgressEvent::SetContact(const CLContact& contact)
{
    PutData(KEY_CONTACT, new EventDataWrapper<CLContact>(contact));
}

CLContact ImportProgressEvent::GetContact() const
{
    return GetWrapped<CLContact>(KEY_CONTACT, CLContact());
}

void ImportProgressEvent::SetErrorCode(int code)
{
    PutData(KEY_ERROR, new CLInteger(code));
}

int ImportProgressEvent::GetErrorCode() const
{
    return GetInteger(KEY_ERROR, -1);
}

unsigned int ImportProgressEvent::GetInstanceId() const
{
    return static_cast<unsigned int>(GetInteger(KEY_INSTANCE_ID, 0));
}

int ImportProgressEvent::GetCount() const
{
    return GetInteger(KEY_COUNT, 0);
}

int ImportProgressEvent::GetTotal() const
{
    return GetInteger(KEY_TOTAL, 0);
}
