#pragma once

#include "CommunicatorService.h"

class ServiceManager;

// Service 16, the presence service. Its own work comes with its subsystem; until then its set-up, start and
// stop answer success.
class PresenceManager : public CommunicatorService
{
public:
    explicit PresenceManager(ServiceManager* manager);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;
};
