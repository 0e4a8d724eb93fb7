#include "ContactManager.h"

#include "Communicator.h"

ContactManager::ContactManager(Communicator* communicator)
    : Service(CLInteger(10), CLString()), m_communicator(communicator)
{
}

// Waiting for the contacts service's own set-up.
CLStatusCode ContactManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the contacts service's own start.
CLStatusCode ContactManager::Start()
{
    return CLStatusCode();
}

// Waiting for the contacts service's own stop.
CLStatusCode ContactManager::Stop()
{
    return CLStatusCode();
}

ContactOperations& Communicator::Contacts()
{
    return *ServiceAs<ContactManager>(10);
}
