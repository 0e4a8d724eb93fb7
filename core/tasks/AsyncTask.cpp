/*
 * Adapts a job to the timer's task interface, dropping ExecuteTask's result.
 */
#include "AsyncTask.h"

AsyncTask::~AsyncTask() = default;

void AsyncTask::Run(CLTimer&)
{
    ExecuteTask();
}
