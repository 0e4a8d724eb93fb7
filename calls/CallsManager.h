#pragma once

#include "CommunicatorService.h"
#include "InactiveCallsOperations.h"

#include <atomic>
#include <memory>

class MockCallsService;
class ServiceManager;
class ZsuaCallsService;

// Service 13, the calls service: at each login it chooses, creates and starts the implementation
// of the call control for the session and hands its interface out; at logout it stops and
// deletes it.
class CallsManager : public CommunicatorService
{
public:
    explicit CallsManager(ServiceManager* manager);
    ~CallsManager() override;

    CLStatusCode Setup(const ServiceConfig& config) override;
    // The demo login gets the demo calls service; "VO-ZU" its call-centre variant; every other
    // login the feature-event variant. A failed start deletes the new service and is answered.
    CLStatusCode Start() override;
    // Stops the implementation and deletes it.
    CLStatusCode Stop() override;

    // The current implementation; outside a login a stand-in without calls whose every operation
    // answers false.
    operator CallsOperations&();

private:
    InactiveCallsOperations m_inactive;
    std::atomic<CallsOperations*> m_current{nullptr};
    std::unique_ptr<ZsuaCallsService> m_service;
    // The demo login's calls service.
    std::unique_ptr<MockCallsService> m_demo;
};
