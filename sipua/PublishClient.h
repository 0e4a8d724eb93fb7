// A publication client (RFC 3903) for one event package: the initial PUBLISH with its body, a
// refresh before the publication expires (SIP-If-Match with the entity tag, no body), a fresh
// publication of the last body when the server no longer knows the tag (412), and digest
// challenges answered with the account's credentials. Every function runs with the library lock
// held (on the stack thread or a thread that parked it).
#pragma once

#include <belle-sip/belle-sip.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ChallengeRound.h"
#include "DeferredDestroy.h"
#include "EventSubscription.h"
#include "MainLoopTimer.h"
#include "RequestBuilder.h"
#include "SipStack.h"

namespace sipua
{

struct PublishResult
{
    Status status = kSuccess; // kSuccess when a final answer arrived
    int code = 0;             // its SIP status (408 time-out, 503 transport failure)
    std::string reason;
    int expiration = -1; // the granted expiry after a 2xx, else -1
};

class PublishClient : public DeferredDestroy, private ClientTransactionHandler
{
public:
    static constexpr unsigned kDefaultExpires = 600;
    // Each final answer (challenges answered here are not reported).
    using Callback = std::function<void(const PublishResult&)>;

    PublishClient(SipStack& stack, Callback callback);
    ~PublishClient() override;
    PublishClient(const PublishClient&) = delete;
    PublishClient& operator=(const PublishClient&) = delete;

    // |route|: the target (remoteUri), From and To (localUri), routes, transport, credentials.
    // kInvalidUri when an address does not parse.
    Status Init(const std::string& event, const SubscriptionRoute& route, unsigned expires);
    // Publishes |body| of |contentType| ("type/subtype") and keeps it fresh. kInvalidArgument
    // when the content type is no "type/subtype" token pair, kTransportFailure when the request
    // could not be sent.
    Status Publish(const std::string& body, const std::string& contentType);

private:
    belle_sip_request_t* BuildRequest(bool withBody);
    Status Send(belle_sip_request_t* request);
    // Reports |result|; false when the callback destroyed the client (it is gone then).
    bool Report(const PublishResult& result);
    bool Fail(Status status, int code, const char* reason);
    void Refresh();
    void OnChallengeAnswered(Status status, const DigestChallenge& challenge);

    void OnResponse(belle_sip_client_transaction_t* transaction, belle_sip_response_t* response) override;
    void OnTimeout(belle_sip_client_transaction_t* transaction) override;
    void OnTransportError(belle_sip_client_transaction_t* transaction) override;

    SipStack& stack_;
    Callback callback_;
    ChallengeRound challenge_;
    RequestBuilder builder_; // the target, the identity and the routes parsed once
    std::string event_;
    SubscriptionRoute route_;
    unsigned expires_ = kDefaultExpires;
    std::string body_;
    std::string type_;
    std::string subtype_;
    std::string etag_;     // the server's entity tag of the publication, empty before the first 2xx
    bool withBody_ = true; // the request in flight carries the body (not a refresh)
    belle_sip_client_transaction_t* transaction_ = nullptr;
    MainLoopTimer refresh_{stack_, "publication refresh"};
};

} // namespace sipua
