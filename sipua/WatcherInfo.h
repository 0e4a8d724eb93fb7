// The watcher-information package "presence.winfo" (RFC 3857, 3858) of module "mod-winfo": its
// client subscriptions, which keep the last watcher list a NOTIFY brought, and the reader of
// "application/watcherinfo+xml" documents. The package functions run on the stack thread or
// with the library lock held; the reader runs on any thread.
#pragma once

#include <string>
#include <vector>

#include "EventSubscription.h"

namespace sipua
{

constexpr const char* kWatcherInfoPackage = "presence.winfo";
constexpr const char* kWatcherInfoType = "application/watcherinfo+xml";

enum WatcherStatus
{
    kWatcherStatusOther = 0,
    kWatcherPending = 1,
    kWatcherActive = 2,
    kWatcherWaiting = 3,
    kWatcherTerminated = 4
};

enum WatcherEvent
{
    kWatcherEventOther = 0,
    kWatcherSubscribe = 1,
    kWatcherApproved = 2,
    kWatcherDeactivated = 3,
    kWatcherProbation = 4,
    kWatcherRejected = 5,
    kWatcherTimeout = 6,
    kWatcherGiveup = 7,
    kWatcherNoresource = 8
};

struct Watcher
{
    std::string uri; // the element's text
    std::string displayName;
    std::string statusText;
    int status = kWatcherStatusOther;
    std::string eventText;
    int event = kWatcherEventOther;
};

struct WatcherInfoStatus
{
    std::string resource;
    std::vector<Watcher> watchers;
};

// Reads a watcher-information document; kBadWatcherInfo when it is not XML or not valid.
Status pjsip_pres_winfo_parse_watcherinfo(const std::string& body, WatcherInfoStatus* status);

// The package's rules for a received NOTIFY: no body (nothing to read), no Content-Type (400),
// another type or a document that does not parse (488 with Accept). True when |pending| holds a
// new watcher list and the subscriber's callback runs.
bool ReadWatcherInfoNotify(belle_sip_request_t* notify, NotifyAnswer* answer, WatcherInfoStatus* pending);

// Registers "presence.winfo" (set 0, 600 s, Accept "application/watcherinfo+xml");
// kInvalidOperation when it is registered already.
Status pjsip_pres_winfo_init_module(EventFramework& framework);
// A client subscription of the package to |route|'s remote URI; |callbacks| (copied; null for
// none) are the subscriber's. kInvalidArgument without |subscription|.
Status pjsip_pres_winfo_create_uac(EventFramework& framework, const SubscriptionRoute& route,
                                   const EvsubCallbacks* callbacks, EventSubscription** subscription);
// The watcher list of a subscription: the new one while a NOTIFY is being answered, else the
// last accepted one. kInvalidArgument, kNoPresence (not a watcher-information subscription).
Status pjsip_pres_winfo_get_status(EventSubscription* subscription, WatcherInfoStatus* status);

} // namespace sipua
