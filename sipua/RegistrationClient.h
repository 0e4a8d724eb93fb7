// The registration client: sends REGISTER for one binding, answers digest challenges, refreshes
// the binding before it expires and removes it. Every function runs with the library lock held
// (on the stack thread or a thread that parked it).
#pragma once

#include <belle-sip/belle-sip.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ChallengeRound.h"
#include "DeferredDestroy.h"
#include "MainLoopTimer.h"
#include "RequestBuilder.h"
#include "SipStack.h"

namespace sipua
{

struct RegistrationResult
{
    Status status = kSuccess; // kSuccess when a final answer arrived and was accepted
    int code = 0;             // SIP status of the last answer (408 time-out, 503 transport failure)
    std::string reason;
    int expiration = -1; // granted expiry in seconds after a 2xx, 0 after un-registration, else -1
};

class RegistrationClient : public DeferredDestroy, private ClientTransactionHandler
{
public:
    static constexpr unsigned kRefreshAtHalf = 1; // options bit 0: refresh at half the granted expiry
    using Callback = std::function<void(const RegistrationResult&)>;

    // The refresh delay after a 2xx that granted |granted| seconds (> 0).
    static unsigned RefreshDelay(unsigned granted, unsigned configuredExpiry, unsigned options);

    ~RegistrationClient() override;

    Status Init(const std::string& registrarUri, const std::string& accountUri, unsigned expires);
    void SetRoute(const std::vector<std::string>& routeUris) { routes_ = routeUris; }
    void SetTransport(TransportType type) { transport_ = type; }
    void SetCredentials(std::vector<Credential> credentials)
    {
        challenge_.SetCredentials(std::move(credentials));
    }
    // Sends a REGISTER (autoRefresh: keep the binding fresh) or the un-REGISTER (Expires 0).
    Status Register(bool autoRefresh);
    Status Unregister();
    // A TCP or TLS connection of the stack closed: a binding held over that transport (registered
    // and waiting for its refresh) is refreshed at once, over a new connection.
    void OnConnectionLost(TransportType type);

private:
    friend Status pjsip_regc_create2(SipStack& stack, unsigned options, RegistrationClient::Callback callback,
                                     RegistrationClient** client);
    RegistrationClient(SipStack& stack, unsigned options, Callback callback);

    belle_sip_request_t* BuildRequest(unsigned expires);
    Status Send(belle_sip_request_t* request);
    void Report(const RegistrationResult& result);
    void ScheduleRefresh(unsigned delaySeconds);
    void CancelRefresh();
    int GrantedExpiry(belle_sip_response_t* response, belle_sip_request_t* request) const;
    void Refresh();
    void OnChallengeAnswered(Status status, const DigestChallenge& challenge);

    void OnResponse(belle_sip_client_transaction_t* transaction, belle_sip_response_t* response) override;
    void OnTimeout(belle_sip_client_transaction_t* transaction) override;
    void OnTransportError(belle_sip_client_transaction_t* transaction) override;

    SipStack& stack_;
    unsigned options_;
    Callback callback_;
    ChallengeRound challenge_;
    std::string registrar_;
    std::string account_;
    std::vector<std::string> routes_;
    RequestBuilder builder_; // registrar, account and routes parsed once
    TransportType transport_ = TransportType::Udp;
    unsigned expires_ = 0;
    bool autoRefresh_ = true;
    bool unregistering_ = false;
    belle_sip_client_transaction_t* transaction_ = nullptr;
    std::int64_t sentAtMs_ = 0;
    MainLoopTimer refresh_{stack_, "registration refresh"};
};

// Creates a registration client with an options word (bit 0: refresh at half the granted expiry).
Status pjsip_regc_create2(SipStack& stack, unsigned options, RegistrationClient::Callback callback,
                          RegistrationClient** client);

} // namespace sipua
