#include "CallsManager.h"

#include "Communicator.h"

CallsManager::CallsManager(ServiceManager* manager) : CommunicatorService(CLInteger(13), manager, -1) {}

// Waiting for the calls service's own set-up.
CLStatusCode CallsManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the calls service's own start.
CLStatusCode CallsManager::Start()
{
    return CLStatusCode();
}

// Waiting for the calls service's own stop.
CLStatusCode CallsManager::Stop()
{
    return CLStatusCode();
}

CallsManager::operator CallsOperations&()
{
    return m_calls;
}

CallsOperations& Communicator::CallsAndQueues()
{
    return *ServiceAs<CallsManager>(13);
}
