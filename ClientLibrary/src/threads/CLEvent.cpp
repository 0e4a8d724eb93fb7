#include "CLEvent.h"

#include "CLCore.h"

#include <cerrno>
#include <climits>
#include <new>
#include <pthread.h>
#include <sys/time.h>
#include <time.h>

struct CLEvent::Block
{
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    bool signalled = false;
};

CLEvent::CLEvent() : m_block(nullptr)
{
    void* memory = CLCore::Allocate(sizeof(Block));
    if (memory == nullptr)
        return;
    Block* block = new (memory) Block;
    if (pthread_mutex_init(&block->mutex, nullptr) != 0)
    {
        CLCore::Free(memory);
        return;
    }
    if (pthread_cond_init(&block->condition, nullptr) != 0)
    {
        pthread_mutex_destroy(&block->mutex);
        CLCore::Free(memory);
        return;
    }
    m_block = block;
}

CLEvent::~CLEvent()
{
    if (m_block == nullptr)
        return;
    pthread_cond_destroy(&m_block->condition);
    pthread_mutex_destroy(&m_block->mutex);
    m_block->~Block();
    CLCore::Free(m_block);
}

bool CLEvent::Notify()
{
    if (m_block == nullptr || pthread_mutex_lock(&m_block->mutex) != 0)
        return false;
    m_block->signalled = true;
    // A manual-reset event releases all its waiters, not only one of them.
    const bool woken = pthread_cond_broadcast(&m_block->condition) == 0;
    return pthread_mutex_unlock(&m_block->mutex) == 0 && woken;
}

bool CLEvent::Reset()
{
    if (m_block == nullptr || pthread_mutex_lock(&m_block->mutex) != 0)
        return false;
    m_block->signalled = false;
    return pthread_mutex_unlock(&m_block->mutex) == 0;
}

bool CLEvent::Wait()
{
    if (m_block == nullptr || pthread_mutex_lock(&m_block->mutex) != 0)
        return false;
    bool ok = true;
    while (ok && !m_block->signalled)
        ok = pthread_cond_wait(&m_block->condition, &m_block->mutex) == 0;
    return pthread_mutex_unlock(&m_block->mutex) == 0 && ok;
}

bool CLEvent::Wait(long milliseconds)
{
    if (m_block == nullptr)
        return false;
    if (milliseconds < 0)
        milliseconds = 0;

    // The deadline on the wall clock, in microseconds as the time of day gives it.
    timeval now;
    gettimeofday(&now, nullptr);
    const long long maxSeconds = LLONG_MAX / 2;
    long long seconds = now.tv_sec + milliseconds / 1000;
    long long microseconds = now.tv_usec + (milliseconds % 1000) * 1000LL;
    seconds += microseconds / 1000000;
    microseconds %= 1000000;
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(seconds < maxSeconds ? seconds : maxSeconds);
    deadline.tv_nsec = static_cast<long>(microseconds * 1000);

    if (pthread_mutex_lock(&m_block->mutex) != 0)
        return false;
    bool ok = true;
    while (!m_block->signalled)
    {
        const int result = pthread_cond_timedwait(&m_block->condition, &m_block->mutex, &deadline);
        if (result == ETIMEDOUT)
            break;
        if (result != 0)
        {
            ok = false;
            break;
        }
    }
    return pthread_mutex_unlock(&m_block->mutex) == 0 && ok;
}
