#include "CommunicatorService.h"

#include "ServiceManager.h"

CommunicatorService::CommunicatorService(const CLInteger& id, ServiceManager* manager, int diagnostic)
    : Service(id, CLString()), m_manager(manager), m_diagnostic(diagnostic)
{
}

bool CommunicatorService::ConvertDiagnosticValue(unsigned int, CommunicatorDiagnosticValue&) const
{
    return false;
}

Communicator* CommunicatorService::GetCommunicator() const
{
    return m_manager != nullptr ? m_manager->GetCommunicator() : nullptr;
}

CLStatusCode CommunicatorService::DiagnosedResult(const CLStatusCode& status, unsigned int diagnostic)
{
    m_diagnostic = static_cast<int>(diagnostic);
    return status;
}
