#include "CLThread.h"
#include "CLDateTime.h"
#include "CLEvent.h"
#include "CLString.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
class CountingThread : public CLThread
{
public:
    explicit CountingThread(long delay = 0) : m_delay(delay) {}
    std::atomic<int> runs{0};

protected:
    void Run() override
    {
        CLThread::Sleep(m_delay);
        ++runs;
    }

private:
    long m_delay;
};

// Tells the owner the moment its Run is about to return.
class AnnouncingThread : public CLThread
{
public:
    std::atomic<bool> ending{false};

protected:
    void Run() override { ending.store(true); }
};

class GatedThread : public CLThread
{
public:
    CLEvent gate;
    std::atomic<bool> done{false};

protected:
    void Run() override
    {
        gate.Wait();
        done = true;
    }
};

long long Now()
{
    return CLDateTime::CurrentTimeMilliseconds();
}
} // namespace

class CLThreadTest : public ::testing::Test
{
protected:
    TestTempFolder m_folder;
};

TEST_F(CLThreadTest, RunsOnItsOwnThreadAndJoinWaitsForIt)
{
    GatedThread thread;
    thread.SetName(CLString(L"Worker"));
    ASSERT_TRUE(thread.Start());
    CLThread::Sleep(50);
    EXPECT_FALSE(thread.done);
    thread.gate.Notify();
    EXPECT_TRUE(thread.Join());
    EXPECT_TRUE(thread.done);
}

TEST_F(CLThreadTest, JoinAfterRunReturnedAnswersAtOnce)
{
    CountingThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Join());
    const long long start = Now();
    EXPECT_TRUE(thread.Join());
    EXPECT_LT(Now() - start, 1000);
    EXPECT_EQ(1, thread.runs);
}

TEST_F(CLThreadTest, JoinOnANeverStartedThreadAnswersAtOnce)
{
    CountingThread thread;
    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(0, thread.runs);
}

TEST_F(CLThreadTest, JoinOnARestartedThreadWaitsForTheNewRun)
{
    CountingThread thread(100);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Join());
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(2, thread.runs);
}

// The owner may delete the thread object as soon as Join has returned: the thread no longer
// touches it (AddressSanitizer reports any late access).
TEST_F(CLThreadTest, DeletingRightAfterJoinIsSafe)
{
    for (int i = 0; i < 300; ++i)
    {
        CountingThread* thread = new CountingThread;
        ASSERT_TRUE(thread->Start());
        // Alternate between joining a running thread and one that has just finished.
        if (i % 2 == 0)
            CLThread::Sleep(1);
        ASSERT_TRUE(thread->Join());
        EXPECT_EQ(1, thread->runs);
        delete thread;
    }
}

// The owner joins at the very moment Run returns, while the thread is still signalling.
TEST_F(CLThreadTest, DeletingRightAfterJoinAtTheEndOfRunIsSafe)
{
    for (int i = 0; i < 1000; ++i)
    {
        AnnouncingThread* thread = new AnnouncingThread;
        ASSERT_TRUE(thread->Start());
        while (!thread->ending.load())
            std::this_thread::yield();
        ASSERT_TRUE(thread->Join());
        delete thread;
    }
}

TEST_F(CLThreadTest, SleepSuspendsForAboutTheTime)
{
    const long long start = Now();
    CLThread::Sleep(100);
    const long long elapsed = Now() - start;
    EXPECT_GE(elapsed, 95);
    EXPECT_LT(elapsed, 2100);
    const long long beforeZero = Now();
    CLThread::Sleep(0);
    CLThread::Sleep(-5);
    EXPECT_LT(Now() - beforeZero, 1000);
}
