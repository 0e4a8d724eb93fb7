#pragma once

#include "CommunicatorService.h"

class ServiceManager;

// Service 8, the SIP session service. Its own work comes with its subsystem; until then its set-up, start and
// stop answer success.
class SessionManager : public CommunicatorService
{
public:
    explicit SessionManager(ServiceManager* manager);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    bool ConvertDiagnosticValue(unsigned int diagnostic, CommunicatorDiagnosticValue& value) const override;
};
