#pragma once

#include "CLString.h"

class CLDateTime;
class CLTimerImplementation;

// A scheduler with one worker thread of its own that runs tasks at their due time, one at a time,
// in due-time order (tasks due at the same time in the order they were scheduled). The worker
// starts with the first Schedule. The timer never owns or deletes a task. Every operation may be
// called from any thread; a task must not cancel itself nor call Stop(true) on its own timer.
class CLTimer
{
public:
    // A job run by a timer on its worker thread.
    class Task
    {
    public:
        Task() = default;
        virtual ~Task();
        // The task's work, on the timer's worker thread, without the timer's lock.
        virtual void Run(CLTimer& timer) = 0;

        // Due time in milliseconds since the Unix epoch; written by the timer when scheduled.
        long long GetScheduleTime() const { return m_scheduleTime; }
        void SetScheduleTime(long long milliseconds) { m_scheduleTime = milliseconds; }

    private:
        long long m_scheduleTime = 0;
    };

    // What a timer reads the time from: the wall clock, unless its owner hands in another.
    class Clock
    {
    public:
        virtual ~Clock();
        // Milliseconds since the Unix epoch.
        virtual long long Now() const = 0;
    };

    // The name is carried by the timer; the system thread is not named. No thread starts yet.
    explicit CLTimer(const CLString& name);
    // Due times and waits follow `clock` (not owned; it outlives the timer). An owner that moves
    // its clock tells the timer through ClockChanged.
    CLTimer(const CLString& name, const Clock& clock);
    CLTimer();
    // Stop(true), then the worker's resources are released.
    ~CLTimer();
    CLTimer(const CLTimer&) = delete;
    CLTimer& operator=(const CLTimer&) = delete;

    // Queues the task due `delay` milliseconds from now (0 or negative: as soon as possible).
    // A task already queued is queued again. False while the timer is stopping or when the worker
    // thread cannot be started.
    bool Schedule(Task* task, long long delay);
    // Queues the task due at the given time.
    bool Schedule(Task* task, const CLDateTime& dueTime);
    // True when the task was queued (its first occurrence is removed) or was running (the call
    // returns once its Run has returned); false otherwise. A running task is never interrupted.
    bool CancelTask(Task* task);
    // Removes every queued task; none is deleted.
    void ClearQueue();
    // Whether a task's Run is executing now.
    bool IsTaskRunning();
    // The due time of the first queued task; false when the queue is empty.
    bool GetNextDueTime(long long& dueTime);
    // The worker reads its clock again (the clock was moved).
    void ClockChanged();
    // Drops every queued task and ends the worker after the task that runs, if any; with `wait`
    // the call returns once the worker has left. The timer can be scheduled again afterwards.
    void Stop(bool wait);

    const CLString& GetName() const;

private:
    CLTimerImplementation* m_implementation;
};
