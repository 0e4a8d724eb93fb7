// Threads and mutexes in caller-supplied memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "ThreadRecord.h"

namespace
{

using namespace sipua;

std::atomic<int> runs{0};

int CountRun(void*)
{
    ++runs;
    return 0;
}

TEST(ThreadRecord, NamesFollowTheRules)
{
    std::vector<unsigned char> room(zel_pj_thread_record_size());
    char expectedNull[32];
    std::snprintf(expectedNull, sizeof expectedNull, "thr%p", static_cast<void*>(room.data()));
    char expectedFormat[32];
    std::snprintf(expectedFormat, sizeof expectedFormat, "worker-%p", static_cast<void*>(room.data()));
    struct Case
    {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, expectedNull},
        {"worker-%p", expectedFormat},
        {"zsua_destroy_on_unregister", "zsua_destroy_on_unregister"},
        {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
    };
    for (const Case& c : cases)
    {
        ThreadRecord* thread = nullptr;
        ASSERT_EQ(kSuccess, zel_pj_thread_create(room.data(), c.name, CountRun, nullptr, 0, 0, &thread));
        EXPECT_EQ(c.expected, zel_pj_thread_get_name(thread));
        EXPECT_EQ(kSuccess, zel_pj_thread_join(thread));
    }
}

TEST(ThreadRecord, SuspendedThreadWaitsForResume)
{
    std::vector<unsigned char> room(zel_pj_thread_record_size());
    runs = 0;
    ThreadRecord* thread = nullptr;
    ASSERT_EQ(kSuccess, zel_pj_thread_create(room.data(), "suspended", CountRun, nullptr, 0, 1, &thread));
    usleep(50000);
    EXPECT_EQ(0, runs.load());
    ASSERT_EQ(kSuccess, zel_pj_thread_resume(thread));
    ASSERT_EQ(kSuccess, zel_pj_thread_join(thread));
    EXPECT_EQ(1, runs.load());
}

TEST(ThreadRecord, RefusesMissingArguments)
{
    std::vector<unsigned char> room(zel_pj_thread_record_size());
    ThreadRecord* thread = nullptr;
    EXPECT_EQ(kInvalidArgument, zel_pj_thread_create(nullptr, "x", CountRun, nullptr, 0, 0, &thread));
    EXPECT_EQ(kInvalidArgument, zel_pj_thread_create(room.data(), "x", nullptr, nullptr, 0, 0, &thread));
    EXPECT_EQ(kInvalidArgument, zel_pj_thread_create(room.data(), "x", CountRun, nullptr, 0, 0, nullptr));
    pthread_mutex_t* mutex = nullptr;
    EXPECT_EQ(kInvalidArgument, zel_pj_mutex_create(nullptr, "m", 1, &mutex));
}

TEST(ThreadRecord, RecursiveAndSimpleMutexes)
{
    pthread_mutex_t storage;
    pthread_mutex_t* mutex = nullptr;
    ASSERT_EQ(kSuccess, zel_pj_mutex_create(&storage, "recursive", 2, &mutex));
    EXPECT_EQ(&storage, mutex);
    EXPECT_EQ(0, pthread_mutex_lock(mutex));
    EXPECT_EQ(0, pthread_mutex_trylock(mutex)); // the owner may enter again
    pthread_mutex_unlock(mutex);
    pthread_mutex_unlock(mutex);
    pthread_mutex_destroy(mutex);
    ASSERT_EQ(kSuccess, zel_pj_mutex_create_simple(&storage, "simple", &mutex));
    EXPECT_EQ(0, pthread_mutex_lock(mutex));
    EXPECT_NE(0, pthread_mutex_trylock(mutex));
    pthread_mutex_unlock(mutex);
    pthread_mutex_destroy(mutex);
}

} // namespace
