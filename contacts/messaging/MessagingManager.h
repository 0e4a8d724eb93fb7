#pragma once

#include "CommunicatorService.h"
#include "EventListener.h"

class ServiceManager;

// Service 15, the SMS service. Its own work comes with its subsystem; until then its set-up, start and
// stop answer success.
class MessagingManager : public EventListener, public CommunicatorService
{
public:
    explicit MessagingManager(ServiceManager* manager);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;
};
