#include "HistoryManager.h"

#include "Communicator.h"

HistoryManager::HistoryManager(ServiceManager* manager) : CommunicatorService(CLInteger(11), manager, -1) {}

// Waiting for the history service's own set-up.
CLStatusCode HistoryManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the history service's own start.
CLStatusCode HistoryManager::Start()
{
    return CLStatusCode();
}

// Waiting for the history service's own stop.
CLStatusCode HistoryManager::Stop()
{
    return CLStatusCode();
}

bool HistoryManager::ExecuteTask()
{
    // Waiting for the history service's load.
    return true;
}

HistoryManager* Communicator::History()
{
    return ServiceAs<HistoryManager>(11);
}
