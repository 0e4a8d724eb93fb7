#include "SettingsManager.h"

#include "Communicator.h"

SettingsManager::SettingsManager(Communicator* communicator)
    : Service(CLInteger(1), CLString()), m_communicator(communicator)
{
}

// Waiting for the settings manager's own set-up.
CLStatusCode SettingsManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the settings manager's own start.
CLStatusCode SettingsManager::Start()
{
    return CLStatusCode();
}

// Waiting for the settings manager's own stop.
CLStatusCode SettingsManager::Stop()
{
    return CLStatusCode();
}

SettingsManager* Communicator::Settings()
{
    return ServiceAs<SettingsManager>(1);
}
