#include "LoggerManager.h"

#include "Communicator.h"

LoggerManager::LoggerManager(Communicator* communicator)
    : Service(CLInteger(4), CLString()), m_communicator(communicator)
{
}

// Waiting for the logger service's own set-up.
CLStatusCode LoggerManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the logger service's own start.
CLStatusCode LoggerManager::Start()
{
    return CLStatusCode();
}

// Waiting for the logger service's own stop.
CLStatusCode LoggerManager::Stop()
{
    return CLStatusCode();
}

LoggerManager* Communicator::Logger()
{
    return ServiceAs<LoggerManager>(4);
}
