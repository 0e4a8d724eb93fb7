#include "ConfigurationManager.h"

#include "Communicator.h"

ConfigurationManager::ConfigurationManager(Communicator* communicator)
    : Service(CLInteger(2), CLString()), m_communicator(communicator)
{
}

// Waiting for the configuration manager's own set-up.
CLStatusCode ConfigurationManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the configuration manager's own start.
CLStatusCode ConfigurationManager::Start()
{
    return CLStatusCode();
}

// Waiting for the configuration manager's own stop.
CLStatusCode ConfigurationManager::Stop()
{
    return CLStatusCode();
}

ConfigurationManager* Communicator::Configuration()
{
    return ServiceAs<ConfigurationManager>(2);
}
