/*
 * Checks an event that stays signalled from Notify until Reset, both within one thread and between
 * threads. NotifyingThread signals after a delay while the test thread waits, and WaitingThread
 * blocks and counts its release. Both keep a reference to the event, so a test declares the event
 * before its threads and joins them before it ends. Wait returns true on a time-out too, so the
 * timed tests measure elapsed time with Now() to tell a signal from an expiry.
 */
#include "CLEvent.h"
#include "CLDateTime.h"
#include "CLThread.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace
{
class WaitingThread : public CLThread
{
public:
    WaitingThread(CLEvent& event, std::atomic<int>& woken) : m_event(event), m_woken(woken) {}

protected:
    void Run() override
    {
        if (m_event.Wait())
            ++m_woken;
    }

private:
    CLEvent& m_event;
    std::atomic<int>& m_woken;
};

class NotifyingThread : public CLThread
{
public:
    NotifyingThread(CLEvent& event, long delay) : m_event(event), m_delay(delay) {}

protected:
    void Run() override
    {
        CLThread::Sleep(m_delay);
        m_event.Notify();
    }

private:
    CLEvent& m_event;
    long m_delay;
};

long long Now()
{
    return CLDateTime::CurrentTimeMilliseconds();
}
} // namespace

class CLEventTest : public ::testing::Test
{
protected:
    TestTempFolder m_folder;
};

TEST_F(CLEventTest, StaysSignalledUntilReset)
{
    CLEvent event;
    EXPECT_TRUE(event.Notify());
    EXPECT_TRUE(event.Wait());
    EXPECT_TRUE(event.Wait());
    const long long start = Now();
    EXPECT_TRUE(event.Wait(5000));
    EXPECT_LT(Now() - start, 1000);

    EXPECT_TRUE(event.Reset());
    const long long afterReset = Now();
    EXPECT_TRUE(event.Wait(100));
    // Wait returns true with or without a signal, so this delay is the proof that Reset cleared
    // it; 90 instead of 100 leaves room for a coarse clock.
    EXPECT_GE(Now() - afterReset, 90);
}

TEST_F(CLEventTest, TimedWaitWithoutSignalReturnsTrueAfterTheTimeOut)
{
    CLEvent event;
    for (long timeout : {0L, 50L, 200L})
    {
        const long long start = Now();
        EXPECT_TRUE(event.Wait(timeout));
        const long long elapsed = Now() - start;
        EXPECT_GE(elapsed, timeout - 2) << timeout;
        EXPECT_LT(elapsed, timeout + 2000) << timeout;
    }
}

TEST_F(CLEventTest, NegativeTimeOutReturnsAtOnce)
{
    CLEvent event;
    const long long start = Now();
    EXPECT_TRUE(event.Wait(-500));
    EXPECT_LT(Now() - start, 1000);
}

TEST_F(CLEventTest, NotifyFromAnotherThreadEndsAnUnboundedWait)
{
    CLEvent event;
    NotifyingThread notifier(event, 50);
    ASSERT_TRUE(notifier.Start());
    EXPECT_TRUE(event.Wait());
    EXPECT_TRUE(notifier.Join());
}

TEST_F(CLEventTest, NotifyEndsATimedWaitEarly)
{
    CLEvent event;
    NotifyingThread notifier(event, 50);
    const long long start = Now();
    ASSERT_TRUE(notifier.Start());
    EXPECT_TRUE(event.Wait(20000));
    // The signal comes after about 50 ms, so staying under half of the 20000 ms limit shows that
    // Notify, not the time-out, ended the wait.
    EXPECT_LT(Now() - start, 10000);
    EXPECT_TRUE(notifier.Join());
}

// A manual-reset event releases every thread that waits on it, not just one.
TEST_F(CLEventTest, OneNotifyWakesEveryWaiter)
{
    CLEvent event;
    std::atomic<int> woken{0};
    const int waiters = 5;
    // Held by pointer so that a running thread keeps its address when the vector grows.
    std::vector<std::unique_ptr<WaitingThread>> threads;
    for (int i = 0; i < waiters; ++i)
    {
        threads.push_back(std::make_unique<WaitingThread>(event, woken));
        ASSERT_TRUE(threads.back()->Start());
    }
    CLThread::Sleep(100); // let them all block
    EXPECT_EQ(0, woken.load());
    EXPECT_TRUE(event.Notify());
    // The deadline turns a missed wake-up into a failed expectation instead of an endless poll.
    const long long deadline = Now() + 5000;
    while (woken.load() < waiters && Now() < deadline)
        CLThread::Sleep(5);
    EXPECT_EQ(waiters, woken.load());
    // Should any waiter have been left behind, free it so that the threads can be joined.
    while (woken.load() < waiters)
    {
        event.Notify();
        CLThread::Sleep(5);
    }
    for (auto& thread : threads)
        EXPECT_TRUE(thread->Join());
}
