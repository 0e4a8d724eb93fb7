#include "EventDispatcher.h"
#include "CommunicatorEvent.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

CommunicatorEventType MakeType(unsigned char first, unsigned char last)
{
    unsigned char id[16] = {};
    id[0] = first;
    id[15] = last;
    return CommunicatorEventType(id);
}

const CommunicatorEventType typeA = MakeType(0, 1);
const CommunicatorEventType typeB = MakeType(0, 2);

// A listener that notes its name in a shared journal and may run an extra step once.
class Recorder : public EventListener
{
public:
    Recorder(std::vector<std::string>& journal, std::string name)
        : m_journal(journal), m_name(std::move(name))
    {
    }

    void OnEvent(const CommunicatorEvent&) override
    {
        m_journal.push_back(m_name);
        if (m_step)
        {
            auto step = std::move(m_step);
            m_step = nullptr;
            step();
        }
    }
    void Other(const CommunicatorEvent&) { m_journal.push_back(m_name + ".other"); }

    std::function<void()> m_step;

private:
    std::vector<std::string>& m_journal;
    std::string m_name;
};

class EventDispatcherTest : public ::testing::Test
{
protected:
    TempEnvironment m_environment;
    EventDispatcher m_dispatcher;
    std::vector<std::string> m_journal;
};

TEST_F(EventDispatcherTest, SubscribersAreCalledInSubscriptionOrderPerType)
{
    Recorder first(m_journal, "first"), second(m_journal, "second");
    m_dispatcher.ConnectEvent(&second, typeA);
    m_dispatcher.ConnectEvent(&first, typeA);
    m_dispatcher.ConnectEvent(&first, typeB, static_cast<EventHandler>(&Recorder::Other));

    m_dispatcher.DispatchEvent(CommunicatorEvent(typeA));
    m_dispatcher.DispatchEvent(CommunicatorEvent(typeB));
    m_dispatcher.DispatchEvent(CommunicatorEvent(MakeType(0, 3)));

    EXPECT_EQ(m_journal, (std::vector<std::string>{"second", "first", "first.other"}));
}

TEST_F(EventDispatcherTest, TwoSubscriptionsOfOneListenerNeedTwoDisconnects)
{
    Recorder listener(m_journal, "l");
    m_dispatcher.ConnectEvent(&listener, typeA);
    m_dispatcher.ConnectEvent(&listener, typeA);
    m_dispatcher.DispatchEvent(CommunicatorEvent(typeA));
    EXPECT_EQ(m_journal.size(), 2u);

    m_dispatcher.DisconnectEvent(&listener, typeA);
    m_dispatcher.DispatchEvent(CommunicatorEvent(typeA));
    EXPECT_EQ(m_journal.size(), 3u);

    m_dispatcher.DisconnectEvent(&listener, typeA);
    m_dispatcher.DisconnectEvent(&listener, typeA);
    m_dispatcher.DisconnectEvent(&listener, typeB);
    m_dispatcher.DispatchEvent(CommunicatorEvent(typeA));
    EXPECT_EQ(m_journal.size(), 3u);
}

TEST_F(EventDispatcherTest, ChangesMadeDuringADispatchTakeEffectAfterIt)
{
    Recorder self(m_journal, "self"), later(m_journal, "later"), joiner(m_journal, "joiner"),
        other(m_journal, "other"), brief(m_journal, "brief");
    m_dispatcher.ConnectEvent(&self, typeA);
    m_dispatcher.ConnectEvent(&later, typeA);
    // The first subscriber leaves, unsubscribes the second, adds a third for this type, one for
    // another type, and subscribes and unsubscribes a fourth.
    self.m_step = [&]
    {
        m_dispatcher.DisconnectEvent(&self, typeA);
        m_dispatcher.DisconnectEvent(&later, typeA);
        m_dispatcher.ConnectEvent(&joiner, typeA);
        m_dispatcher.ConnectEvent(&other, typeB);
        m_dispatcher.ConnectEvent(&brief, typeA);
        m_dispatcher.DisconnectEvent(&brief, typeA);
        m_dispatcher.DispatchEvent(CommunicatorEvent(typeB));
    };

    m_dispatcher.DispatchEvent(CommunicatorEvent(typeA));
    EXPECT_EQ(m_journal, (std::vector<std::string>{"self", "other"}));

    m_journal.clear();
    m_dispatcher.DispatchEvent(CommunicatorEvent(typeA));
    EXPECT_EQ(m_journal, (std::vector<std::string>{"joiner"}));
}

TEST_F(EventDispatcherTest, WithoutMainListenerSendDispatchesOnTheSendersThread)
{
    std::thread::id handlerThread;
    struct ThreadNoter : EventListener
    {
        std::thread::id* seen;
        void OnEvent(const CommunicatorEvent&) override { *seen = std::this_thread::get_id(); }
    } noter;
    noter.seen = &handlerThread;
    m_dispatcher.ConnectEvent(&noter, typeA);

    std::thread::id senderThread;
    std::thread sender(
        [&]
        {
            senderThread = std::this_thread::get_id();
            m_dispatcher.SendEvent(CommunicatorEvent(typeA));
            EXPECT_EQ(handlerThread, senderThread);
        });
    sender.join();
    EXPECT_EQ(handlerThread, senderThread);
}

TEST_F(EventDispatcherTest, MainListenerReceivesEverySentEventInsteadOfTheSubscribers)
{
    Recorder subscriber(m_journal, "subscriber"), main(m_journal, "main");
    m_dispatcher.ConnectEvent(&subscriber, typeA);
    m_dispatcher.SetMainListener(&main);
    m_dispatcher.SendEvent(CommunicatorEvent(typeA));
    m_dispatcher.SendEvent(CommunicatorEvent(MakeType(9, 9)));
    m_dispatcher.SetMainListener(nullptr);
    m_dispatcher.SendEvent(CommunicatorEvent(typeA));
    EXPECT_EQ(m_journal, (std::vector<std::string>{"main", "main", "subscriber"}));
}

TEST_F(EventDispatcherTest, ConcurrentSubscribersAndDispatchesStayConsistent)
{
    std::atomic<int> calls{0};
    struct Counter : EventListener
    {
        std::atomic<int>* calls;
        void OnEvent(const CommunicatorEvent&) override { ++*calls; }
    };
    Counter steady;
    steady.calls = &calls;
    m_dispatcher.ConnectEvent(&steady, typeA);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                Counter churn;
                churn.calls = &calls;
                for (int i = 0; i < 500; ++i)
                {
                    m_dispatcher.ConnectEvent(&churn, typeA);
                    m_dispatcher.SendEvent(CommunicatorEvent(typeA));
                    m_dispatcher.DisconnectEvent(&churn, typeA);
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Each send reaches at least the steady subscriber and the sender's own churn subscriber.
    EXPECT_GE(calls.load(), 4 * 500 * 2);
    calls = 0;
    m_dispatcher.DispatchEvent(CommunicatorEvent(typeA));
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(EventDispatcherTest, DumpWritesEachSubscribedTypeWithItsCount)
{
    Recorder listener(m_journal, "l");
    unsigned char id[16] = {};
    id[0] = 0xff;
    id[15] = 0x0a;
    const CommunicatorEventType type(id);
    m_dispatcher.ConnectEvent(&listener, type);
    m_dispatcher.ConnectEvent(&listener, type);
    m_dispatcher.ConnectEvent(&listener, typeB);
    m_dispatcher.DisconnectEvent(&listener, typeB);

    ::testing::internal::CaptureStdout();
    m_dispatcher.dumpActiveListeners();
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, "
                      "0x00, 0x0a - 2\n");
}

} // namespace
