#pragma once

#include "CommunicatorEvent.h"
#include "ErrorLogEntry.h"

// The base of the error log's events. Payload: 0 the success flag (CLBoolean).
class ErrorLogEvent : public CommunicatorEvent
{
public:
    // False when absent.
    bool IsSuccess() const { return IsSuccess(*this); }
    void SetSuccess(bool success);
    // The same reader over any copy of such an event (the GUI thread receives plain copies).
    static bool IsSuccess(const CommunicatorEvent& event);

protected:
    explicit ErrorLogEvent(const CommunicatorEventType& type) : CommunicatorEvent(type) {}
};

// A new entry of the error log; success: the row was stored. Payload: 1 a copy of the entry.
class AddErrorLogEntryEvent : public ErrorLogEvent
{
public:
    static const CommunicatorEventType EventType;

    explicit AddErrorLogEntryEvent(const ErrorLogEntry& entry);

    // A copy of the entry, or a default entry when absent.
    ErrorLogEntry GetErrorEntry() const { return GetErrorEntry(*this); }
    // The same reader over any copy of such an event.
    static ErrorLogEntry GetErrorEntry(const CommunicatorEvent& event);
};

// The entries were marked read; success: the change was stored.
class UpdateErrorLogEntriesEvent : public ErrorLogEvent
{
public:
    static const CommunicatorEventType EventType;

    UpdateErrorLogEntriesEvent();
};
