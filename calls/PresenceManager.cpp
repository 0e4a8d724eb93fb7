#include "PresenceManager.h"

#include "Communicator.h"

PresenceManager::PresenceManager(ServiceManager* manager) : CommunicatorService(CLInteger(16), manager, -1) {}

// Waiting for the presence service's own set-up.
CLStatusCode PresenceManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the presence service's own start.
CLStatusCode PresenceManager::Start()
{
    return CLStatusCode();
}

// Waiting for the presence service's own stop.
CLStatusCode PresenceManager::Stop()
{
    return CLStatusCode();
}

PresenceManager* Communicator::Presence()
{
    return ServiceAs<PresenceManager>(16);
}
