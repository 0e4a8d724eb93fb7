#include "CallsManager.h"

#include "Communicator.h"
#include "KvitCallsService.h"
#include "KvptCallsService.h"
#include "LoggerFacade.h"
#include "LoginManager.h"
#include "MockCallsService.h"
#include "OperatorManager.h"

namespace
{
LoggerFacade logger(L"CallsManager");
} // namespace

CallsManager::CallsManager(ServiceManager* manager) : CommunicatorService(CLInteger(13), manager, -1) {}

CallsManager::~CallsManager() = default;

CLStatusCode CallsManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

CLStatusCode CallsManager::Start()
{
    Communicator* communicator = GetCommunicator();
    LoginManager* login = communicator->Login();
    const CLString sipIdentity = login != nullptr ? login->GetSipIdentity() : CLString();
    if (sipIdentity == LoginManager::DEMO_USER)
    {
        // The demo calls service: no SIP layer, nothing to start.
        m_demo = std::make_unique<MockCallsService>(communicator);
        m_current = m_demo.get();
        return CLStatusCode();
    }

    OperatorManager* operators = communicator->Operators();
    std::unique_ptr<ZsuaCallsService> service;
    if (operators != nullptr && operators->IsCurrentOperator(OperatorManager::OPERATOR_VO_ZU))
        service = std::make_unique<KvitCallsService>(GetServiceManager());
    else
        service = std::make_unique<KvptCallsService>(GetServiceManager());
    const CLStatusCode status = service->Start();
    if (status != CLStatusCode() && !status.isNonError())
    {
        logger.Error("Start", CLString::Format(L"The calls service did not start (%d)", status.code()));
        return status;
    }
    m_service = std::move(service);
    m_current = m_service.get();
    return status;
}

CLStatusCode CallsManager::Stop()
{
    CLStatusCode result;
    m_current = nullptr;
    if (m_service)
    {
        result = m_service->Stop();
        m_service.reset();
    }
    m_demo.reset();
    return result;
}

CallsManager::operator CallsOperations&()
{
    CallsOperations* current = m_current;
    return current != nullptr ? *current : m_inactive;
}

CallsOperations& Communicator::CallsAndQueues()
{
    return *ServiceAs<CallsManager>(13);
}
