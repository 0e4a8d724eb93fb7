#pragma once

#include "CLTimer.h"

// A one-shot background job for the core's task runner. The job object is owned by the service
// that runs it; the runner never deletes it. The job reports its own outcome (usually with an
// event), the runner reports nothing.
class AsyncTask : public CLTimer::Task
{
public:
    ~AsyncTask() override;

    // The runner's worker thread: calls ExecuteTask once.
    void Run(CLTimer& timer) override;
    // The runner's worker thread, outside the timer's lock, never for two tasks at once.
    virtual bool ExecuteTask() = 0;
};
