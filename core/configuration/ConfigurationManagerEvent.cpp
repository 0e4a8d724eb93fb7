#include "ConfigurationManagerEvent.h"

#include "CLBoolean.h"

#include <new>

namespace
{
const unsigned char eventTypeId[16] = {0x8e, 0x3b, 0x61, 0xd2, 0x4f, 0x17, 0x4a, 0x9c,
                                       0xb5, 0x70, 0x2d, 0xe8, 0x13, 0x96, 0xc4, 0x5a};

enum Key
{
    KEY_EVENT = 0,
    KEY_PROPERTY_ID = 1,
    KEY_HAD_OLD_VALUE = 2,
    KEY_OLD_VALUE = 3,
    KEY_NEW_VALUE = 4,
};
} // namespace

const CommunicatorEventType ConfigurationManagerEvent::EventType(eventTypeId);

ConfigurationManagerEvent::ConfigurationManagerEvent(Event event, int propertyId)
    : CommunicatorEvent(EventType)
{
    PutData(KEY_EVENT, new CLInteger(event));
    PutData(KEY_PROPERTY_ID, new CLInteger(propertyId));
}

ConfigurationManagerEvent::ConfigurationManagerEvent(Event event, int propertyId, const UpdateRecord& record)
    : ConfigurationManagerEvent(event, propertyId)
{
    PutData(KEY_HAD_OLD_VALUE, new CLBoolean(record.hadOldValue));
    PutData(KEY_OLD_VALUE, new CLString(record.oldValue));
    PutData(KEY_NEW_VALUE, new CLString(record.newValue));
}

int ConfigurationManagerEvent::GetEvent(const CommunicatorEvent& event)
{
    return event.GetInteger(KEY_EVENT, -1);
}

int ConfigurationManagerEvent::GetPropertyId(const CommunicatorEvent& event)
{
    return event.GetInteger(KEY_PROPERTY_ID, -1);
}

ConfigurationManagerEvent::UpdateRecord*
ConfigurationManagerEvent::GetUpdateRecord(const CommunicatorEvent& event)
{
    const auto* hadOldValue = event.GetDataAs<CLBoolean>(KEY_HAD_OLD_VALUE);
    const auto* oldValue = event.GetDataAs<CLString>(KEY_OLD_VALUE);
    const auto* newValue = event.GetDataAs<CLString>(KEY_NEW_VALUE);
    if (hadOldValue == nullptr || oldValue == nullptr || newValue == nullptr)
        return nullptr;
    auto* record = new (std::nothrow) UpdateRecord;
    if (record == nullptr)
        return nullptr;
    hadOldValue->GetValue(record->hadOldValue);
    record->oldValue = *oldValue;
    record->newValue = *newValue;
    return record;
}
