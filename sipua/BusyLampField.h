// The busy-lamp field: 32 buddy slots, each with a subscription to the "dialog" event package
// (RFC 4235) of a watched colleague, and the package module "mod-x_blf" that registers the
// package and reads the "application/dialog-info+xml" NOTIFY bodies. Every function runs on the
// stack thread or with the library lock held; the library lock is the only lock of the slots, so
// once a deletion has returned no state report comes for the slot it cleared.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "Account.h"
#include "EventSubscription.h"

namespace sipua
{

constexpr const char* kDialogPackage = "dialog";
constexpr const char* kDialogInfoType = "application/dialog-info+xml";

// Dialog-info states of a NOTIFY body.
enum DialogInfoState
{
    kDialogInfoNone = 0,
    kDialogInfoTrying = 1,
    kDialogInfoProceeding = 2,
    kDialogInfoEarly = 3,
    kDialogInfoConfirmed = 4,
    kDialogInfoTerminated = 5
};

// Registers "mod-x_blf" and its package "dialog" (600 s, Accept "application/dialog-info+xml").
// kInvalidOperation when it is already registered.
Status pjsipx_blf_init_module(EventFramework& framework);
// The dialog-info state of a busy-lamp subscription: the new one while a NOTIFY is being
// answered, else the committed one. kInvalidArgument, kNoPresence (no such subscription).
Status pjsipx_blf_get_state(EventSubscription* subscription, int* state);

// Reads a "dialog-info" document. The state is that of the busiest dialog (confirmed, then early,
// proceeding, trying, terminated); without any dialog state |*state| stays as it is. False for XML
// that does not parse, another root element or an unknown state text.
bool ParseDialogInfo(const std::string& body, int* state);

class BusyLampField
{
public:
    static constexpr int kSlots = 32;
    static constexpr int kClearedExpires = 90;
    static constexpr int kMaxExpires = 600;

    // |onState|: slot 8 of the application (buddy id, terminated, dialog state, user data).
    using StateCallback = std::function<void(int id, bool terminated, int state, void* userData)>;
    BusyLampField(SipStack& stack, EventFramework& framework, Accounts& accounts, StateCallback onState);
    ~BusyLampField();
    BusyLampField(const BusyLampField&) = delete;
    BusyLampField& operator=(const BusyLampField&) = delete;

    // Takes the first free slot for the normalised |uri| and subscribes when |subscribe| is 1.
    // kTooMany when all slots are in use, |*id| then being a slot whose subscription is not active
    // or -1 when every one is active; kInvalidUri, kInvalidScheme.
    Status Add(const std::string& uri, int subscribe, int expires, void* userData, int* id);
    // Un-subscribes and clears the slot (a free slot: success).
    Status Delete(int id);
    Status SetSubscribe(int id, int on);
    Status StopRefresh(int id);
    Status Refresh(int id);
    bool InUse(int id) const { return id >= 0 && id < kSlots && !slots_[id].uri.empty(); }

private:
    struct Slot
    {
        int id = 0;
        void* userData = nullptr;
        std::string uri; // empty: free
        int subscribe = 0;
        EventSubscription* subscription = nullptr;
        int terminationCode = 200;
        std::string terminationReason;
        int dialogState = kDialogInfoNone;
        int expires = kClearedExpires;
        int stopRefresh = 0;
    };

    void Clear(Slot& slot);
    void Subscribe(Slot& slot);
    void Unsubscribe(Slot& slot);
    Slot* SlotOf(EventSubscription& subscription);
    void OnState(EventSubscription& subscription);
    void OnRxNotify(EventSubscription& subscription);
    void OnClientRefresh(EventSubscription& subscription);

    SipStack& stack_;
    EventFramework& framework_;
    Accounts& accounts_;
    StateCallback onState_;
    std::array<Slot, kSlots> slots_;
};

} // namespace sipua
