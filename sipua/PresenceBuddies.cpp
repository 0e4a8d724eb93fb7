#include "PresenceBuddies.h"

#include <strings.h>

#include "CentrexPresence.h"
#include "ResourceList.h"
#include "ZsuaInternal.h"

namespace sipua
{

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
    RefuseNotifyBody(answer, kPresenceNotifyAccept,
                     status == kBadPidf ? "Bad PIDF content for presence" : "Bad Content-Type for presence");
    return false;
}

PresenceBuddies::PresenceBuddies(SipStack& stack, EventFramework& framework, Accounts& accounts)
    : stack_(stack), framework_(framework), accounts_(accounts)
{
}

PresenceBuddies::~PresenceBuddies()
{
    for (Buddy& buddy : buddies_)
        AbandonSubscription(buddy.subscription);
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
    WatchedAddress address;
    Status status = ParseWatchedAddress(config.uri, &address);
    if (status != kSuccess)
    {
        log_error("Unable to add buddy (error_code=%d)", status);
        return status;
    }
    Buddy& buddy = buddies_[free];
    buddy = Buddy();
    buddy.uri = address.uri;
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
    ReleaseSubscription(buddies_[id].subscription);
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
    *status = buddies_[id].presence.Value();
    return kSuccess;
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
    SubscriptionRoute route = AccountSubscriptionRoute(stack_, *config, buddy.uri);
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
            owner->presence.Answer(
                *answer, [&](PresenceStatus* pending) { return ReadPresenceNotify(notify, answer, pending); },
                [] {});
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
    SendInitialSubscribe(buddy.subscription, -1);
}

void PresenceBuddies::Unsubscribe(Buddy& buddy)
{
    Status status = UnsubscribeHeld(buddy.subscription);
    if (status != kSuccess)
        log_error("Unable to unsubscribe presence (error_code=%d)", status);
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
        ReleaseSubscription(buddy->subscription);
}

} // namespace sipua
