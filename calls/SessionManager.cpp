#include "SessionManager.h"

#include "Communicator.h"

SessionManager::SessionManager(ServiceManager* manager) : CommunicatorService(CLInteger(8), manager, -1) {}

// Waiting for the SIP session service's own set-up.
CLStatusCode SessionManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the SIP session service's own start.
CLStatusCode SessionManager::Start()
{
    return CLStatusCode();
}

// Waiting for the SIP session service's own stop.
CLStatusCode SessionManager::Stop()
{
    return CLStatusCode();
}

bool SessionManager::ConvertDiagnosticValue(unsigned int, CommunicatorDiagnosticValue&) const
{
    // Waiting for the session service's registration failure kinds: none is known yet.
    return false;
}

SessionManager* Communicator::Session()
{
    return ServiceAs<SessionManager>(8);
}
