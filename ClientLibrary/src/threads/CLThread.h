#pragma once

#include "CLEvent.h"

#include <atomic>
#include <pthread.h>

class CLFixedString;

// A detached system thread whose body is the subclass's Run. The object must outlive its thread:
// an owner joins a started thread before destroying it. Threads carry no name at the system level.
class CLThread
{
public:
    CLThread();
    // Frees the handle memory and the finished event; neither stops nor joins the thread.
    virtual ~CLThread();
    CLThread(const CLThread&) = delete;
    CLThread& operator=(const CLThread&) = delete;

    // Starts a new detached thread that calls Run. False when the thread cannot be created.
    bool Start();
    // Returns once Run has returned and the thread has stopped touching this object, so the
    // owner may delete it right away. True at once when the thread has finished already
    // (or was never started).
    bool Join();
    // Suspends the calling thread.
    static void Sleep(long milliseconds);
    // Does nothing: the name stays with the owner, the system thread keeps its default name.
    void SetName(const CLFixedString& name);

protected:
    // The thread's body; runs on the new thread.
    virtual void Run() = 0;

private:
    static void* ThreadMain(void* argument);

    pthread_t* m_handle;
    CLEvent m_finishedEvent;
    // Set by the thread as its very last access to this object, after the finished event.
    std::atomic<bool> m_finished;
};
