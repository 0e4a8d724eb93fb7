#include "ErrorLogManager.h"

#include "Communicator.h"

ErrorLogManager::ErrorLogManager(ServiceManager* manager) : CommunicatorService(CLInteger(14), manager, -1) {}

// Waiting for the error-log service's own set-up.
CLStatusCode ErrorLogManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the error-log service's own start.
CLStatusCode ErrorLogManager::Start()
{
    return CLStatusCode();
}

// Waiting for the error-log service's own stop.
CLStatusCode ErrorLogManager::Stop()
{
    return CLStatusCode();
}

ErrorLogManager* Communicator::ErrorLog()
{
    return ServiceAs<ErrorLogManager>(14);
}
