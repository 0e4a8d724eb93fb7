#pragma once

#include "AsyncTask.h"
#include "CommunicatorService.h"
#include "EventListener.h"

class ServiceManager;

// Service 11, the history service. Its own work comes with its subsystem; until then its set-up, start and
// stop answer success.
class HistoryManager : public EventListener, public CommunicatorService, public AsyncTask
{
public:
    explicit HistoryManager(ServiceManager* manager);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // The task runner's thread: the history load.
    bool ExecuteTask() override;
};
