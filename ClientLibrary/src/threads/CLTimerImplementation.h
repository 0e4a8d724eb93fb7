#pragma once

#include "CLEvent.h"
#include "CLMutex.h"
#include "CLString.h"
#include "CLThread.h"
#include "CLTimer.h"

// The worker thread and the queue of a CLTimer. Every field below is guarded by m_mutex.
class CLTimerImplementation : private CLThread
{
public:
    CLTimerImplementation(CLTimer& owner, const CLString& name, const CLTimer::Clock& clock);
    ~CLTimerImplementation() override;

    bool Schedule(CLTimer::Task* task, long long dueTime);
    bool CancelTask(CLTimer::Task* task);
    void ClearQueue();
    bool IsTaskRunning();
    bool GetNextDueTime(long long& dueTime);
    void ClockChanged();
    void Stop(bool wait);
    const CLString& GetName() const { return m_name; }
    long long Now() const { return m_clock.Now(); }

private:
    struct Node
    {
        CLTimer::Task* task;
        Node* next;
    };

    // Worker thread.
    void Run() override;
    // Needs m_mutex.
    CLTimer::Task* TakeFirst();
    void DropQueue();

    bool m_started = false;
    bool m_stopping = false;
    Node* m_first = nullptr;
    Node* m_last = nullptr;
    int m_count = 0;
    CLMutex m_mutex;
    CLEvent m_wakeEvent;
    CLTimer& m_owner;
    CLString m_name;
    const CLTimer::Clock& m_clock;
    CLTimer::Task* m_runningTask = nullptr;
    CLEvent m_taskFinishedEvent;
    // Counts the times the running task was cleared; a cancelling caller waits for it to move.
    unsigned long long m_finishedCount = 0;
    // Whether a worker was ever started, so that a restart first joins the previous one.
    bool m_workerUsed = false;
};
