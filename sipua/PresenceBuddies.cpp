#include "PresenceBuddies.h"

#include <strings.h>
#include <unistd.h>

#include "CentrexPresence.h"
#include "ResourceList.h"
#include "ZsuaInternal.h"

namespace sipua
{

namespace
{

std::string HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

// The URI of a buddy address (a name-address or a bare URI); kInvalidUri or kInvalidScheme.
Status BuddyUri(const std::string& text, std::string* uri)
{
    belle_sip_header_address_t* address = belle_sip_header_address_parse(text.c_str());
    if (!address)
        return kInvalidUri;
    belle_sip_object_ref(address);
    belle_sip_uri_t* sipUri = belle_sip_header_address_get_uri(address);
    if (sipUri)
    {
        char* printed = belle_sip_uri_to_string(sipUri);
        *uri = printed;
        belle_sip_free(printed);
    }
    belle_sip_object_unref(address);
    return sipUri ? kSuccess : kInvalidScheme;
}

} // namespace

bool ReadPresenceNotify(belle_sip_request_t* notify, NotifyAnswer* answer, PresenceStatus* pending)
{
    if (!pjsua_pres_check_notify(notify, answer))
        return false;
    auto* message = BELLE_SIP_MESSAGE(notify);
    if (belle_sip_message_get_body_size(message) == 0)
        return true;
    auto* type = belle_sip_message_get_header_by_type(message, belle_sip_header_content_type_t);
    const std::string subtype = belle_sip_header_content_type_get_subtype(type);
    Status status = kSuccess;
    if (strcasecmp(subtype.c_str(), "pidf+xml") == 0)
        status = pjsip_pres_parse_pidf(ReceivedBody(message), pending);
    else if (strcasecmp(subtype.c_str(), "related") == 0)
    {
        pending->info.clear();
        status = pjsip_pres_parse_multipart_related(notify, pending);
    }
    // XPIDF and plain XML bodies are accepted as they are.
    if (status == kSuccess)
        return true;
    answer->code = 488;
    answer->headers.emplace_back("Accept", "application/pidf+xml, application/xpidf+xml");
    answer->headers.emplace_back(
        "Warning",
        "399 " + HostName() + " \"" +
            (status == kBadPidf ? "Bad PIDF content for presence" : "Bad Content-Type for presence") + "\"");
    return false;
}

PresenceBuddies::PresenceBuddies(SipStack& stack, EventFramework& framework, Accounts& accounts)
    : stack_(stack), framework_(framework), accounts_(accounts)
{
}

PresenceBuddies::~PresenceBuddies()
{
    for (Buddy& buddy : buddies_)
    {
        if (EventSubscription* subscription = buddy.subscription)
        {
            Detach(buddy);
            subscription->Terminate(false);
        }
    }
}

Status PresenceBuddies::pjsua_buddy_add(const BuddyConfig& config, int* id)
{
    if (!id)
        return kInvalidArgument;
    int free = 0;
    while (free < kMaxBuddies && !buddies_[free].uri.empty())
        ++free;
    if (free == kMaxBuddies)
        return kTooMany;
    std::string uri;
    Status status = BuddyUri(config.uri, &uri);
    if (status != kSuccess)
    {
        log_error("Unable to add buddy (error_code=%d)", status);
        return status;
    }
    Buddy& buddy = buddies_[free];
    buddy = Buddy();
    buddy.uri = uri;
    buddy.kind = config.kind;
    buddy.userData = config.userData;
    *id = free;
    return pjsua_buddy_subscribe_pres(free, config.subscribe);
}

Status PresenceBuddies::pjsua_buddy_del(int id)
{
    if (id < 0 || id >= kMaxBuddies || buddies_[id].uri.empty())
        return kInvalidArgument;
    buddies_[id].subscribe = false;
    Unsubscribe(buddies_[id]);
    Detach(buddies_[id]);
    buddies_[id] = Buddy();
    return kSuccess;
}

Status PresenceBuddies::pjsua_buddy_subscribe_pres(int id, bool subscribe)
{
    if (id < 0 || id >= kMaxBuddies || buddies_[id].uri.empty())
        return kInvalidArgument;
    Buddy& buddy = buddies_[id];
    buddy.subscribe = subscribe;
    if (!subscribe)
        Unsubscribe(buddy);
    else if (!buddy.subscription)
        Subscribe(buddy);
    return kSuccess;
}

const WatcherInfoStatus* PresenceBuddies::pjsua_buddy_get_winfo_status(int id) const
{
    return id >= 0 && id < kMaxBuddies ? &buddies_[id].watchers : nullptr;
}

Status PresenceBuddies::pjsua_buddy_get_pres_status_info(int id, PresenceStatus* status) const
{
    if (id < 0 || id >= kMaxBuddies || !status)
        return kInvalidArgument;
    *status = buddies_[id].presence;
    return kSuccess;
}

void PresenceBuddies::Detach(Buddy& buddy)
{
    if (buddy.subscription)
        buddy.subscription->SetUserData(nullptr);
    buddy.subscription = nullptr;
}

PresenceBuddies::Buddy* PresenceBuddies::BuddyOf(EventSubscription& subscription)
{
    for (Buddy& buddy : buddies_)
    {
        if (buddy.subscription == &subscription && subscription.UserData() == &buddy)
            return &buddy;
    }
    return nullptr;
}

void PresenceBuddies::Subscribe(Buddy& buddy)
{
    AccountConfig* config = accounts_.Config(accounts_.DefaultAccount());
    if (!config)
    {
        log_error("Unable to create dialog (error_code=%d)", kInvalidOperation);
        return;
    }
    SubscriptionRoute route;
    route.localUri = config->id;
    route.remoteUri = buddy.uri;
    route.routes = config->proxies;
    if (stack_.TransportExists(config->transportId))
        route.transport = stack_.TransportTypeOf(config->transportId);
    route.credentials = config->credentials;
    EvsubCallbacks callbacks;
    callbacks.onState = [this](EventSubscription& subscription) { OnState(subscription); };
    EventSubscription* subscription = nullptr;
    Status status = kUnknownError;
    if (buddy.kind == kBuddyPresence)
    {
        callbacks.onRxNotify =
            [this](EventSubscription& evsub, belle_sip_request_t* notify, NotifyAnswer* answer)
        {
            Buddy* owner = BuddyOf(evsub);
            if (!owner)
                return;
            owner->pending = owner->presence;
            ReadPresenceNotify(notify, answer, &owner->pending);
            if (answer->code < 300)
                owner->presence = owner->pending;
        };
        status = framework_.CreateUac("presence", route, std::move(callbacks), &subscription);
    }
    else if (buddy.kind == kBuddyWatcherInfo)
    {
        status = pjsip_pres_winfo_create_uac(framework_, route, &callbacks, &subscription);
    }
    if (status != kSuccess)
    {
        log_error("Unable to create presence client (error_code=%d)", status);
        return;
    }
    subscription->SetUserData(&buddy);
    buddy.subscription = subscription;
    belle_sip_request_t* request = nullptr;
    status = subscription->Initiate(-1, &request);
    if (status == kSuccess)
        status = subscription->SendRequest(request);
    if (status != kSuccess)
    {
        log_error("Unable to send initial SUBSCRIBE (error_code=%d)", status);
        if (buddy.subscription == subscription)
        {
            Detach(buddy);
            subscription->Terminate(false);
        }
    }
}

void PresenceBuddies::Unsubscribe(Buddy& buddy)
{
    EventSubscription* subscription = buddy.subscription;
    if (!subscription)
        return;
    if (subscription->State() == kEvsubTerminated)
    {
        Detach(buddy);
        return;
    }
    belle_sip_request_t* request = nullptr;
    Status status = subscription->Initiate(0, &request);
    if (status == kSuccess)
        status = subscription->SendRequest(request);
    if (status != kSuccess)
    {
        Detach(buddy);
        subscription->Terminate(false);
        log_error("Unable to unsubscribe presence (error_code=%d)", status);
    }
}

void PresenceBuddies::OnState(EventSubscription& subscription)
{
    Buddy* buddy = BuddyOf(subscription);
    if (!buddy)
        return;
    log_debug("Presence subscription to %s is %s", buddy->uri.c_str(), subscription.StateName());
    if (buddy->kind == kBuddyWatcherInfo)
        pjsip_pres_winfo_get_status(&subscription, &buddy->watchers);
    if (subscription.State() == kEvsubTerminated)
        Detach(*buddy);
}

} // namespace sipua
