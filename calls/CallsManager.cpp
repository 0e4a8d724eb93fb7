#include "CallsManager.h"

#include "Communicator.h"
#include "LoginManager.h"
#include "MockCallsService.h"

CallsManager::CallsManager(ServiceManager* manager) : CommunicatorService(CLInteger(13), manager, -1) {}

CallsManager::~CallsManager()
{
    delete m_demo;
}

// Waiting for the calls service's own set-up.
CLStatusCode CallsManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// The demo login, named by its SIP identity, gets the demo calls service; the others wait for the
// calls service's own start.
CLStatusCode CallsManager::Start()
{
    const LoginManager* login = GetCommunicator()->Login();
    if (m_demo == nullptr && login != nullptr && login->GetSipIdentity().Equals(LoginManager::DEMO_USER))
        m_demo = new MockCallsService(GetCommunicator());
    return CLStatusCode();
}

CLStatusCode CallsManager::Stop()
{
    delete m_demo;
    m_demo = nullptr;
    return CLStatusCode();
}

CallsManager::operator CallsOperations&()
{
    if (m_demo != nullptr)
        return *m_demo;
    return m_calls;
}

CallsOperations& Communicator::CallsAndQueues()
{
    return *ServiceAs<CallsManager>(13);
}
