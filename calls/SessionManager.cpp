#include "SessionManager.h"

#include "Communicator.h"
#include "CommunicatorStatusCategory.h"
#include "ConfigurationManager.h"

#include <QRandomGenerator>

namespace
{

// The SIP layer's status for a digest it could not answer.
constexpr unsigned int refusedDigestStatus = 171100;

} // namespace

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

bool SessionManager::ConvertDiagnosticValue(unsigned int diagnostic, CommunicatorDiagnosticValue& value) const
{
    const unsigned int status = diagnostic >> 8;
    const unsigned int kind = diagnostic & 0xff;
    if (kind == KIND_REGISTERING || kind == KIND_REGISTERED)
    {
        if (status == 401 || status == 403 || status == 404 || status == refusedDigestStatus)
        {
            value = zel::ERR_LOGIN;
            return true;
        }
    }
    else if (kind != KIND_REGISTRATION_FAILED)
        return false;
    if (status == 408)
        value = zel::ERR_NO_NETWORK_CONNECTION;
    else if (status >= 400)
        value = zel::ERR_SERVICE_UNAVAILABLE;
    else
        return false;
    return true;
}

int SessionManager::GetAutoReconnectTimer() const
{
    ConfigurationManager* configuration = GetCommunicator()->Configuration();
    const int timer = configuration->getInt(Properties::CM_PROP_AUTO_RECONNECT_TIMER, 30, nullptr);
    const int deviation =
        configuration->getInt(Properties::CM_PROP_AUTO_RECONNECT_TIMER_DEVIATION, 10, nullptr);
    if (deviation <= 0)
        return timer;
    const quint32 spread = 2u * static_cast<quint32>(deviation);
    return timer - deviation + static_cast<int>(QRandomGenerator::global()->generate() % spread);
}

SessionManager* Communicator::Session()
{
    return ServiceAs<SessionManager>(8);
}
