#pragma once

#include "EventListener.h"

class CommunicatorEvent;
class CommunicatorEventType;
class EventDispatcherImpl;

// The process-wide event bus. Producers on any thread hand it events with SendEvent; listeners
// subscribe per type and are called in subscription order by DispatchEvent. Once the application
// has installed its GUI-thread bridge as the main listener, every event sent is carried to the
// GUI thread and dispatched there.
//
// Any thread may subscribe, unsubscribe, send and dispatch: the subscriptions are guarded by the
// dispatcher's own lock, which is never held while a handler runs. A dispatch calls the
// subscribers that were subscribed when it began; one unsubscribed meanwhile is skipped, one
// subscribed meanwhile first hears the next event.
class EventDispatcher
{
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Subscribes the listener's member function to the type; the same pair subscribed twice is
    // called twice per event.
    void ConnectEvent(EventListener* listener, const CommunicatorEventType& type, EventHandler handler);
    // Subscribes the listener's OnEvent (called virtually).
    void ConnectEvent(EventListener* listener, const CommunicatorEventType& type);
    // Removes the listener's first subscription to the type; nothing when there is none.
    void DisconnectEvent(EventListener* listener, const CommunicatorEventType& type);

    // Any thread. With a main listener set, hands the event to its OnEvent and returns; otherwise
    // dispatches it at once on the calling thread.
    void SendEvent(const CommunicatorEvent& event);
    // Calls the type's subscribers, in subscription order, on the calling thread.
    void DispatchEvent(const CommunicatorEvent& event);
    // Sets the main listener, or clears it with null. When it returns, no thread is inside the
    // previous main listener's OnEvent any more, so its owner may delete it.
    void SetMainListener(EventListener* listener);

    // Diagnostic output to standard output: one line per type with subscriptions.
    void dumpActiveListeners() const;

private:
    EventDispatcherImpl* m_impl;
};
