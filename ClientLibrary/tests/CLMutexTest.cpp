#include "CLMutex.h"
#include "CLThread.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Adds to a shared counter under the mutex, with a deliberate pause between read and write so
// that a missing exclusion would lose updates.
class CountingThread : public CLThread
{
public:
    CountingThread(CLMutex& mutex, int& counter, int rounds)
        : m_mutex(mutex), m_counter(counter), m_rounds(rounds)
    {
    }

protected:
    void Run() override
    {
        for (int i = 0; i < m_rounds; ++i)
        {
            if (!m_mutex.Lock())
                continue;
            const int seen = m_counter;
            if (i % 50 == 0)
                CLThread::Sleep(1);
            m_counter = seen + 1;
            m_mutex.Unlock();
        }
    }

private:
    CLMutex& m_mutex;
    int& m_counter;
    int m_rounds;
};
} // namespace

class CLMutexTest : public ::testing::Test
{
protected:
    TestTempFolder m_folder;
};

TEST_F(CLMutexTest, LockAndUnlockAnswerTrue)
{
    CLMutex mutex;
    EXPECT_TRUE(mutex.Lock());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Lock());
    EXPECT_TRUE(mutex.Unlock());
}

TEST_F(CLMutexTest, ExcludesOtherThreads)
{
    CLMutex mutex;
    int counter = 0;
    const int threads = 4;
    const int rounds = 500;
    std::vector<std::unique_ptr<CountingThread>> workers;
    for (int i = 0; i < threads; ++i)
    {
        workers.push_back(std::make_unique<CountingThread>(mutex, counter, rounds));
        ASSERT_TRUE(workers.back()->Start());
    }
    for (auto& worker : workers)
        EXPECT_TRUE(worker->Join());
    EXPECT_EQ(threads * rounds, counter);
}
