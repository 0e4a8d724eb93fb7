#include "CLMutexLocker.h"
#include "CLDateTime.h"
#include "CLEvent.h"
#include "CLThread.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
// The longest a probe may wait for the mutex before the test counts it as never released.
const long long kProbeMilliseconds = 30000;

// Takes the mutex on a thread of its own and copies the value it guards.
class Probe : public CLThread
{
public:
    Probe(CLMutex& mutex, const int& guarded) : m_mutex(mutex), m_guarded(guarded) {}

    // True once the probe held the mutex, within kProbeMilliseconds. When it never got it the
    // mutex is let go here, so that the probe can end and be joined.
    bool Finished()
    {
        const long long deadline = CLDateTime::CurrentTimeMilliseconds() + kProbeMilliseconds;
        while (!m_done.load() && CLDateTime::CurrentTimeMilliseconds() < deadline)
            m_doneEvent.Wait(static_cast<long>(deadline - CLDateTime::CurrentTimeMilliseconds()));
        const bool done = m_done.load();
        if (!done)
            m_mutex.Unlock();
        Join();
        return done;
    }
    int Seen() const { return m_seen; }

protected:
    void Run() override
    {
        if (m_mutex.Lock())
        {
            m_seen = m_guarded;
            m_mutex.Unlock();
        }
        m_done = true;
        m_doneEvent.Notify();
    }

private:
    CLMutex& m_mutex;
    const int& m_guarded;
    int m_seen = 0;
    std::atomic<bool> m_done{false};
    CLEvent m_doneEvent;
};

// The roads out of a scope that holds a locker.
enum class Road
{
    EarlyReturn,
    ReturnInLoop,
    ReturnAtEnd,
    ReturnAfterUnlock,
    ReturnAfterRelock,
};

struct RoadCase
{
    const char* name;
    Road road;
    // What IsHeld answers just before the return.
    bool heldAtReturn;
};

// Holds `mutex` with a locker, writes `guarded` under it and leaves by `road`.
void LeaveBy(Road road, CLMutex& mutex, int& guarded, bool& heldAtReturn)
{
    CLMutexLocker lock(mutex);
    guarded = 1;
    heldAtReturn = lock.IsHeld();
    if (road == Road::EarlyReturn)
        return;
    for (int step = 0; step < 3; ++step)
    {
        guarded += step;
        if (road == Road::ReturnInLoop && step == 1)
            return;
    }
    if (road == Road::ReturnAfterUnlock)
    {
        lock.Unlock();
        heldAtReturn = lock.IsHeld();
        return;
    }
    if (road == Road::ReturnAfterRelock)
    {
        lock.Unlock();
        lock.Relock();
        guarded = 2;
        heldAtReturn = lock.IsHeld();
        return;
    }
    guarded = 3;
}

const RoadCase kRoads[] = {
    {"early return", Road::EarlyReturn, true},
    {"return in a loop", Road::ReturnInLoop, true},
    {"return at the end", Road::ReturnAtEnd, true},
    {"return after Unlock", Road::ReturnAfterUnlock, false},
    {"return after Relock", Road::ReturnAfterRelock, true},
};
} // namespace

class CLMutexLockerTest : public ::testing::Test
{
protected:
    TestTempFolder m_folder;
};

TEST_F(CLMutexLockerTest, EveryRoadOutReleasesTheMutex)
{
    for (const RoadCase& road : kRoads)
    {
        SCOPED_TRACE(road.name);
        CLMutex mutex;
        int guarded = 0;
        bool heldAtReturn = !road.heldAtReturn;
        LeaveBy(road.road, mutex, guarded, heldAtReturn);
        EXPECT_EQ(road.heldAtReturn, heldAtReturn);

        // Another thread takes the mutex at once, and a second time after it.
        for (int round = 0; round < 2; ++round)
        {
            Probe probe(mutex, guarded);
            ASSERT_TRUE(probe.Start());
            EXPECT_TRUE(probe.Finished());
            EXPECT_EQ(guarded, probe.Seen());
        }
    }
}

TEST_F(CLMutexLockerTest, HoldsOtherThreadsOffUntilTheScopeEnds)
{
    // Held since the construction, and held again after an Unlock and a Relock (each twice, the
    // second doing nothing).
    for (const bool relocked : {false, true})
    {
        SCOPED_TRACE(relocked ? "after Relock" : "from the construction");
        CLMutex mutex;
        int guarded = 0;
        Probe probe(mutex, guarded);
        {
            CLMutexLocker lock(mutex);
            if (relocked)
            {
                lock.Unlock();
                lock.Unlock();
                EXPECT_FALSE(lock.IsHeld());
                EXPECT_TRUE(lock.Relock());
                EXPECT_TRUE(lock.Relock());
            }
            ASSERT_TRUE(lock.IsHeld());
            ASSERT_TRUE(probe.Start());
            // The probe cannot read before the scope ends, so it sees the last value written; the
            // pause gives a probe that was not held off the time to read the first.
            guarded = 1;
            CLThread::Sleep(20);
            guarded = 2;
        }
        EXPECT_TRUE(probe.Finished());
        EXPECT_EQ(2, probe.Seen());
    }
}
