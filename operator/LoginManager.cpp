#include "LoginManager.h"

#include "CLDateTime.h"
#include "Communicator.h"

LoginManager::LoginManager(ServiceManager* manager) : CommunicatorService(CLInteger(7), manager, 0) {}

// Waiting for the login service's own set-up.
CLStatusCode LoginManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the login service's own start.
CLStatusCode LoginManager::Start()
{
    return CLStatusCode();
}

// Waiting for the login service's own stop.
CLStatusCode LoginManager::Stop()
{
    return CLStatusCode();
}

bool LoginManager::SetUserCredentials(const CLString& userName, const CLString& password)
{
    m_userName = userName;
    m_password = password;
    m_credentialsTime = CLDateTime::CurrentTimeSeconds();
    return !userName.IsEmpty() && !password.IsEmpty();
}

bool LoginManager::ConvertDiagnosticValue(unsigned int, CommunicatorDiagnosticValue&) const
{
    // Waiting for the login service's failure kinds: none is known yet.
    return false;
}

// Waiting for the login service's remote digest: no response can be produced yet.
bool LoginManager::CalculateDigestResponse(CLString&, const CLString&, const CLString&, const CLString&,
                                           const CLString&, const CLString&, const CLString&, const CLString&,
                                           const CLString&)
{
    return false;
}

LoginManager* Communicator::Login()
{
    return ServiceAs<LoginManager>(7);
}
