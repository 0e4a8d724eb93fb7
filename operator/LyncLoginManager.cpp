#include "LyncLoginManager.h"

#include "Communicator.h"

LyncLoginManager::LyncLoginManager(Communicator* communicator)
    : Service(CLInteger(17), CLString()), m_communicator(communicator)
{
}

// Waiting for the Lync integration service's own set-up.
CLStatusCode LyncLoginManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the Lync integration service's own start.
CLStatusCode LyncLoginManager::Start()
{
    return CLStatusCode();
}

// Waiting for the Lync integration service's own stop.
CLStatusCode LyncLoginManager::Stop()
{
    return CLStatusCode();
}

LyncLoginManager* Communicator::Lync()
{
    return ServiceAs<LyncLoginManager>(17);
}
