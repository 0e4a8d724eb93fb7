#pragma once

#include "CommunicatorService.h"

class ServiceManager;

// Service 14, the error-log service. Its set-up, start and stop are still to come with its subsystem; until
// then they answer success.
class ErrorLogManager : public CommunicatorService
{
public:
    explicit ErrorLogManager(ServiceManager* manager);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;
};
