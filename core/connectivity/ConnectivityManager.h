#pragma once

#include "CommunicatorService.h"

class ServiceManager;

// Service 6, the connectivity service. Its set-up, start and stop are still to come with its subsystem; until
// then they answer success.
class ConnectivityManager : public CommunicatorService
{
public:
    explicit ConnectivityManager(ServiceManager* manager);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // Aborts the tracked HTTP requests: success when there were some, SC_NOT_FOUND when none.
    CLStatusCode abortActiveRequests();
};
