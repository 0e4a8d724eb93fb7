#pragma once

#include "CLMutex.h"

// Holds a CLMutex from its construction to the end of its scope, so every return releases it.
// When the mutex cannot be taken (see CLMutex) the locker holds nothing, IsHeld answers false and
// nothing is released. The thread that made the locker is the only one that uses it.
class CLMutexLocker
{
public:
    explicit CLMutexLocker(CLMutex& mutex) : m_mutex(mutex), m_held(mutex.Lock()) {}
    ~CLMutexLocker() { Unlock(); }
    CLMutexLocker(const CLMutexLocker&) = delete;
    CLMutexLocker& operator=(const CLMutexLocker&) = delete;

    bool IsHeld() const { return m_held; }

    // Lets the mutex go before the scope ends, for a wait or a call that must run unlocked;
    // Relock takes it again (false when it cannot). Either does nothing when already so.
    void Unlock()
    {
        if (m_held)
            m_mutex.Unlock();
        m_held = false;
    }
    bool Relock()
    {
        if (!m_held)
            m_held = m_mutex.Lock();
        return m_held;
    }

private:
    CLMutex& m_mutex;
    bool m_held;
};
