#include "AutoUpdateManager.h"

#include "Communicator.h"

AutoUpdateManager::AutoUpdateManager(Communicator* communicator)
    : Service(CLInteger(5), CLString()), m_communicator(communicator)
{
}

// Waiting for the update service's own set-up.
CLStatusCode AutoUpdateManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the update service's own start.
CLStatusCode AutoUpdateManager::Start()
{
    return CLStatusCode();
}

// Waiting for the update service's own stop.
CLStatusCode AutoUpdateManager::Stop()
{
    return CLStatusCode();
}

bool AutoUpdateManager::CancelUpdate()
{
    // Waiting for the update service: it offers no update yet, so none is ever pending.
    return false;
}

AutoUpdateManager* Communicator::AutoUpdate()
{
    return ServiceAs<AutoUpdateManager>(5);
}
