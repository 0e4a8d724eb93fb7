#pragma once

class CommunicatorEvent;

// The receiver of events. A listener subscribes per event type through the EventDispatcher,
// with OnEvent or with another member function of the same signature.
class EventListener
{
public:
    virtual void OnEvent(const CommunicatorEvent& event);
    virtual ~EventListener();
};

// A listener's handler as the dispatcher stores it; a member of a derived class is converted with
// static_cast<EventHandler>(&Derived::Handler).
using EventHandler = void (EventListener::*)(const CommunicatorEvent&);
