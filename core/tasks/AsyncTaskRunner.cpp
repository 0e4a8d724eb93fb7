/*
 * Lets the timer serve as a job queue by scheduling each job with 0.
 */
#include "AsyncTaskRunner.h"

#include "AsyncTask.h"

AsyncTaskRunner::AsyncTaskRunner(EventDispatcher& events, const CLString& name)
    : CLTimer(name), m_events(events), m_name(name)
{
}

AsyncTaskRunner::~AsyncTaskRunner()
{
    Stop(true);
}

bool AsyncTaskRunner::RunTask(AsyncTask* task)
{
    return Schedule(task, 0);
}

bool AsyncTaskRunner::CancelTask(AsyncTask* task)
{
    // Qualified, because the bare name would call this method again without end.
    return CLTimer::CancelTask(task);
}

void AsyncTaskRunner::ClearQueue()
{
    CLTimer::ClearQueue();
}
