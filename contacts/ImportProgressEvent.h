#pragma once

#include "CLContact.h"
#include "CommunicatorEvent.h"

// The progress of an import job. Payload: 0 the job's instance id, 1 the contacts processed so
// far, 2 the data lines of the file, 3 the contact just made (absent in the start and error
// events), 4 the error code (absent without error).
class ImportProgressEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    ImportProgressEvent(unsigned int instanceId, unsigned long count, unsigned long total);
    // A view over a delivered copy of such an event (listeners receive plain CommunicatorEvents).
    explicit ImportProgressEvent(const CommunicatorEvent& delivered) : CommunicatorEvent(delivered) {}

    void SetContact(const CLContact& contact);
    // An empty contact when there is none.
    CLContact GetContact() const;
    void SetErrorCode(int code);
    // -1 when there is none.
    int GetErrorCode() const;
    unsigned int GetInstanceId() const;
    int GetCount() const;
    int GetTotal() const;
};
