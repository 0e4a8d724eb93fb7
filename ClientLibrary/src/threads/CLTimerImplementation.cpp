#include "CLTimerImplementation.h"

#include "CLCore.h"
#include "CLMutexLocker.h"

#include <new>

namespace
{
// How long a cancelling caller sleeps between looks at the running task.
const long kCancelPollMilliseconds = 100;
} // namespace

CLTimerImplementation::CLTimerImplementation(CLTimer& owner, const CLString& name,
                                             const CLTimer::Clock& clock)
    : m_owner(owner), m_name(name), m_clock(clock)
{
}

CLTimerImplementation::~CLTimerImplementation()
{
    DropQueue();
}

// Any thread.
bool CLTimerImplementation::Schedule(CLTimer::Task* task, long long dueTime)
{
    if (task == nullptr)
        return false;
    CLMutexLocker lock(m_mutex);
    if (!lock.IsHeld() || m_stopping)
        return false;
    if (!m_started)
    {
        // A previous worker has cleared its stopping mark and no longer touches the lock;
        // make sure it is gone before the thread object is reused.
        if (m_workerUsed)
            Join();
        if (!Start())
            return false;
        m_started = true;
        m_workerUsed = true;
    }

    void* memory = CLCore::Allocate(sizeof(Node));
    if (memory == nullptr)
        return false;
    task->SetScheduleTime(dueTime);
    Node* node = new (memory) Node{task, nullptr};

    // Before the first task due strictly later, so equal due times keep their scheduling order.
    Node* previous = nullptr;
    Node* current = m_first;
    while (current != nullptr && current->task->GetScheduleTime() <= dueTime)
    {
        previous = current;
        current = current->next;
    }
    node->next = current;
    if (previous == nullptr)
        m_first = node;
    else
        previous->next = node;
    if (current == nullptr)
        m_last = node;
    ++m_count;

    if (previous == nullptr)
        m_wakeEvent.Notify();
    return true;
}

// Any thread but the worker when `task` is the running one.
bool CLTimerImplementation::CancelTask(CLTimer::Task* task)
{
    CLMutexLocker lock(m_mutex);
    if (!lock.IsHeld())
        return false;
    Node* previous = nullptr;
    for (Node* node = m_first; node != nullptr; previous = node, node = node->next)
    {
        if (node->task != task)
            continue;
        if (previous == nullptr)
            m_first = node->next;
        else
            previous->next = node->next;
        if (m_last == node)
            m_last = previous;
        --m_count;
        CLCore::Free(node);
        return true;
    }
    if (task == nullptr || m_runningTask != task)
        return false;
    // The running task is cleared once its Run has returned. The bounded wait guards against
    // another caller resetting the event between its signal and this thread's wake-up.
    const unsigned long long finished = m_finishedCount;
    while (m_finishedCount == finished)
    {
        m_taskFinishedEvent.Reset();
        lock.Unlock();
        m_taskFinishedEvent.Wait(kCancelPollMilliseconds);
        lock.Relock();
    }
    return true;
}

void CLTimerImplementation::ClearQueue()
{
    CLMutexLocker lock(m_mutex);
    if (lock.IsHeld())
        DropQueue();
}

bool CLTimerImplementation::IsTaskRunning()
{
    CLMutexLocker lock(m_mutex);
    return lock.IsHeld() && m_runningTask != nullptr;
}

bool CLTimerImplementation::GetNextDueTime(long long& dueTime)
{
    CLMutexLocker lock(m_mutex);
    if (!lock.IsHeld() || m_first == nullptr)
        return false;
    dueTime = m_first->task->GetScheduleTime();
    return true;
}

void CLTimerImplementation::ClockChanged()
{
    CLMutexLocker lock(m_mutex);
    if (lock.IsHeld())
        m_wakeEvent.Notify();
}

// Any thread; with `wait`, never the worker itself.
void CLTimerImplementation::Stop(bool wait)
{
    {
        CLMutexLocker lock(m_mutex);
        if (!lock.IsHeld())
            return;
        if (m_started)
        {
            DropQueue();
            m_started = false;
            m_stopping = true;
            m_wakeEvent.Notify();
        }
    }
    // Also waits for a worker that an earlier Stop(false) left finishing its task.
    if (wait)
        Join();
}

// Worker thread.
void CLTimerImplementation::Run()
{
    CLMutexLocker lock(m_mutex);
    m_runningTask = nullptr;
    ++m_finishedCount;
    m_taskFinishedEvent.Notify();
    while (m_started)
    {
        long long waitMilliseconds = -1;
        if (m_first != nullptr)
        {
            const long long remaining = m_first->task->GetScheduleTime() - m_clock.Now();
            if (remaining <= 0)
                m_runningTask = TakeFirst();
            else
                waitMilliseconds = remaining;
        }
        m_wakeEvent.Reset();
        lock.Unlock();

        if (m_runningTask != nullptr)
            m_runningTask->Run(m_owner);
        else if (waitMilliseconds < 0)
            m_wakeEvent.Wait();
        else
            m_wakeEvent.Wait(static_cast<long>(waitMilliseconds));

        // Also after a Stop during the task: the running task and the stopping mark are
        // cleared, so waiting cancellers are released and the timer can be used again.
        lock.Relock();
        m_runningTask = nullptr;
        ++m_finishedCount;
        m_taskFinishedEvent.Notify();
    }
    m_stopping = false;
}

// Needs m_mutex.
CLTimer::Task* CLTimerImplementation::TakeFirst()
{
    Node* node = m_first;
    m_first = node->next;
    if (m_first == nullptr)
        m_last = nullptr;
    --m_count;
    CLTimer::Task* task = node->task;
    CLCore::Free(node);
    return task;
}

// Needs m_mutex (or no other user left).
void CLTimerImplementation::DropQueue()
{
    while (m_first != nullptr)
        TakeFirst();
}
