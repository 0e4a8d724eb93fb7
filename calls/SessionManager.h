#pragma once

#include "CommunicatorService.h"

class ServiceManager;
class SessionManagerImpl;

// Service 8, the SIP session service: registers the logged-in user's SIP account with the
// operator's outbound proxies, fails over to the next proxy on 503 and 408, and reports every
// change of the registration state as a SessionStateEvent. Its diagnostic value encodes the last
// outcome as (status << 8) | kind, status being a SIP status or a SIP-layer error code.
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
    ~SessionManager() override;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Creates the registration state and installs it as the SIP coordinator's connection listener.
    bool Setup() override;
    // Sends REGISTER to the current proxy: SC_PENDING (the outcome follows as a
    // ServiceResultEvent), success without registering for the demo login, or a failure.
    CLStatusCode Start() override;
    // Sends the un-REGISTER: success when nothing is registered, SC_PENDING, or a failure.
    CLStatusCode Stop() override;

    // Refused credentials give ERR_LOGIN, a time-out ERR_NO_NETWORK_CONNECTION, other SIP
    // failures ERR_SERVICE_UNAVAILABLE; false for outcomes that name no failure.
    bool ConvertDiagnosticValue(unsigned int diagnostic, CommunicatorDiagnosticValue& value) const override;

    // The delay before an automatic reconnect: the configured timer plus or minus its deviation,
    // in [timer - deviation, timer + deviation - 1]; the timer alone without a positive deviation.
    int GetAutoReconnectTimer() const;

    State GetState() const;
    // The local address the SIP layer uses; empty before the first registration.
    CLString GetHostIp() const;
    // Starts a reconnect attempt on the core's task runner: success when it took the attempt,
    // SC_BUSY otherwise.
    CLStatusCode OpenSession();

private:
    friend class SessionManagerImpl;
    friend class ReconnectTask;

    SessionManagerImpl* m_impl = nullptr;
};
