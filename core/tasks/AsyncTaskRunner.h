#pragma once

#include "CLString.h"
#include "CLTimer.h"
#include "EventListener.h"

class AsyncTask;
class EventDispatcher;

// A named timer whose single worker thread runs the core's background jobs one after the other,
// in the order they were handed in. The thread starts with the first task. Any thread may call
// RunTask, CancelTask and ClearQueue (the queue is guarded by the timer's lock).
class AsyncTaskRunner : public CLTimer, public EventListener
{
public:
    AsyncTaskRunner(EventDispatcher& events, const CLString& name);
    // Stops the timer and waits for a running task; tasks still queued are dropped unrun.
    ~AsyncTaskRunner() override;

    // Queues the task to run now, after every task queued before. False when the runner is
    // stopping or its thread could not start. A task queued twice runs twice.
    bool RunTask(AsyncTask* task);
    // Removes a queued task, or waits until it has finished when it is running.
    bool CancelTask(AsyncTask* task);
    // Drops every queued task without running or deleting it.
    void ClearQueue();

    const CLString& GetRunnerName() const { return m_name; }

private:
    EventDispatcher& m_events;
    CLString m_name;
};
