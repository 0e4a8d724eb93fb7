#include "CommunicatorEvent.h"
#include "EventDispatcher.h"
#include "QtCommunicatorEventListener.h"
#include "QtEventLoop.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <map>
#include <thread>
#include <vector>

namespace
{

const unsigned char typeId[16] = {0x11, 0x22, 0x33, 0x44, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x01};
const CommunicatorEventType bridgeType(typeId);

// Notes, per event, the sending thread's number and sequence and whether it ran on the GUI
// thread. Only called on one thread at a time (the GUI thread, or the sender's before the bridge).
class SequenceListener : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_received.push_back({event.GetInteger(0, -1), event.GetInteger(1, -1), OnGuiThread()});
    }
    struct Received
    {
        int sender;
        int sequence;
        bool onGuiThread;
    };
    std::vector<Received> Snapshot() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_received;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_received.size();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Received> m_received;
};

void SendFromThreads(EventDispatcher& dispatcher, int threads, int perThread)
{
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
    {
        senders.emplace_back(
            [&dispatcher, t, perThread]
            {
                for (int i = 0; i < perThread; ++i)
                {
                    CommunicatorEvent event(bridgeType);
                    event.PutData(0, new CLInteger(t));
                    event.PutData(1, new CLInteger(i));
                    dispatcher.SendEvent(event);
                }
            });
    }
    for (std::thread& sender : senders)
        sender.join();
}

TEST(EventBridgeTest, EventsFromManyThreadsReachTheGuiThreadInEachSendersOrder)
{
    TempEnvironment environment;
    EventDispatcher dispatcher;
    SequenceListener listener;
    dispatcher.ConnectEvent(&listener, bridgeType);

    // Before the bridge: dispatched at once on each sender's thread.
    SendFromThreads(dispatcher, 4, 50);
    ASSERT_EQ(listener.Count(), 200u);
    for (const auto& received : listener.Snapshot())
        EXPECT_FALSE(received.onGuiThread);

    auto* bridge = new QtCommunicatorEventListener(dispatcher);
    dispatcher.SetMainListener(bridge);
    SendFromThreads(dispatcher, 4, 500);
    EXPECT_EQ(listener.Count(), 200u) << "nothing is dispatched before the GUI thread runs its events";
    ASSERT_TRUE(RunEventsUntil([&] { return listener.Count() == 2200u; }));

    std::map<int, int> nextSequence;
    const auto received = listener.Snapshot();
    for (size_t i = 200; i < received.size(); ++i)
    {
        EXPECT_TRUE(received[i].onGuiThread);
        EXPECT_EQ(received[i].sequence, nextSequence[received[i].sender]++);
    }

    // After the bridge is cleared, sending dispatches on the sender's thread again; events still
    // queued for a deleted bridge are freed with it.
    SendFromThreads(dispatcher, 1, 3);
    dispatcher.SetMainListener(nullptr);
    delete bridge;
    SendFromThreads(dispatcher, 2, 5);
    EXPECT_EQ(listener.Count(), 2210u);
    RunEventsFor(50);
    EXPECT_EQ(listener.Count(), 2210u);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
