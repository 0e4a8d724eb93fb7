// The stack's presence buddies: up to 8 watched addresses, each subscribed either to the
// "presence" package, whose PIDF and resource-list NOTIFY bodies give the buddy's presence
// status, or to the watcher-information package, whose documents give the buddy's watcher list.
// Every function runs on the stack thread or with the library lock held.
#pragma once

#include <array>
#include <string>

#include "Account.h"
#include "EventSubscription.h"
#include "PresenceDocuments.h"
#include "WatcherInfo.h"

namespace sipua
{

enum BuddyKind
{
    kBuddyPresence = 0,
    kBuddyWatcherInfo = 1
};

struct BuddyConfig
{
    std::string uri;
    bool subscribe = false;
    int kind = kBuddyPresence;
    void* userData = nullptr;
};

// The checks and reading of a presence NOTIFY (library lock held): PIDF and resource-list
// bodies are parsed into |pending|; true when the subscriber's callback runs.
bool ReadPresenceNotify(belle_sip_request_t* notify, NotifyAnswer* answer, PresenceStatus* pending);

class PresenceBuddies
{
public:
    static constexpr int kMaxBuddies = 8;

    PresenceBuddies(SipStack& stack, EventFramework& framework, Accounts& accounts);
    ~PresenceBuddies();
    PresenceBuddies(const PresenceBuddies&) = delete;
    PresenceBuddies& operator=(const PresenceBuddies&) = delete;

    // kTooMany beyond 8 buddies, kInvalidUri, kInvalidScheme. Subscribes when the flag is set.
    Status pjsua_buddy_add(const BuddyConfig& config, int* id);
    Status pjsua_buddy_del(int id);
    Status pjsua_buddy_subscribe_pres(int id, bool subscribe);
    // The last accepted watcher list of a watcher-information buddy; null for ids outside 0..7.
    const WatcherInfoStatus* pjsua_buddy_get_winfo_status(int id) const;
    // The last accepted presence status; kInvalidArgument for ids outside 0..7.
    Status pjsua_buddy_get_pres_status_info(int id, PresenceStatus* status) const;

private:
    struct Buddy
    {
        std::string uri; // empty: free
        bool subscribe = false;
        int kind = kBuddyPresence;
        void* userData = nullptr;
        EventSubscription* subscription = nullptr;
        NotifiedValue<PresenceStatus> presence;
        WatcherInfoStatus watchers;
    };

    void Subscribe(Buddy& buddy);
    void Unsubscribe(Buddy& buddy);
    Buddy* BuddyOf(EventSubscription& subscription);
    void OnState(EventSubscription& subscription);

    SipStack& stack_;
    EventFramework& framework_;
    Accounts& accounts_;
    std::array<Buddy, kMaxBuddies> buddies_;
};

} // namespace sipua
