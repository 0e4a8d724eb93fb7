#include "StorageManager.h"

#include "Communicator.h"

StorageManager::StorageManager(Communicator* communicator)
    : Service(CLInteger(0), CLString()), m_communicator(communicator)
{
}

// Waiting for the storage manager's own set-up.
CLStatusCode StorageManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the storage manager's own start.
CLStatusCode StorageManager::Start()
{
    return CLStatusCode();
}

// Waiting for the storage manager's own stop.
CLStatusCode StorageManager::Stop()
{
    return CLStatusCode();
}

StorageManager* Communicator::Storage()
{
    return ServiceAs<StorageManager>(0);
}
