#include "CLTimer.h"
#include "CLDateTime.h"
#include "CLEvent.h"
#include "CLMutexLocker.h"
#include "CLString.h"
#include "CLThread.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace
{
long long Now()
{
    return CLDateTime::CurrentTimeMilliseconds();
}

// Records the order in which tasks ran.
class RunLog
{
public:
    void Add(int id)
    {
        CLMutexLocker lock(m_mutex);
        m_ids.push_back(id);
    }
    std::vector<int> Ids()
    {
        CLMutexLocker lock(m_mutex);
        return m_ids;
    }

private:
    CLMutex m_mutex;
    std::vector<int> m_ids;
};

class RecordingTask : public CLTimer::Task
{
public:
    RecordingTask(int id, RunLog& log) : m_id(id), m_log(log) {}
    std::atomic<int> runs{0};
    std::atomic<long long> ranAt{0};
    CLEvent ran;

    void Run(CLTimer&) override
    {
        ranAt = Now();
        ++runs;
        m_log.Add(m_id);
        ran.Notify();
    }

private:
    int m_id;
    RunLog& m_log;
};

// Blocks in Run until released; tells when it has entered and when it is about to return.
class BlockingTask : public CLTimer::Task
{
public:
    CLEvent entered;
    CLEvent release;
    std::atomic<bool> returned{false};

    void Run(CLTimer&) override
    {
        entered.Notify();
        release.Wait();
        CLThread::Sleep(50);
        returned = true;
    }
};

// Stops its own timer without waiting, then keeps running for a while.
class SelfStoppingTask : public CLTimer::Task
{
public:
    CLEvent entered;
    CLEvent release;

    void Run(CLTimer& timer) override
    {
        timer.Stop(false);
        entered.Notify();
        release.Wait();
    }
};

// Schedules itself again until it has run `limit` times.
class RepeatingTask : public CLTimer::Task
{
public:
    explicit RepeatingTask(int limit) : m_limit(limit) {}
    std::atomic<int> runs{0};
    CLEvent done;

    void Run(CLTimer& timer) override
    {
        if (++runs < m_limit)
            timer.Schedule(this, 1);
        else
            done.Notify();
    }

private:
    int m_limit;
};

// A clock that stands still until the test moves it.
class SetClock : public CLTimer::Clock
{
public:
    explicit SetClock(long long start) : now(start) {}
    long long Now() const override { return now.load(); }
    std::atomic<long long> now;
};

// Retries a Schedule that is refused while the timer's worker is still stopping.
bool ScheduleWithin(CLTimer& timer, CLTimer::Task* task, long long delay, long long limit)
{
    const long long deadline = Now() + limit;
    while (!timer.Schedule(task, delay))
    {
        if (Now() > deadline)
            return false;
        CLThread::Sleep(5);
    }
    return true;
}
} // namespace

class CLTimerTest : public ::testing::Test
{
protected:
    TestTempFolder m_folder;
    RunLog m_log;
};

TEST_F(CLTimerTest, CarriesItsName)
{
    CLTimer named(CLString(L"TR_Communicator"));
    CLTimer unnamed;
    EXPECT_TRUE(named.GetName() == L"TR_Communicator");
    EXPECT_TRUE(unnamed.GetName() == L"CLTimer");
}

TEST_F(CLTimerTest, RunsTasksInDueTimeOrderAndEqualTimesInSchedulingOrder)
{
    CLTimer timer(CLString(L"Order"));
    RecordingTask first(1, m_log), second(2, m_log), third(3, m_log);
    const long long start = Now();
    ASSERT_TRUE(timer.Schedule(&first, 100));
    ASSERT_TRUE(timer.Schedule(&second, 50));
    // Same due time as the first task at the earliest: it runs after it.
    ASSERT_TRUE(timer.Schedule(&third, 100 + (Now() - start)));
    ASSERT_TRUE(third.ran.Wait(10000));
    third.ran.Wait();
    EXPECT_EQ((std::vector<int>{2, 1, 3}), m_log.Ids());
    EXPECT_GE(second.ranAt - start, 45);
    EXPECT_GE(first.ranAt - start, 95);
}

TEST_F(CLTimerTest, TasksDueNowRunInCallOrder)
{
    CLTimer timer;
    std::vector<std::unique_ptr<RecordingTask>> tasks;
    for (int i = 0; i < 10; ++i)
    {
        tasks.push_back(std::make_unique<RecordingTask>(i, m_log));
        ASSERT_TRUE(timer.Schedule(tasks.back().get(), 0));
    }
    tasks.back()->ran.Wait(10000);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), m_log.Ids());
}

TEST_F(CLTimerTest, ZeroAndNegativeDelaysRunAtOnce)
{
    CLTimer timer;
    for (long long delay : {0LL, -1LL, -100000LL})
    {
        RecordingTask task(1, m_log);
        const long long start = Now();
        ASSERT_TRUE(timer.Schedule(&task, delay));
        ASSERT_TRUE(task.ran.Wait(10000));
        task.ran.Wait();
        EXPECT_LT(Now() - start, 2000) << delay;
        timer.Stop(true); // the task object dies at the end of the round
        EXPECT_EQ(1, task.runs) << delay;
    }
}

TEST_F(CLTimerTest, ScheduleAtADateTime)
{
    CLTimer timer;
    RecordingTask task(1, m_log);
    const long long start = Now();
    ASSERT_TRUE(timer.Schedule(&task, CLDateTime(start + 80)));
    EXPECT_EQ(start + 80, task.GetScheduleTime());
    ASSERT_TRUE(task.ran.Wait(10000));
    task.ran.Wait();
    EXPECT_GE(task.ranAt.load(), start + 75);
}

TEST_F(CLTimerTest, AnEarlierTaskWakesTheWaitingWorker)
{
    CLTimer timer;
    RecordingTask late(1, m_log), early(2, m_log);
    ASSERT_TRUE(timer.Schedule(&late, 60000));
    CLThread::Sleep(50); // the worker now waits for the late task
    const long long start = Now();
    ASSERT_TRUE(timer.Schedule(&early, 20));
    early.ran.Wait(10000);
    EXPECT_EQ(1, early.runs);
    EXPECT_LT(Now() - start, 5000);
    EXPECT_EQ(0, late.runs);
    EXPECT_TRUE(timer.CancelTask(&late));
}

// Due times follow the timer's own clock: a task due in ten minutes runs once that clock has moved
// ten minutes on, however little real time passed.
TEST_F(CLTimerTest, DueTimesFollowTheClockTheOwnerSets)
{
    SetClock clock(1000000);
    CLTimer timer(CLString(L"set"), clock);
    RecordingTask first(1, m_log), second(2, m_log);
    long long due = 0;
    EXPECT_FALSE(timer.GetNextDueTime(due));
    ASSERT_TRUE(timer.Schedule(&first, 600000));
    ASSERT_TRUE(timer.Schedule(&second, 300000));
    ASSERT_TRUE(timer.GetNextDueTime(due));
    EXPECT_EQ(1300000, due);
    EXPECT_EQ(1600000, first.GetScheduleTime());

    clock.now = 1300000;
    timer.ClockChanged();
    ASSERT_TRUE(second.ran.Wait(10000));
    ASSERT_TRUE(timer.GetNextDueTime(due));
    EXPECT_EQ(1600000, due);
    EXPECT_EQ(0, first.runs);

    clock.now = 1600000;
    timer.ClockChanged();
    ASSERT_TRUE(first.ran.Wait(10000));
    EXPECT_FALSE(timer.GetNextDueTime(due));
    EXPECT_EQ((std::vector<int>{2, 1}), m_log.Ids());
}

TEST_F(CLTimerTest, CancelQueuedTaskKeepsItFromRunning)
{
    CLTimer timer;
    RecordingTask task(1, m_log), other(2, m_log);
    ASSERT_TRUE(timer.Schedule(&task, 400));
    ASSERT_TRUE(timer.Schedule(&other, 450));
    EXPECT_TRUE(timer.CancelTask(&task));
    EXPECT_FALSE(timer.CancelTask(&task));
    other.ran.Wait(10000);
    CLThread::Sleep(50);
    EXPECT_EQ(0, task.runs);
    EXPECT_EQ((std::vector<int>{2}), m_log.Ids());
}

TEST_F(CLTimerTest, TaskScheduledTwiceRunsTwiceAndCancelRemovesOneOccurrence)
{
    CLTimer timer;
    RecordingTask task(1, m_log), last(2, m_log);
    ASSERT_TRUE(timer.Schedule(&task, 300));
    ASSERT_TRUE(timer.Schedule(&task, 310));
    ASSERT_TRUE(timer.Schedule(&task, 320));
    EXPECT_TRUE(timer.CancelTask(&task));
    ASSERT_TRUE(timer.Schedule(&last, 600));
    last.ran.Wait(10000);
    EXPECT_EQ((std::vector<int>{1, 1, 2}), m_log.Ids());
}

TEST_F(CLTimerTest, CancelOfAnUnknownTaskAnswersFalse)
{
    CLTimer timer;
    RecordingTask task(1, m_log);
    EXPECT_FALSE(timer.CancelTask(&task));
    EXPECT_FALSE(timer.IsTaskRunning());
}

TEST_F(CLTimerTest, CancelOfTheRunningTaskWaitsForItsRun)
{
    CLTimer timer;
    BlockingTask task;
    ASSERT_TRUE(timer.Schedule(&task, 0));
    ASSERT_TRUE(task.entered.Wait(10000));
    task.entered.Wait();
    EXPECT_TRUE(timer.IsTaskRunning());
    task.release.Notify();
    EXPECT_TRUE(timer.CancelTask(&task));
    EXPECT_TRUE(task.returned);
}

TEST_F(CLTimerTest, ClearQueueDropsTasksWithoutRunningThem)
{
    CLTimer timer;
    RecordingTask a(1, m_log), b(2, m_log), c(3, m_log);
    ASSERT_TRUE(timer.Schedule(&a, 400));
    ASSERT_TRUE(timer.Schedule(&b, 400));
    timer.ClearQueue();
    ASSERT_TRUE(timer.Schedule(&c, 450));
    c.ran.Wait(10000);
    CLThread::Sleep(50);
    EXPECT_EQ((std::vector<int>{3}), m_log.Ids());
}

TEST_F(CLTimerTest, ATaskMayScheduleItselfAgain)
{
    CLTimer timer;
    RepeatingTask task(5);
    ASSERT_TRUE(timer.Schedule(&task, 0));
    ASSERT_TRUE(task.done.Wait(10000));
    task.done.Wait();
    EXPECT_EQ(5, task.runs);
}

TEST_F(CLTimerTest, StopWhileWaitingEmptiesTheQueueAndAllowsANewWorker)
{
    CLTimer timer;
    auto queued = std::make_unique<RecordingTask>(1, m_log);
    ASSERT_TRUE(timer.Schedule(queued.get(), 60000));
    CLThread::Sleep(30);
    timer.Stop(true);
    EXPECT_FALSE(timer.IsTaskRunning());
    EXPECT_FALSE(timer.CancelTask(queued.get())); // not queued any more
    EXPECT_EQ(0, queued->runs);                   // and the task itself still exists

    RecordingTask next(2, m_log);
    ASSERT_TRUE(timer.Schedule(&next, 0));
    ASSERT_TRUE(next.ran.Wait(10000));
    next.ran.Wait();
    EXPECT_EQ((std::vector<int>{2}), m_log.Ids());
}

// A timer stopped while a task runs clears its running task and stopping mark when the task
// returns: a waiting CancelTask is released and the timer can be scheduled again.
TEST_F(CLTimerTest, StoppedDuringATaskThenReused)
{
    CLTimer timer;
    BlockingTask task;
    RecordingTask dropped(9, m_log);
    ASSERT_TRUE(timer.Schedule(&task, 0));
    ASSERT_TRUE(timer.Schedule(&dropped, 60000));
    ASSERT_TRUE(task.entered.Wait(10000));
    task.entered.Wait();

    timer.Stop(false);
    RecordingTask refused(8, m_log);
    EXPECT_FALSE(timer.Schedule(&refused, 0)); // stopping
    EXPECT_TRUE(timer.IsTaskRunning());

    task.release.Notify();
    EXPECT_TRUE(timer.CancelTask(&task)); // released when the task returns
    EXPECT_TRUE(task.returned);
    EXPECT_FALSE(timer.IsTaskRunning());

    RecordingTask reused(1, m_log), cancelled(2, m_log);
    ASSERT_TRUE(ScheduleWithin(timer, &reused, 20, 5000));
    ASSERT_TRUE(timer.Schedule(&cancelled, 60000));
    ASSERT_TRUE(reused.ran.Wait(10000));
    reused.ran.Wait();
    EXPECT_TRUE(timer.CancelTask(&cancelled));
    EXPECT_EQ((std::vector<int>{1}), m_log.Ids());
}

TEST_F(CLTimerTest, ATaskMayStopItsOwnTimerWithoutWaiting)
{
    CLTimer timer;
    SelfStoppingTask task;
    ASSERT_TRUE(timer.Schedule(&task, 0));
    ASSERT_TRUE(task.entered.Wait(10000));
    task.entered.Wait();
    task.release.Notify();
    timer.Stop(true); // waits for the worker, which leaves after the task
    EXPECT_FALSE(timer.IsTaskRunning());
    RecordingTask next(1, m_log);
    ASSERT_TRUE(timer.Schedule(&next, 0));
    ASSERT_TRUE(next.ran.Wait(10000));
    next.ran.Wait();
}

TEST_F(CLTimerTest, DestructorWaitsForTheRunningTask)
{
    BlockingTask task;
    auto timer = std::make_unique<CLTimer>(CLString(L"LdapUpdater"));
    ASSERT_TRUE(timer->Schedule(&task, 0));
    ASSERT_TRUE(task.entered.Wait(10000));
    task.entered.Wait();
    timer->Stop(false);
    task.release.Notify();
    timer.reset(); // must wait although the stop did not
    EXPECT_TRUE(task.returned);
}
