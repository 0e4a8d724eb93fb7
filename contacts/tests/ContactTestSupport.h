#pragma once

#include "ContactEvents.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "ImportProgressEvent.h"
#include "StorageTestEnvironment.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

// Keeps a copy of every contact and import event it hears, from whatever thread sends it.
class ContactEventRecorder : public EventListener
{
public:
    explicit ContactEventRecorder(EventDispatcher& events) : m_events(events)
    {
        for (const CommunicatorEventType* type : types())
            m_events.ConnectEvent(this, *type);
    }
    ~ContactEventRecorder() override
    {
        for (const CommunicatorEventType* type : types())
            m_events.DisconnectEvent(this, *type);
    }
    void OnEvent(const CommunicatorEvent& event) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(event);
    }
    std::vector<CommunicatorEvent> Of(const CommunicatorEventType& type)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<CommunicatorEvent> found;
        for (const CommunicatorEvent& event : m_received)
            if (event.GetType() == type)
                found.push_back(event);
        return found;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received.size();
    }

private:
    static std::vector<const CommunicatorEventType*> types()
    {
        return {&ContactsAddedEvent::EventType, &ContactsDeletedEvent::EventType,
                &ContactsUpdatedEvent::EventType, &ContactListResetEvent::EventType,
                &ImportProgressEvent::EventType};
    }
    EventDispatcher& m_events;
    std::mutex m_lock;
    std::vector<CommunicatorEvent> m_received;
};

// A Communicator in a temporary home whose user database "grace" is open.
class ContactStoreEnvironment
{
public:
    ContactStoreEnvironment()
    {
        const CLStatusCode setup = m_environment.Initialize();
        EXPECT_EQ(setup, CLStatusCode());
        m_environment.SetLogin("grace");
        EXPECT_EQ(m_environment.Storage().Start(), CLStatusCode());
    }
    Communicator& Core() { return m_environment.Core(); }
    std::string UserPath() { return m_environment.UserPath("grace"); }

private:
    StorageTestEnvironment m_environment;
};
