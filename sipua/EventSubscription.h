// The event-subscription framework (RFC 6665), subscriber side, over belle-sip dialogs: the
// event packages in two package sets, each set with its own Allow-Events header, and the client
// subscriptions with their SUBSCRIBE requests, digest challenges, refreshes and NOTIFY answers.
// A NOTIFY is matched to its subscription by Call-ID and tags, so that the final NOTIFY after an
// un-SUBSCRIBE, which belle-sip no longer has a dialog for, still finds it. Every function runs on
// the stack thread or with the library lock held.
#pragma once

#include <belle-sip/belle-sip.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChallengeRound.h"
#include "DigestAuthenticator.h"
#include "HeldRef.h"
#include "RequestBuilder.h"
#include "SipStack.h"

namespace sipua
{

struct AccountConfig;

// Subscription states, numbered as the stack's callers know them.
enum EvsubState
{
    kEvsubNull = 0,
    kEvsubSent = 1,
    kEvsubAccepted = 2,
    kEvsubPending = 3,
    kEvsubActive = 4,
    kEvsubTerminated = 5,
    kEvsubUnknown = 6
};
const char* pjsip_evsub_state_name(int state);

constexpr int kEvsubPackageSets = 2;
constexpr int kEvsubMaxTypes = 32; // accept types, supported tokens and events of one set

struct EventPackage
{
    std::string module;
    std::string event;
    unsigned expires = 0; // default expiry in seconds
    std::vector<std::string> accept;
    std::vector<std::string> supported;
};

// The answer to a received NOTIFY; the package and the subscriber fill it in.
struct NotifyAnswer
{
    int code = 200;
    std::vector<std::pair<std::string, std::string>> headers;
};

// What a package reads from the NOTIFY requests of one subscription: the NOTIFY being answered
// reads into a copy of the last accepted value, which it replaces once the answer is below 300.
template <typename T> class NotifiedValue
{
public:
    // |read| (bool(T* pending)) reads the NOTIFY that |answer| answers; when it returns true,
    // |then| (the subscriber's callback) runs and sees the new value through Value().
    template <typename Read, typename Then> void Answer(const NotifyAnswer& answer, Read read, Then then)
    {
        pending_ = current_;
        answering_ = true;
        if (read(&pending_))
            then();
        if (answer.code < 300)
            current_ = pending_;
        answering_ = false;
    }
    // The new value while a NOTIFY is being answered, else the last accepted one.
    const T& Value() const { return answering_ ? pending_ : current_; }

private:
    T current_{};
    T pending_{};
    bool answering_ = false;
};

class EventSubscription;

// The body of a received message as it came. belle-sip splits a multipart body into its parts on
// arrival (and cannot print it again when that failed); such a body is put together again from
// its parts (delimiter, the part's headers, an empty line, its text), and is empty when belle-sip
// found no parts.
std::string ReceivedBody(belle_sip_message_t* message);

struct EvsubCallbacks
{
    // After every state change, and after every NOTIFY answered below 300.
    std::function<void(EventSubscription& subscription)> onState;
    // A NOTIFY of the subscription, before it is answered.
    std::function<void(EventSubscription& subscription, belle_sip_request_t* notify, NotifyAnswer* answer)>
        onRxNotify;
    // The subscription is due for refresh; null: a SUBSCRIBE with the current expiry goes out.
    std::function<void(EventSubscription& subscription)> onClientRefresh;
    // Each SUBSCRIBE that Initiate builds, for the subscriber's own headers.
    std::function<void(belle_sip_request_t* request)> onRequest;
};

// Where the SUBSCRIBE requests of a subscription go, and how.
struct SubscriptionRoute
{
    std::string localUri;  // From
    std::string remoteUri; // To, and the Request-URI unless requestUri is given
    std::string requestUri;
    std::vector<std::string> routes;
    TransportType transport = TransportType::Udp;
    std::vector<Credential> credentials;
};

class EventFramework
{
public:
    explicit EventFramework(SipStack& stack);
    ~EventFramework();
    EventFramework(const EventFramework&) = delete;
    EventFramework& operator=(const EventFramework&) = delete;

    // Registers a package in set |set|. Errors: kInvalidArgument (no module or event name),
    // kTooMany (32 or more accept types or supported tokens), kInvalidOperation (set 2 or more),
    // kEventPackageExists (the name is already in that set).
    Status pjsip_evsub_register_pkg2(const std::string& module, const std::string& event, unsigned expires,
                                     const std::vector<std::string>& accept,
                                     const std::vector<std::string>& supported, int set);
    // Makes set 0 or 1 the current one.
    Status pjsip_evsub_set_cur_package(int set);
    // The package of |event| for a new subscription: the current set first, then set 0.
    const EventPackage* FindPackage(const std::string& event) const;
    // The Allow-Events value of a set, and of the current set (the endpoint's).
    std::string AllowEvents(int set) const;
    std::string AllowEvents() const { return AllowEvents(currentSet_); }

    // The package of |event| that |module| registered, in either set.
    const EventPackage* FindModulePackage(const std::string& module, const std::string& event) const;

    // Creates a client subscription of |event| (kEventPackageNotFound without such a package):
    // of the package found by FindPackage, or of |module|'s own package when a module is named.
    // The framework owns it; it is released once it has terminated and its callbacks returned.
    Status CreateUac(const std::string& event, const SubscriptionRoute& route, EvsubCallbacks callbacks,
                     EventSubscription** subscription, const std::string& module = std::string());
    // Stack thread: a NOTIFY of one of the subscriptions; false when it belongs to none.
    bool HandleRequest(const belle_sip_request_event_t* event);

    SipStack& Stack() { return stack_; }

private:
    friend class EventSubscription;
    void Forget(EventSubscription* subscription);

    SipStack& stack_;
    std::vector<EventPackage> sets_[kEvsubPackageSets];
    int currentSet_ = 0;
    std::vector<EventSubscription*> live_;
};

class EventSubscription : private ClientTransactionHandler
{
public:
    static constexpr unsigned kRefreshMargin = 5;    // seconds before expiry that a refresh goes out
    static constexpr unsigned kTerminateWait = 5000; // ms an un-SUBSCRIBE waits for the final NOTIFY

    // Builds a SUBSCRIBE: the initial one until the subscription has a dialog, else one in its
    // dialog. |expires| -1 keeps the current expiry. kInvalidOperation once terminated.
    Status Initiate(int expires, belle_sip_request_t** request);
    // Sends a request built by Initiate (and given a body or headers by the caller).
    Status SendRequest(belle_sip_request_t* request);
    // Ends the subscription at once; |notify|: the state callback runs.
    void Terminate(bool notify);

    int State() const { return state_; }
    const char* StateName() const { return pjsip_evsub_state_name(state_); }
    const std::string& TerminationReason() const { return reason_; }
    // The final status of the SUBSCRIBE that ended the subscription; 0 when no SUBSCRIBE did.
    int TerminationCode() const { return terminationCode_; }
    unsigned Expires() const { return expires_; }
    const EventPackage& Package() const { return package_; }
    // The subscription's dialog is confirmed: in-dialog requests can be sent.
    bool Established() const;
    const std::string& CallId() const { return builder_.CallId(); }

    // Data of the package and of the subscriber.
    void SetPackageData(std::shared_ptr<void> data) { packageData_ = std::move(data); }
    void* PackageData() const { return packageData_.get(); }
    void SetUserData(void* data) { userData_ = data; }
    void* UserData() const { return userData_; }

private:
    friend class EventFramework;
    EventSubscription(EventFramework& framework, const EventPackage& package, const SubscriptionRoute& route,
                      EvsubCallbacks callbacks);
    ~EventSubscription() override;
    static void DeleteTask(void* self);

    belle_sip_request_t* BuildInitial(unsigned expires);
    const std::string& RequestTarget() const
    {
        return route_.requestUri.empty() ? route_.remoteUri : route_.requestUri;
    }
    void AddPackageHeaders(belle_sip_message_t* message, unsigned expires) const;
    bool Matches(belle_sip_request_t* notify) const;
    void OnNotify(const belle_sip_request_event_t* event);
    void SetState(int state, const std::string& reason);
    void ScheduleRefresh(unsigned seconds);
    void ScheduleTerminate();
    void CancelTimers();
    static int OnRefreshTimer(void* self, unsigned events);
    static int OnTerminateTimer(void* self, unsigned events);
    void OnChallengeAnswered(Status status, const DigestChallenge& challenge);
    void OnFailure(belle_sip_client_transaction_t* transaction, int code, const char* reason);

    void OnResponse(belle_sip_client_transaction_t* transaction, belle_sip_response_t* response) override;
    void OnTimeout(belle_sip_client_transaction_t* transaction) override;
    void OnTransportError(belle_sip_client_transaction_t* transaction) override;

    EventFramework* framework_;
    SipStack& stack_;
    EventPackage package_;
    SubscriptionRoute route_;
    EvsubCallbacks callbacks_;
    ChallengeRound challenge_;
    RequestBuilder builder_; // the addresses of the initial SUBSCRIBE parsed once
    int state_ = kEvsubNull;
    std::string reason_;
    int terminationCode_ = 0;
    unsigned expires_ = 0;
    std::string remoteTag_;
    belle_sip_dialog_t* dialog_ = nullptr;
    belle_sip_client_transaction_t* initial_ = nullptr; // the initial SUBSCRIBE being answered
    HeldRef<belle_sip_request_t> challenged_;           // copy of the challenged initial SUBSCRIBE
    std::vector<belle_sip_client_transaction_t*> transactions_;
    belle_sip_source_t* refreshTimer_ = nullptr;
    belle_sip_source_t* terminateTimer_ = nullptr;
    std::shared_ptr<void> packageData_;
    void* userData_ = nullptr;
};

// The steps every subscriber takes with the subscriptions it holds, each in a pointer of its own
// record (the subscription's user data being that record).

// The route of a subscription that the account |config| makes to |remoteUri|: the account's
// identity, outbound proxies, transport (while it exists) and credentials.
SubscriptionRoute AccountSubscriptionRoute(SipStack& stack, const AccountConfig& config,
                                           const std::string& remoteUri);

// The address a subscription watches, given as a name-address or a URI.
struct WatchedAddress
{
    std::string uri; // as printed again
    std::string user;
    std::string host;
    int port = 5060; // 5060 when the URI names none
};
// kInvalidUri when |text| does not parse, kInvalidScheme when it is no sip or sips URI.
Status ParseWatchedAddress(const std::string& text, WatchedAddress* address);

// The subscriber lets go of the subscription in |held|: the pointer and the subscription's user
// data are cleared, so that no callback reaches the subscriber's record again.
void ReleaseSubscription(EventSubscription*& held);
// Lets go of it and ends it at once, without a state report.
void AbandonSubscription(EventSubscription*& held);
// Sends the first SUBSCRIBE (|expires| -1: the package's expiry) of the subscription just made and
// held in |held|. When it cannot be built ("Unable to create initial SUBSCRIBE") or sent ("Unable
// to send initial SUBSCRIBE"), the subscription is abandoned unless a state report already let it go.
Status SendInitialSubscribe(EventSubscription*& held, int expires);
// Sends the un-SUBSCRIBE (Expires 0) of the subscription in |held|; the final NOTIFY, or the wait
// for it, ends the subscription. One that has terminated already is let go; one whose
// un-SUBSCRIBE cannot be built or sent is abandoned, and its status returned for the subscriber's
// log. kSuccess when |held| is null.
Status UnsubscribeHeld(EventSubscription*& held);

// The answers to a NOTIFY whose body the package refuses. Their Warning values carry code 399 and
// this endpoint's host name: 399 host "text".

// The Content-Type of a NOTIFY that has a body; null when it has none, the NOTIFY then being
// answered 400 with the Warning "Message body is not present".
belle_sip_header_content_type_t* NotifyBodyType(belle_sip_request_t* notify, NotifyAnswer* answer);
// |type| is |mime| ("type/subtype"), in any case.
bool ContentTypeIs(belle_sip_header_content_type_t* type, const char* mime);
// Answers 488 with the Accept header |accept| and the Warning |reason|.
void RefuseNotifyBody(NotifyAnswer* answer, const std::string& accept, const std::string& reason);

} // namespace sipua
