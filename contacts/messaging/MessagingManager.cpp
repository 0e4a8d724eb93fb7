#include "MessagingManager.h"

#include "Communicator.h"

MessagingManager::MessagingManager(ServiceManager* manager) : CommunicatorService(CLInteger(15), manager, -1)
{
}

// Waiting for the SMS service's own set-up.
CLStatusCode MessagingManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the SMS service's own start.
CLStatusCode MessagingManager::Start()
{
    return CLStatusCode();
}

// Waiting for the SMS service's own stop.
CLStatusCode MessagingManager::Stop()
{
    return CLStatusCode();
}

MessagingManager* Communicator::ShortMessages()
{
    return ServiceAs<MessagingManager>(15);
}
