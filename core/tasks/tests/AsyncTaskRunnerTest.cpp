/*
 * Runs real worker threads and checks the runner's order, refusal, dropping and cancelling through
 * a journal to which a task adds its name as it finishes. A task with a hold keeps the worker
 * busy, so that what is queued behind it stays queued while the test acts. Tasks, journal and lock
 * are declared before the runner, since its destructor may still wait for a task that uses them.
 */
#include "AsyncTaskRunner.h"
#include "AsyncTask.h"
#include "EventDispatcher.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// A job that notes its name and, when asked, holds its thread for a while.
class NotingTask : public AsyncTask
{
public:
    NotingTask(std::vector<int>& journal, std::mutex& lock, int name, int holdMilliseconds = 0)
        : m_journal(journal), m_lock(lock), m_name(name), m_hold(holdMilliseconds)
    {
    }
    bool ExecuteTask() override
    {
        // Set before the hold, so a test that sees it knows the task has the worker and is no
        // longer queued.
        m_started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_hold));
        std::lock_guard<std::mutex> guard(m_lock);
        m_journal.push_back(m_name);
        return true;
    }
    std::atomic<bool> m_started{false};

private:
    std::vector<int>& m_journal;
    std::mutex& m_lock;
    int m_name;
    int m_hold;
};

TEST(AsyncTaskRunnerTest, TasksRunOneAfterTheOtherInOrder)
{
    TempEnvironment environment;
    EventDispatcher events;
    std::vector<int> journal;
    std::mutex lock;
    NotingTask slow(journal, lock, 1, 100), fast(journal, lock, 2);
    {
        AsyncTaskRunner runner(events, CLString(L"TR_Communicator"));
        EXPECT_EQ(runner.GetRunnerName(), L"TR_Communicator");
        EXPECT_TRUE(runner.RunTask(&slow));
        EXPECT_TRUE(runner.RunTask(&fast));
        EXPECT_TRUE(runner.RunTask(&fast));
        // Waits at most 500 x 10 ms, about 5 s; after a timeout the destructor drops what is still
        // queued and the comparison fails.
        for (int i = 0; i < 500; ++i)
        {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (journal.size() == 3)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The worker has ended with the runner, so the journal is read without the lock.
    EXPECT_EQ(journal, (std::vector<int>{1, 2, 2}));
}

TEST(AsyncTaskRunnerTest, StoppingRunnerRefusesTasks)
{
    TempEnvironment environment;
    EventDispatcher events;
    std::vector<int> journal;
    std::mutex lock;
    // The 1000 ms hold outlasts the 250 ms pause below, so RunTask is tried while Stop is still
    // waiting.
    NotingTask running(journal, lock, 1, 1000), refused(journal, lock, 2);
    AsyncTaskRunner runner(events, CLString(L"TR_Test"));
    ASSERT_TRUE(runner.RunTask(&running));
    while (!running.m_started)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::thread stopper([&] { runner.Stop(true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(runner.RunTask(&refused));
    stopper.join();
    EXPECT_EQ(journal, (std::vector<int>{1}));
    EXPECT_FALSE(refused.m_started);
}

TEST(AsyncTaskRunnerTest, DestructionWaitsForTheRunningTaskAndDropsTheQueue)
{
    TempEnvironment environment;
    EventDispatcher events;
    std::vector<int> journal;
    std::mutex lock;
    NotingTask running(journal, lock, 1, 200), queued(journal, lock, 2);
    {
        AsyncTaskRunner runner(events, CLString(L"TR_Test"));
        ASSERT_TRUE(runner.RunTask(&running));
        ASSERT_TRUE(runner.RunTask(&queued));
        // Without this wait the destructor could drop the first task unrun too, leaving the
        // journal empty.
        while (!running.m_started)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(journal, (std::vector<int>{1}));
    EXPECT_FALSE(queued.m_started);
}

TEST(AsyncTaskRunnerTest, ClearQueueAndCancelDropQueuedTasks)
{
    TempEnvironment environment;
    EventDispatcher events;
    std::vector<int> journal;
    std::mutex lock;
    NotingTask running(journal, lock, 1, 150), cancelled(journal, lock, 2), cleared(journal, lock, 3),
        last(journal, lock, 4);
    AsyncTaskRunner runner(events, CLString(L"TR_Test"));
    ASSERT_TRUE(runner.RunTask(&running));
    while (!running.m_started)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(runner.RunTask(&cancelled));
    // The 150 ms hold keeps this task queued, so it is removed, not waited for.
    runner.CancelTask(&cancelled);
    ASSERT_TRUE(runner.RunTask(&cleared));
    runner.ClearQueue();
    ASSERT_TRUE(runner.RunTask(&last));
    runner.CancelTask(&running);
    for (int i = 0; i < 300 && !last.m_started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // m_started is set before the journal entry, so this waits until 4 is written; the unlocked
    // read below depends on it.
    runner.CancelTask(&last);
    EXPECT_EQ(journal, (std::vector<int>{1, 4}));
}

} // namespace
