// The operator's flavour of the "presence", "dialog" and "message-summary" packages, owned by
// the module "mod-ipcentrex" in package set 1, and its buddy list: up to 64 watched addresses
// per package, each with a small state read from its NOTIFY bodies, refreshed every 300 s.
// Nothing in this system adds such a buddy; the module and its timer are in place. Every
// function runs on the stack thread or takes the library lock.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "Account.h"
#include "EventSubscription.h"

namespace sipua
{

enum IpcentrexPackage
{
    kIpcentrexPresence = 0,
    kIpcentrexDialog = 1,
    kIpcentrexMwi = 2,
    kIpcentrexPackages = 3
};

struct IpcentrexPresenceState
{
    int activity = 0; // 0 available, 1 away, 2 busy, 3 other
    std::string note; // at most 256 characters
    int dnd = 0;
    int followMe = 0;
    int callWaiting = 0;
    int secretaryScreening = 0;
    int absentReason = 0;
};

enum IpcentrexDialogState
{
    kIpcentrexDialogNone = 0,
    kIpcentrexDialogOther = 1,
    kIpcentrexDialogTrying = 2,
    kIpcentrexDialogProceeding = 3,
    kIpcentrexDialogEarly = 4,
    kIpcentrexDialogConfirmed = 5,
    kIpcentrexDialogTerminated = 6
};

struct MessageCounts
{
    unsigned newCount = 0;
    unsigned oldCount = 0;
    unsigned urgentNew = 0;
    unsigned urgentOld = 0;
};

// Message classes in the order voice, fax, pager, multimedia, text, none.
constexpr int kMessageClasses = 6;
constexpr std::size_t kMessageAccountMax = 256; // bytes of the account text kept

struct IpcentrexMwiState
{
    int waiting = 0;
    std::string account;
    MessageCounts classes[kMessageClasses];
};

// The NOTIFY body readers; false (the state as it was) for a body they ignore.
bool ParseIpcentrexPresence(const std::string& body, IpcentrexPresenceState* state);
bool ParseIpcentrexDialog(const std::string& body, int* state);
void ParseIpcentrexMwi(const std::string& body, IpcentrexMwiState* state);

// Registers the three packages in set 1 (600 s each, one Accept type); kInvalidOperation when
// they are registered already.
Status pjsip_ipcentrex_init_modules(EventFramework& framework);

struct IpcentrexBuddyConfig
{
    std::string uri;
    int subscribe = 0;
    void* userData = nullptr;
};
void pjsua_ipcentrex_buddy_config_default(IpcentrexBuddyConfig* config);

struct IpcentrexBuddyInfo
{
    int id = -1;
    int package = 0;
    std::string uri;
    int subscribe = 0;
    int state = kEvsubNull;
    std::string stateText;
    std::string reason; // the termination reason
};

class Ipcentrex
{
public:
    static constexpr int kBuddies = 64;
    static constexpr unsigned kRefreshSeconds = 300;
    static constexpr std::size_t kReasonMax = 32;

    // The stack's on_ipcentrex_buddy_state (package, buddy); empty in this system.
    using StateCallback = std::function<void(int package, int buddy)>;
    Ipcentrex(SipStack& stack, EventFramework& framework, Accounts& accounts, StateCallback onState = {});
    ~Ipcentrex();
    Ipcentrex(const Ipcentrex&) = delete;
    Ipcentrex& operator=(const Ipcentrex&) = delete;

    // kInvalidArgument (package above 2, no out index), kTooMany (64 in use), kInvalidUri,
    // kInvalidScheme (not sip or sips). Subscribes when the flag is set.
    Status pjsua_ipcentrex_buddy_add(int package, const IpcentrexBuddyConfig& config, int* id);
    // A free slot: success.
    Status pjsua_ipcentrex_buddy_del(int package, int id);
    Status pjsua_ipcentrex_buddy_subscribe(int package, int id, int on);
    // kInvalidOperation when the buddy's flag is off.
    Status pjsua_ipcentrex_buddy_update(int package, int id);
    int pjsua_ipcentrex_buddy_find(int package, const std::string& uri);
    int pjsua_ipcentrex_buddy_count(int package);
    bool pjsua_ipcentrex_buddy_is_valid(int package, int id);
    Status pjsua_enum_ipcentrex_buddies(int package, int ids[], unsigned* count);
    Status pjsua_ipcentrex_buddy_set_user_data(int package, int id, void* userData);
    void* pjsua_ipcentrex_buddy_get_user_data(int package, int id);
    Status pjsua_ipcentrex_buddy_get_info(int package, int id, IpcentrexBuddyInfo* info);

    // 1 and a copy of the buddy's state for ids 0..63, else 0.
    int pjsip_ipcentrex_presence_get_state(int id, IpcentrexPresenceState* state);
    int pjsip_ipcentrex_dialog_get_state(int id, int* state);
    int pjsip_ipcentrex_mwi_get_state(int id, IpcentrexMwiState* state);

    // Once: arms the 300-second refresh of all buddies.
    void pjsua_ipcentrex_start();
    // Cancels the timer and ends every buddy's subscription.
    void pjsua_ipcentrex_shutdown();

private:
    struct Buddy
    {
        int index = 0;
        int package = 0;
        void* userData = nullptr;
        WatchedAddress address; // uri empty: free
        bool InUse() const { return !address.uri.empty(); }
        int subscribe = 0;
        EventSubscription* subscription = nullptr;
        std::string reason;
    };
    struct Package
    {
        std::array<Buddy, kBuddies> buddies;
    };

    Buddy* Find(int package, int id);
    void RefreshAll();
    void Subscribe(Buddy& buddy);
    void Unsubscribe(Buddy& buddy);
    void ClearState(const Buddy& buddy);
    Buddy* BuddyOf(EventSubscription& subscription);
    void OnState(EventSubscription& subscription);
    void OnRxNotify(EventSubscription& subscription, belle_sip_request_t* notify);
    static int OnTimer(void* self, unsigned events);

    SipStack& stack_;
    EventFramework& framework_;
    Accounts& accounts_;
    StateCallback onState_;
    std::array<Package, kIpcentrexPackages> packages_;
    std::array<IpcentrexPresenceState, kBuddies> presence_;
    std::array<int, kBuddies> dialogs_{};
    std::array<IpcentrexMwiState, kBuddies> mwi_;
    belle_sip_source_t* timer_ = nullptr;
    bool started_ = false;
};

} // namespace sipua
