#include "EventDispatcher.h"

#include "CLGenericHashMap.h"
#include "CommunicatorEvent.h"
#include "CommunicatorEventType.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace
{

// One subscription. The active flag is cleared when it is unsubscribed, so that a dispatch that
// took it into its snapshot before skips it.
struct EventEntry
{
    EventEntry(EventListener* l, EventHandler h) : listener(l), handler(h) {}

    EventListener* listener;
    EventHandler handler;
    std::atomic<bool> active{true};
};

// The subscriptions of one type, in subscription order.
struct SubscriberList
{
    std::vector<std::shared_ptr<EventEntry>> entries;
};

} // namespace

class EventDispatcherImpl
{
public:
    ~EventDispatcherImpl() { m_subscriptions.Clear(); }

    // Any thread; takes m_lock.
    void Connect(EventListener* listener, const CommunicatorEventType& type, EventHandler handler)
    {
        auto entry = std::make_shared<EventEntry>(listener, handler);
        std::lock_guard<std::mutex> lock(m_lock);
        SubscriberList* list = m_subscriptions.Get(type);
        if (list == nullptr)
        {
            list = new SubscriberList;
            m_subscriptions.Put(type, list);
        }
        list->entries.push_back(std::move(entry));
    }

    // Any thread; takes m_lock.
    void Disconnect(EventListener* listener, const CommunicatorEventType& type)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        SubscriberList* list = m_subscriptions.Get(type);
        if (list == nullptr)
            return;
        for (auto it = list->entries.begin(); it != list->entries.end(); ++it)
        {
            if ((*it)->listener == listener)
            {
                (*it)->active = false;
                list->entries.erase(it);
                return;
            }
        }
    }

    // Any thread; the snapshot is taken under m_lock, the handlers run without it.
    void Dispatch(const CommunicatorEvent& event)
    {
        std::vector<std::shared_ptr<EventEntry>> snapshot;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const SubscriberList* list = m_subscriptions.Get(event.GetType());
            if (list == nullptr)
                return;
            snapshot = list->entries;
        }
        for (const auto& entry : snapshot)
        {
            if (entry->active)
                (entry->listener->*(entry->handler))(event);
        }
    }

    // Any thread; the main listener is called under the read lock, which SetMainListener waits for.
    void Send(const CommunicatorEvent& event)
    {
        {
            std::shared_lock<std::shared_mutex> lock(m_mainListenerLock);
            if (m_mainListener != nullptr)
            {
                m_mainListener->OnEvent(event);
                return;
            }
        }
        Dispatch(event);
    }

    void SetMainListener(EventListener* listener)
    {
        std::unique_lock<std::shared_mutex> lock(m_mainListenerLock);
        m_mainListener = listener;
    }

    void dumpActiveListeners() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const CommunicatorEventType* type : m_subscriptions.GetKeys())
        {
            const SubscriberList* list = m_subscriptions.Get(*type);
            if (list == nullptr || list->entries.empty())
                continue;
            const unsigned char* id = type->GetId();
            for (int i = 0; i < CommunicatorEventType::IdSize; ++i)
                std::printf("%s0x%02x", i == 0 ? "" : ", ", id[i]);
            std::printf(" - %zu\n", list->entries.size());
        }
        std::fflush(stdout);
    }

private:
    mutable std::mutex m_lock;
    CLGenericHashMap<CommunicatorEventType, SubscriberList> m_subscriptions{16, 0.75f};
    std::shared_mutex m_mainListenerLock;
    EventListener* m_mainListener = nullptr;
};

EventDispatcher::EventDispatcher() : m_impl(new EventDispatcherImpl) {}

EventDispatcher::~EventDispatcher()
{
    delete m_impl;
}

void EventDispatcher::ConnectEvent(EventListener* listener, const CommunicatorEventType& type,
                                   EventHandler handler)
{
    m_impl->Connect(listener, type, handler);
}

void EventDispatcher::ConnectEvent(EventListener* listener, const CommunicatorEventType& type)
{
    m_impl->Connect(listener, type, &EventListener::OnEvent);
}

void EventDispatcher::DisconnectEvent(EventListener* listener, const CommunicatorEventType& type)
{
    m_impl->Disconnect(listener, type);
}

void EventDispatcher::SendEvent(const CommunicatorEvent& event)
{
    m_impl->Send(event);
}

void EventDispatcher::DispatchEvent(const CommunicatorEvent& event)
{
    m_impl->Dispatch(event);
}

void EventDispatcher::SetMainListener(EventListener* listener)
{
    m_impl->SetMainListener(listener);
}

void EventDispatcher::dumpActiveListeners() const
{
    m_impl->dumpActiveListeners();
}
