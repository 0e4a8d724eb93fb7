#pragma once

#include <pthread.h>

// A non-recursive mutex: a thread never locks a CLMutex it already holds. When the system mutex
// could not be created every call answers false. Any thread.
class CLMutex
{
public:
    CLMutex();
    ~CLMutex();
    CLMutex(const CLMutex&) = delete;
    CLMutex& operator=(const CLMutex&) = delete;

    // False when the mutex is missing or the system call fails.
    bool Lock();
    bool Unlock();

private:
    pthread_mutex_t* m_mutex;
};
