#include "ContactRepositoryManager.h"

#include "Communicator.h"

ContactRepositoryManager::ContactRepositoryManager(Communicator* communicator)
    : Service(CLInteger(9), CLString()), m_communicator(communicator)
{
}

// Waiting for the directory repositories service's own set-up.
CLStatusCode ContactRepositoryManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the directory repositories service's own start.
CLStatusCode ContactRepositoryManager::Start()
{
    return CLStatusCode();
}

// Waiting for the directory repositories service's own stop.
CLStatusCode ContactRepositoryManager::Stop()
{
    return CLStatusCode();
}
