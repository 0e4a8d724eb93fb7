#pragma once

#include "CommunicatorService.h"
#include "InactiveCallsOperations.h"

class MockCallsService;
class ServiceManager;

// Service 13, the calls service. Its own work comes with its subsystem; until then its set-up, start and
// stop answer success.
class CallsManager : public CommunicatorService
{
public:
    explicit CallsManager(ServiceManager* manager);
    ~CallsManager() override;

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // The call-control implementation the service chose when it started.
    operator CallsOperations&();

private:
    // Answers while no implementation is current: no calls, every operation false.
    InactiveCallsOperations m_calls;
    // The calls service of a demo login, from its start to its stop.
    MockCallsService* m_demo = nullptr;
};
