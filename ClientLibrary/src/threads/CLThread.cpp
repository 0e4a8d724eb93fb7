#include "CLThread.h"

#include "CLCore.h"

#include <cerrno>
#include <sched.h>
#include <time.h>

CLThread::CLThread() : m_handle(nullptr), m_finished(true) {}

CLThread::~CLThread()
{
    CLCore::Free(m_handle);
}

bool CLThread::Start()
{
    m_finished.store(false);
    m_finishedEvent.Reset();
    CLCore::Free(m_handle);
    m_handle = static_cast<pthread_t*>(CLCore::Allocate(sizeof(pthread_t)));

    bool started = false;
    pthread_attr_t attributes;
    if (m_handle != nullptr && pthread_attr_init(&attributes) == 0)
    {
        started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_create(m_handle, &attributes, &CLThread::ThreadMain, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started)
    {
        CLCore::Free(m_handle);
        m_handle = nullptr;
        // Nothing runs, so a Join must not wait.
        m_finished.store(true);
    }
    return started;
}

// Runs on the new thread.
void* CLThread::ThreadMain(void* argument)
{
    CLThread* thread = static_cast<CLThread*>(argument);
    thread->Run();
    thread->m_finishedEvent.Notify();
    // Last access to the object: once this is visible the owner may delete it.
    thread->m_finished.store(true, std::memory_order_release);
    return nullptr;
}

bool CLThread::Join()
{
    if (m_finished.load(std::memory_order_acquire))
        return true;
    if (!m_finishedEvent.Wait())
        return false;
    // The event is set just before the thread's last access; wait out that short step so that
    // Notify has returned before the owner frees the event.
    while (!m_finished.load(std::memory_order_acquire))
        sched_yield();
    return true;
}

void CLThread::Sleep(long milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec remaining;
    remaining.tv_sec = milliseconds / 1000;
    remaining.tv_nsec = (milliseconds % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}

void CLThread::SetName(const CLFixedString&) {}
