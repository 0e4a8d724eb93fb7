#pragma once

#include "CommunicatorService.h"

class ServiceManager;

// Service 8, the SIP session service. Its registration work comes with its subsystem; until then
// its set-up, start and stop answer success. Its diagnostic value encodes the last outcome as
// (status << 8) | kind, status being a SIP status or a SIP-layer error code.
class SessionManager : public CommunicatorService
{
public:
    enum State : int
    {
        STATE_INITIAL = 0,
        STATE_DISCONNECTED = 1,
        STATE_REGISTERING = 2,
        STATE_REGISTERED = 3,
    };

    // The kinds of the diagnostic value (its low byte).
    enum DiagnosticKind : int
    {
        // Nothing registered.
        KIND_NOT_REGISTERED = 1,
        // The registration was refused or lost.
        KIND_REGISTRATION_FAILED = 4,
        // REGISTER sent, result pending.
        KIND_REGISTERING = 6,
        KIND_REGISTERED = 7,
        // Un-REGISTER sent, result pending.
        KIND_UNREGISTERING = 8,
    };

    explicit SessionManager(ServiceManager* manager);

    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // Refused credentials give ERR_LOGIN, a time-out ERR_NO_NETWORK_CONNECTION, other SIP
    // failures ERR_SERVICE_UNAVAILABLE; false for outcomes that name no failure.
    bool ConvertDiagnosticValue(unsigned int diagnostic, CommunicatorDiagnosticValue& value) const override;

    // The delay before an automatic reconnect: the configured timer plus or minus its deviation,
    // in [timer - deviation, timer + deviation - 1]; the timer alone without a positive deviation.
    int GetAutoReconnectTimer() const;
};
