#pragma once

#include "CLInt64.h"
#include "CLInteger.h"
#include "CommunicatorEvent.h"

// The base of the events about one history entry. Payload: 1 the entry id, the row's 64-bit id
// (CLInt64).
class HistoryEvent : public CommunicatorEvent
{
public:
    explicit HistoryEvent(const CommunicatorEventType& type) : CommunicatorEvent(type) {}

    // Puts a copy of the id into the payload, which every copy of the event shares.
    void SetHistoryId(const CLInt64& id) const;
    // 0 when absent.
    CLInt64 GetHistoryId() const { return GetHistoryId(*this); }
    // The same reader over any copy of such an event (the GUI thread receives plain copies).
    static CLInt64 GetHistoryId(const CommunicatorEvent& event);
};

// An entry was stored and can be read by its id.
class AddHistoryEvent : public HistoryEvent
{
public:
    static const CommunicatorEventType EventType;
    AddHistoryEvent() : HistoryEvent(EventType) {}
};

// One entry was removed.
class DeleteHistoryEvent : public HistoryEvent
{
public:
    static const CommunicatorEventType EventType;
    DeleteHistoryEvent() : HistoryEvent(EventType) {}
};

// A stored field of an entry changed: read flag, destination status, SMS delivery data or text.
class UpdateHistoryEvent : public HistoryEvent
{
public:
    static const CommunicatorEventType EventType;
    UpdateHistoryEvent() : HistoryEvent(EventType) {}
};

// A group of entries was removed, or the retention settings changed: listeners reload the whole
// history. Payload: 0 the mask of the group (CLInteger), 255 for the whole history.
class DeleteHistoryGroupEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    explicit DeleteHistoryGroupEvent(CLInteger filter);

    // 0 when absent.
    int GetFilter() const { return GetFilter(*this); }
    static int GetFilter(const CommunicatorEvent& event);
};
