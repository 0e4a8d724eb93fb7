#pragma once

#include "CLString.h"
#include "CommunicatorEvent.h"

// Announces a changed or removed configuration property. Payload: 0 the kind (CLInteger, an
// Event), 1 the property id (CLInteger); updates only: 2 whether the property had a value
// (CLBoolean), 3 the previous value (CLString, empty when there was none), 4 the new value.
class ConfigurationManagerEvent : public CommunicatorEvent
{
public:
    enum Event
    {
        PROPERTY_UPDATED = 0,
        PROPERTY_REMOVED = 1,
    };

    struct UpdateRecord
    {
        bool hadOldValue = false;
        CLString oldValue;
        CLString newValue;
    };

    static const CommunicatorEventType EventType;

    ConfigurationManagerEvent(Event event, int propertyId, const UpdateRecord& record);
    ConfigurationManagerEvent(Event event, int propertyId);

    // -1 when missing.
    int GetEvent() const { return GetEvent(*this); }
    int GetPropertyId() const { return GetPropertyId(*this); }
    // A new record that the caller owns and deletes; null when any of keys 2 to 4 is missing (so
    // for every removal).
    UpdateRecord* GetUpdateRecord() const { return GetUpdateRecord(*this); }

    // Readers over any copy of such an event (the GUI thread receives plain CommunicatorEvents).
    static int GetEvent(const CommunicatorEvent& event);
    static int GetPropertyId(const CommunicatorEvent& event);
    static UpdateRecord* GetUpdateRecord(const CommunicatorEvent& event);
};
