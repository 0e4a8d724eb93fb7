#pragma once

#include "CommunicatorEvent.h"
#include "EventListener.h"

#include <QEvent>
#include <QObject>

class EventDispatcher;

// The Qt event that carries one core event to the GUI thread; it owns the copy.
class QtCommunicatorEvent : public QEvent
{
public:
    explicit QtCommunicatorEvent(CommunicatorEvent* event);
    ~QtCommunicatorEvent() override;

    // The Qt event type, registered once.
    static QEvent::Type Type();
    const CommunicatorEvent& GetEvent() const { return *m_event; }

private:
    CommunicatorEvent* m_event;
};

// The bridge from the core's event bus to the GUI thread: installed as the dispatcher's main
// listener, it posts every event sent on any thread to itself and dispatches it on the thread it
// lives on (the GUI thread). Its owner clears the main listener before deleting it.
class QtCommunicatorEventListener : public QObject, public EventListener
{
public:
    explicit QtCommunicatorEventListener(EventDispatcher& dispatcher, QObject* parent = nullptr);

    // Any thread: copies the event (sharing its data) and posts it; returns at once.
    void OnEvent(const CommunicatorEvent& event) override;

protected:
    bool event(QEvent* event) override;

private:
    EventDispatcher& m_dispatcher;
};
