/*
 * Keeps a fixed table of watched addresses for three event packages and turns the NOTIFY bodies
 * received for them into a small state per slot. Adding, deleting and switching a buddy go through
 * its subscribe flag; RefreshAll then compares that flag with the subscription held and calls
 * Subscribe or Unsubscribe to bring them into line. The repeating timer runs the same comparison,
 * so an attempt that failed is made again later. Subscription callbacks find their slot through
 * BuddyOf, and OnRxNotify hands the body to the parser of the slot's package. The library lock
 * guards the slots, the parsed states and the timer, and public methods call each other while
 * holding it, so it has to be recursive.
 */
#include "Ipcentrex.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "WideText.h"
#include "XmlLookup.h"
#include "ZsuaInternal.h"

namespace sipua
{

namespace
{

constexpr const char* kModule = "mod-ipcentrex";
constexpr std::size_t kNoteMax = 256;

struct PackageDescriptor
{
    const char* accept;
    const char* event;
    unsigned expires;
};

// Indexed by the package number of a buddy, so the rows must stay in the order of the
// IpcentrexPackage values. The expiry here is used both for registering the package and for the
// initial SUBSCRIBE.
const PackageDescriptor kPackages[kIpcentrexPackages] = {
    {"application/pidf+xml", "presence", 600},
    {"application/dialog-info+xml", "dialog", 600},
    {"application/simple-message-summary", "message-summary", 600},
};

// At most |limit| bytes of |text|, not ending inside a UTF-8 sequence.
std::string Cut(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // Steps back while the first byte to be dropped is a continuation byte (10xxxxxx), so a split
    // character goes as a whole. With limit 4 and "abc" followed by the two bytes C3 A9, text[4]
    // is A9, end becomes 3 and "abc" is returned. Reading text[end] stays in range because the
    // text is longer than the limit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The "value" attribute decides, compared without regard to case; a value other than "on" counts
// as off.
bool IndicatorOn(const xmlNode* indicators, const char* name)
{
    return strcasecmp(XmlAttribute(pj_xml_find_node_partial_name(indicators, name), "value").c_str(), "on") ==
           0;
}

} // namespace

// Needs both a tuple and a person element. The state is reset only after that check, so a rejected
// body leaves the previous state standing, while an accepted one replaces it entirely and keeps
// nothing from an earlier NOTIFY.
bool ParseIpcentrexPresence(const std::string& body, IpcentrexPresenceState* state)
{
    XmlDocument document = XmlParse(body);
    const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    const xmlNode* tuple = pj_xml_find_node_partial_name(root, "tuple");
    const xmlNode* person = pj_xml_find_node_partial_name(root, "person");
    if (!tuple || !person)
        return false;
    *state = IpcentrexPresenceState();
    state->note = Cut(XmlChildText(tuple, "note"), kNoteMax);
    const xmlNode* activities = pj_xml_find_node_partial_name(person, "activities");
    // The order of the tests is a priority: a person marked both busy and away gets 2, and one
    // with none of the three names gets 3.
    state->activity = pj_xml_find_node_partial_name(activities, "busy")        ? 2
                      : pj_xml_find_node_partial_name(activities, "away")      ? 1
                      : pj_xml_find_node_partial_name(activities, "available") ? 0
                                                                               : 3;
    // Without an indicators element the flags keep the 0 given by the reset above.
    if (const xmlNode* indicators = pj_xml_find_node_partial_name(person, "indicators"))
    {
        state->dnd = IndicatorOn(indicators, "dnd");
        state->followMe = IndicatorOn(indicators, "follow-me");
        state->callWaiting = IndicatorOn(indicators, "call-waiting");
        state->secretaryScreening = IndicatorOn(indicators, "secretary-screening");
        state->absentReason = IndicatorOn(indicators, "absent_reason");
    }
    return true;
}

// Reads the state element inside a dialog element and maps its text to an IpcentrexDialogState.
// Without such an element the result is false and the caller's value is untouched.
bool ParseIpcentrexDialog(const std::string& body, int* state)
{
    XmlDocument document = XmlParse(body);
    const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    const xmlNode* dialogState =
        pj_xml_find_node_partial_name(pj_xml_find_node_partial_name(root, "dialog"), "state");
    if (!dialogState)
        return false;
    const std::string text = Trimmed(XmlText(dialogState));
    static const char* const kNames[] = {"trying", "proceeding", "early", "confirmed", "terminated"};
    *state = kIpcentrexDialogOther;
    // The names stand in the order of the enum values from kIpcentrexDialogTrying on, so the index
    // is the offset: "confirmed" is at 3 and gives 2 + 3 = 5, kIpcentrexDialogConfirmed. Text that
    // matches no name leaves kIpcentrexDialogOther. The bound 5 is the length of kNames and must
    // change with it.
    for (int i = 0; i < 5; ++i)
    {
        if (strcasecmp(text.c_str(), kNames[i]) == 0)
            *state = kIpcentrexDialogTrying + i;
    }
    return true;
}

// Reads "name: value" lines into a state that is reset first, so an empty body clears everything.
// Names are matched without regard to case, unknown ones are skipped, and the last of several
// lines with the same name and a readable value wins.
void ParseIpcentrexMwi(const std::string& body, IpcentrexMwiState* state)
{
    *state = IpcentrexMwiState();
    static const char* const kClasses[kMessageClasses] = {
        "voice-message", "fax-message", "pager-message", "multimedia-message", "text-message", "none"};
    std::size_t at = 0;
    while (at < body.size())
    {
        std::size_t end = body.find('\n', at);
        std::string line = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? body.size() : end + 1;
        // Lines may end in CR LF or in LF alone; the CR is dropped here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first colon separates name and value, so an account such as "sip:user@host" keeps
        // its own colon. A line without a colon or without a name, the blank line included, ends
        // the whole reading, not just that line.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || Trimmed(line.substr(0, colon)).empty())
            break;
        const std::string name = Trimmed(line.substr(0, colon));
        const std::string value = Trimmed(line.substr(colon + 1));
        if (strcasecmp(name.c_str(), "Messages-Waiting") == 0)
        {
            state->waiting = strcasecmp(value.c_str(), "yes") == 0 ? 1 : 0;
            continue;
        }
        if (strcasecmp(name.c_str(), "Message-Account") == 0)
        {
            state->account = Cut(value, kMessageAccountMax);
            continue;
        }
        for (int i = 0; i < kMessageClasses; ++i)
        {
            if (strcasecmp(name.c_str(), kClasses[i]) != 0)
                continue;
            MessageCounts counts;
            // Spaces in the format match any amount of white space, also none. "2/8 (0/2)" gives 2
            // new, 8 old, 0 urgent new and 2 urgent old; "2/8" converts two numbers and is
            // accepted with the urgent counts at 0. A lone "2" converts one, so the class keeps
            // its earlier counts.
            if (std::sscanf(value.c_str(), "%u / %u ( %u / %u )", &counts.newCount, &counts.oldCount,
                            &counts.urgentNew, &counts.urgentOld) >= 2)
                state->classes[i] = counts;
        }
    }
}

Status pjsip_ipcentrex_init_modules(EventFramework& framework)
{
    // All three names are checked before the first registration, so a call that finds one of them
    // taken registers nothing.
    for (const PackageDescriptor& package : kPackages)
    {
        if (framework.FindModulePackage(kModule, package.event))
            return kInvalidOperation;
    }
    // Stops at the first failure and returns its status; packages registered before it stay
    // registered.
    for (const PackageDescriptor& package : kPackages)
    {
        Status status = framework.pjsip_evsub_register_pkg2(kModule, package.event, package.expires,
                                                            {package.accept}, {}, 1);
        if (status != kSuccess)
            return status;
    }
    return kSuccess;
}

void pjsua_ipcentrex_buddy_config_default(IpcentrexBuddyConfig* config)
{
    if (config)
        *config = IpcentrexBuddyConfig();
}

Ipcentrex::Ipcentrex(SipStack& stack, EventFramework& framework, Accounts& accounts, StateCallback onState)
    : stack_(stack), framework_(framework), accounts_(accounts), onState_(std::move(onState))
{
    // Each slot carries its own position, so that a Buddy reference alone is enough to find its
    // package row and its entry in the state arrays.
    for (int p = 0; p < kIpcentrexPackages; ++p)
    {
        for (int i = 0; i < kBuddies; ++i)
        {
            packages_[p].buddies[i].index = i;
            packages_[p].buddies[i].package = p;
        }
    }
}

Ipcentrex::~Ipcentrex()
{
    // The timer holds a raw pointer to this object, and the subscription callbacks capture it too,
    // so both are given up before the members are destroyed.
    if (timer_)
    {
        belle_sip_main_loop_remove_source(stack_.MainLoop(), timer_);
        belle_sip_object_unref(timer_);
    }
    for (Package& package : packages_)
    {
        for (Buddy& buddy : package.buddies)
            AbandonSubscription(buddy.subscription);
    }
}

// Checks only the ranges and may return a free slot; callers that need a live buddy test InUse as
// well.
Ipcentrex::Buddy* Ipcentrex::Find(int package, int id)
{
    if (package < 0 || package >= kIpcentrexPackages || id < 0 || id >= kBuddies)
        return nullptr;
    return &packages_[package].buddies[id];
}

// Takes the lowest free slot and fills it only once the address has been parsed, so a bad address
// leaves the slot free. The list is checked for room first: when it is full the answer is kTooMany
// even for a bad address. Duplicates are not looked for, so one address can hold several slots.
Status Ipcentrex::pjsua_ipcentrex_buddy_add(int package, const IpcentrexBuddyConfig& config, int* id)
{
    LibraryLockGuard lock(stack_);
    if (package < 0 || package >= kIpcentrexPackages || !id)
        return kInvalidArgument;
    Package& list = packages_[package];
    Buddy* free = nullptr;
    for (Buddy& buddy : list.buddies)
    {
        if (!buddy.InUse())
        {
            free = &buddy;
            break;
        }
    }
    if (!free)
        return kTooMany;
    WatchedAddress address;
    Status status = ParseWatchedAddress(config.uri, &address);
    if (status != kSuccess)
    {
        log_error("Unable to add ipcentrex_buddy (error_code=%d)", status);
        return status;
    }
    // Storing the address is what marks the slot as in use, so it must come before the subscribe
    // call, which refuses a free slot.
    free->address = address;
    free->userData = config.userData;
    free->subscribe = config.subscribe;
    free->reason.clear();
    *id = free->index;
    return pjsua_ipcentrex_buddy_subscribe(package, free->index, config.subscribe);
}

// Switches the flag off first, which unsubscribes through RefreshAll, then releases the
// subscription and clears the parsed state. ClearState needs the slot's index and package, so it
// runs before the slot is wiped.
Status Ipcentrex::pjsua_ipcentrex_buddy_del(int package, int id)
{
    LibraryLockGuard lock(stack_);
    Buddy* buddy = Find(package, id);
    if (!buddy)
        return kInvalidArgument;
    if (!buddy->InUse())
        return kSuccess;
    pjsua_ipcentrex_buddy_subscribe(package, id, 0);
    ReleaseSubscription(buddy->subscription);
    ClearState(*buddy);
    // Assigning a fresh Buddy zeroes index and package as well as the address. Both are put back,
    // or slot 5 would later report itself as buddy 0 and write into the state of that one.
    const int index = buddy->index;
    *buddy = Buddy();
    buddy->index = index;
    buddy->package = package;
    return kSuccess;
}

// Records the wish as 0 or 1 and lets RefreshAll act on it. That pass covers all buddies, so
// others still waiting for a subscription are tried too. A SUBSCRIBE that cannot be sent is not
// reported here: the result is still kSuccess and the next pass looks at the buddy again.
Status Ipcentrex::pjsua_ipcentrex_buddy_subscribe(int package, int id, int on)
{
    LibraryLockGuard lock(stack_);
    Buddy* buddy = Find(package, id);
    if (!buddy || !buddy->InUse())
        return kInvalidArgument;
    buddy->subscribe = on ? 1 : 0;
    RefreshAll();
    return kSuccess;
}

// Subscribes at once instead of waiting for the timer when the buddy has no subscription. One that
// exists is left alone, and a failed attempt still returns kSuccess.
Status Ipcentrex::pjsua_ipcentrex_buddy_update(int package, int id)
{
    LibraryLockGuard lock(stack_);
    Buddy* buddy = Find(package, id);
    if (!buddy || !buddy->InUse())
        return kInvalidArgument;
    if (!buddy->subscribe)
        return kInvalidOperation;
    if (!buddy->subscription)
        Subscribe(*buddy);
    return kSuccess;
}

// The text goes through the same parser as in pjsua_ipcentrex_buddy_add, so both sides are
// compared in parsed form: user and host without regard to case, and the port. The lowest matching
// index is returned, or -1 for no match, a bad package or unreadable text.
int Ipcentrex::pjsua_ipcentrex_buddy_find(int package, const std::string& text)
{
    LibraryLockGuard lock(stack_);
    if (package < 0 || package >= kIpcentrexPackages)
        return -1;
    WatchedAddress address;
    if (ParseWatchedAddress(text, &address) != kSuccess)
        return -1;
    for (const Buddy& buddy : packages_[package].buddies)
    {
        const WatchedAddress& watched = buddy.address;
        if (buddy.InUse() && strcasecmp(watched.user.c_str(), address.user.c_str()) == 0 &&
            strcasecmp(watched.host.c_str(), address.host.c_str()) == 0 && watched.port == address.port)
            return buddy.index;
    }
    return -1;
}

int Ipcentrex::pjsua_ipcentrex_buddy_count(int package)
{
    LibraryLockGuard lock(stack_);
    if (package < 0 || package >= kIpcentrexPackages)
        return 0;
    const auto& buddies = packages_[package].buddies;
    return static_cast<int>(
        std::count_if(buddies.begin(), buddies.end(), [](const Buddy& buddy) { return buddy.InUse(); }));
}

bool Ipcentrex::pjsua_ipcentrex_buddy_is_valid(int package, int id)
{
    LibraryLockGuard lock(stack_);
    const Buddy* buddy = Find(package, id);
    return buddy && buddy->InUse();
}

// On entry *count is the room in ids, on return the number written. With five buddies in use and
// *count at 3, the three lowest indexes are stored and *count stays 3, so a full array does not
// tell whether more exist.
Status Ipcentrex::pjsua_enum_ipcentrex_buddies(int package, int ids[], unsigned* count)
{
    LibraryLockGuard lock(stack_);
    if (package < 0 || package >= kIpcentrexPackages || !ids || !count)
        return kInvalidArgument;
    unsigned found = 0;
    for (const Buddy& buddy : packages_[package].buddies)
    {
        if (found < *count && buddy.InUse())
            ids[found++] = buddy.index;
    }
    *count = found;
    return kSuccess;
}

Status Ipcentrex::pjsua_ipcentrex_buddy_set_user_data(int package, int id, void* userData)
{
    LibraryLockGuard lock(stack_);
    Buddy* buddy = Find(package, id);
    if (!buddy || !buddy->InUse())
        return kInvalidArgument;
    buddy->userData = userData;
    return kSuccess;
}

void* Ipcentrex::pjsua_ipcentrex_buddy_get_user_data(int package, int id)
{
    LibraryLockGuard lock(stack_);
    Buddy* buddy = Find(package, id);
    return buddy && buddy->InUse() ? buddy->userData : nullptr;
}

// A held subscription supplies the state, with a reason only once it has terminated. Without one
// the state is kEvsubNull and the reason is the one OnState saved, so the cause of the last
// termination can still be read after the subscription is gone.
Status Ipcentrex::pjsua_ipcentrex_buddy_get_info(int package, int id, IpcentrexBuddyInfo* info)
{
    LibraryLockGuard lock(stack_);
    Buddy* buddy = Find(package, id);
    if (!buddy || !buddy->InUse() || !info)
        return kInvalidArgument;
    *info = IpcentrexBuddyInfo();
    info->id = buddy->index;
    info->package = package;
    info->uri = buddy->address.uri;
    info->subscribe = buddy->subscribe;
    if (buddy->subscription)
    {
        info->state = buddy->subscription->State();
        info->stateText = buddy->subscription->StateName();
        if (info->state == kEvsubTerminated)
            info->reason = Cut(buddy->subscription->TerminationReason(), kReasonMax);
    }
    else
    {
        info->stateText = pjsip_evsub_state_name(kEvsubNull);
        info->reason = buddy->reason;
    }
    return kSuccess;
}

// The three state getters test only the id range, not whether the slot is in use; a free slot
// yields the default state, which ClearState restores on deletion.
int Ipcentrex::pjsip_ipcentrex_presence_get_state(int id, IpcentrexPresenceState* state)
{
    LibraryLockGuard lock(stack_);
    if (id < 0 || id >= kBuddies || !state)
        return 0;
    *state = presence_[id];
    return 1;
}

int Ipcentrex::pjsip_ipcentrex_dialog_get_state(int id, int* state)
{
    LibraryLockGuard lock(stack_);
    if (id < 0 || id >= kBuddies || !state)
        return 0;
    *state = dialogs_[id];
    return 1;
}

int Ipcentrex::pjsip_ipcentrex_mwi_get_state(int id, IpcentrexMwiState* state)
{
    LibraryLockGuard lock(stack_);
    if (id < 0 || id >= kBuddies || !state)
        return 0;
    *state = mwi_[id];
    return 1;
}

// The flag is never reset, so a second call does nothing, also after pjsua_ipcentrex_shutdown.
void Ipcentrex::pjsua_ipcentrex_start()
{
    LibraryLockGuard lock(stack_);
    if (started_)
        return;
    started_ = true;
    timer_ = belle_sip_main_loop_create_timeout(stack_.MainLoop(), &Ipcentrex::OnTimer, this,
                                                kRefreshSeconds * 1000, "ipcentrex refresh");
}

void Ipcentrex::pjsua_ipcentrex_shutdown()
{
    LibraryLockGuard lock(stack_);
    if (timer_)
    {
        belle_sip_main_loop_remove_source(stack_.MainLoop(), timer_);
        belle_sip_object_unref(timer_);
        // Keeps the destructor from removing and releasing the same source again.
        timer_ = nullptr;
    }
    // With the flags cleared, RefreshAll takes its unsubscribe branch for each subscription still
    // held. The buddies themselves keep their slots and addresses.
    for (Package& package : packages_)
    {
        for (Buddy& buddy : package.buddies)
            buddy.subscribe = 0;
    }
    RefreshAll();
}

int Ipcentrex::OnTimer(void* data, unsigned)
{
    auto* self = static_cast<Ipcentrex*>(data);
    LibraryLockGuard lock(self->stack_);
    self->RefreshAll();
    // Keeps the source armed, so the same timer fires again after the next interval.
    return BELLE_SIP_CONTINUE;
}

// One lock guards the buddies and their subscriptions here: the library lock.
void Ipcentrex::RefreshAll()
{
    for (Package& package : packages_)
    {
        for (Buddy& buddy : package.buddies)
        {
            if (!buddy.InUse())
                continue;
            // Flag and subscription that agree need no action, so repeated passes are harmless. A
            // buddy switched off is unsubscribed on each pass for as long as its subscription is
            // still held.
            if (buddy.subscribe && !buddy.subscription)
                Subscribe(buddy);
            else if (!buddy.subscribe && buddy.subscription)
                Unsubscribe(buddy);
        }
    }
}

void Ipcentrex::ClearState(const Buddy& buddy)
{
    switch (buddy.package)
    {
    case kIpcentrexPresence:
        presence_[buddy.index] = IpcentrexPresenceState();
        break;
    case kIpcentrexDialog:
        dialogs_[buddy.index] = kIpcentrexDialogNone;
        break;
    default:
        mwi_[buddy.index] = IpcentrexMwiState();
        break;
    }
}

// A callback counts only if its subscription is the one the slot holds now. Late events of a
// replaced or released subscription, and those raised before Subscribe has stored the pointer,
// give null and are ignored.
Ipcentrex::Buddy* Ipcentrex::BuddyOf(EventSubscription& subscription)
{
    auto* buddy = static_cast<Buddy*>(subscription.UserData());
    return buddy && buddy->subscription == &subscription ? buddy : nullptr;
}

// Uses the default account as it is at this moment. On failure it logs and leaves the buddy
// without a subscription but with its flag on, which is what makes the next RefreshAll try again.
void Ipcentrex::Subscribe(Buddy& buddy)
{
    const int account = accounts_.DefaultAccount();
    AccountConfig* config = accounts_.Config(account);
    if (!config)
    {
        log_error("Unable to create dialog (error_code=%d)", kInvalidOperation);
        return;
    }
    log_debug("Using account %d for ipcentrex_buddy %d subscription", account, buddy.index);
    SubscriptionRoute route = AccountSubscriptionRoute(stack_, *config, buddy.address.uri);
    // The operator's server takes these subscriptions at the subscriber's own address.
    route.requestUri = config->id;
    EvsubCallbacks callbacks;
    callbacks.onState = [this](EventSubscription& subscription) { OnState(subscription); };
    callbacks.onRxNotify = [this](EventSubscription& subscription, belle_sip_request_t* notify, NotifyAnswer*)
    { OnRxNotify(subscription, notify); };
    EventSubscription* subscription = nullptr;
    Status status = framework_.CreateUac(kPackages[buddy.package].event, route, std::move(callbacks),
                                         &subscription, kModule);
    if (status != kSuccess)
    {
        log_error("Unable to create presence client (error_code=%d)", status);
        return;
    }
    // Both links must be set before the SUBSCRIBE goes out: BuddyOf needs the user data and the
    // stored pointer, and without them a state change during sending would be dropped.
    subscription->SetUserData(&buddy);
    buddy.subscription = subscription;
    SendInitialSubscribe(buddy.subscription, static_cast<int>(kPackages[buddy.package].expires));
}

void Ipcentrex::Unsubscribe(Buddy& buddy)
{
    Status status = UnsubscribeHeld(buddy.subscription);
    if (status != kSuccess)
        log_error("Unable to unsubscribe presence (error_code=%d)", status);
}

// Saves the termination reason in the slot, reports the change, and only then clears the state and
// releases the subscription, so the callback can still read the terminated state and the last
// parsed values.
void Ipcentrex::OnState(EventSubscription& subscription)
{
    Buddy* buddy = BuddyOf(subscription);
    if (!buddy)
        return;
    log_debug("Presence subscription to %s is %s", buddy->address.uri.c_str(), subscription.StateName());
    const bool terminated = subscription.State() == kEvsubTerminated;
    buddy->reason = terminated ? Cut(subscription.TerminationReason(), kReasonMax) : std::string();
    if (onState_)
        onState_(buddy->package, buddy->index);
    // The callback may have deleted or changed this buddy, so the link is tested again before
    // anything is released. The slot itself lies in a fixed array and stays valid.
    if (terminated && buddy->subscription == &subscription)
    {
        ClearState(*buddy);
        ReleaseSubscription(buddy->subscription);
    }
}

// For presence and dialog an empty or rejected body keeps the last known state. For
// message-summary an empty body is parsed as an empty string, which resets the counts and the
// waiting flag.
void Ipcentrex::OnRxNotify(EventSubscription& subscription, belle_sip_request_t* notify)
{
    Buddy* buddy = BuddyOf(subscription);
    if (!buddy)
        return;
    auto* message = BELLE_SIP_MESSAGE(notify);
    const bool hasBody = belle_sip_message_get_body_size(message) > 0;
    switch (buddy->package)
    {
    case kIpcentrexPresence:
        if (hasBody)
            ParseIpcentrexPresence(ReceivedBody(message), &presence_[buddy->index]);
        break;
    case kIpcentrexDialog:
        if (hasBody)
            ParseIpcentrexDialog(ReceivedBody(message), &dialogs_[buddy->index]);
        break;
    default:
        ParseIpcentrexMwi(hasBody ? ReceivedBody(message) : std::string(), &mwi_[buddy->index]);
        break;
    }
}

} // namespace sipua
