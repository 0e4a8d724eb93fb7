#include "OperatorManager.h"

#include "Communicator.h"

OperatorManager::OperatorManager(Communicator* communicator, const CLString& operatorFilePath,
                                 const CLString& operatorId)
    : Service(CLInteger(3), CLString()), m_communicator(communicator), m_operatorFilePath(operatorFilePath),
      m_operatorId(operatorId)
{
}

// Waiting for the operator service's own set-up.
CLStatusCode OperatorManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

// Waiting for the operator service's own start.
CLStatusCode OperatorManager::Start()
{
    return CLStatusCode();
}

// Waiting for the operator service's own stop.
CLStatusCode OperatorManager::Stop()
{
    return CLStatusCode();
}

OperatorManager* Communicator::Operators()
{
    return ServiceAs<OperatorManager>(3);
}
