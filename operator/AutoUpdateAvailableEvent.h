#pragma once

#include "CLString.h"
#include "CommunicatorEvent.h"

// An update of the application is offered. Payload: 0 mandatory (CLBoolean), 1 version
// (CLString), 2 description (CLString).
class AutoUpdateAvailableEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    AutoUpdateAvailableEvent();

    void SetMandatory(bool mandatory);
    void SetVersion(const CLString& version);
    void SetDescription(const CLString& description);

    // Each reads a delivered copy as well: false or empty when absent.
    static bool GetMandatory(const CommunicatorEvent& event);
    static CLString GetVersion(const CommunicatorEvent& event);
    static CLString GetDescription(const CommunicatorEvent& event);
};
