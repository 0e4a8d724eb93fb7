// The operator's feature-event package "as-feature-event": do-not-disturb and call forwarding
// kept by the application server. The client subscribes at its own address of record, learns the
// settings from NOTIFY bodies ("application/x-as-feature-event+xml", also inside
// "multipart/mixed") and changes them with SUBSCRIBE requests in the subscription whose body is a
// "SetDoNotDisturb" or "SetForwarding" document. Every function runs on the stack thread or with
// the library lock held.
#pragma once

#include <belle-sip/belle-sip.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Account.h"
#include "EventSubscription.h"

namespace sipua
{

constexpr const char* kFeatureEventPackage = "as-feature-event";

// Registers the package "as-feature-event" of the module "mod-centrexftev" (set 0, 150 s).
// kInvalidOperation when it is already registered.
Status kvpt_ftev_init_module(EventFramework& framework);
// The package's do-not-disturb status of a subscription: the pending one while a NOTIFY is being
// answered, else the current one. kInvalidArgument, kNoPresence (not a feature-event subscription).
Status kvpt_ftev_get_dnd_status(EventSubscription* subscription, int* dnd, int* present);

// The request bodies (the XML declaration first; texts escaped).
std::string BuildSetDoNotDisturb(bool on);
// Forwarding types 0 immediate, 1 on busy, 2 on no answer; false for any other type.
bool BuildSetForwarding(int type, bool activate, const std::string& number, int ringCount, std::string* body);

// The do-not-disturb status a NOTIFY body reports: false when it has no "doNotDisturbOn" (|*on|
// unchanged), else |*on| is 1 when a "true" follows the first "doNotDisturbOn" and another
// "doNotDisturbOn" follows that "true".
bool ReadDoNotDisturb(const std::string& body, int* on);

// The boundary parameter of a multipart Content-Type value: the text after ";boundary=" up to the
// next ";", trimmed and, when quoted, unquoted. False when there is none.
bool MultipartBoundary(const std::string& contentType, std::string* boundary);

// One part of a multipart NOTIFY body as the application receives it.
struct NotifyPart
{
    std::string text;
    bool last = false;
};
enum class MultipartEnd
{
    kTooShort,    // no room for a part: nothing read
    kNoDelimiter, // no delimiter: nothing read
    kClosed,      // the close-delimiter ends the parts
    kUnclosed     // the parts end without a close-delimiter
};
// Splits a multipart body (|printed|, the body as received) at the delimiters of |boundary| into
// the texts after each part's headers, in order; the last one has |last| set.
MultipartEnd SplitMultipart(const std::string& printed, const std::string& boundary,
                            std::vector<NotifyPart>* parts);

struct FeatureInfo
{
    int account = -1;
    int monitor = 0;
    int state = 0;
    int dnd = 0;
};

class FeatureEvents
{
public:
    static constexpr int kForwardingTypes = 3;

    // |onNotify|: the stack's callback for each NOTIFY with an accepted body, before it is answered.
    FeatureEvents(SipStack& stack, EventFramework& framework, Accounts& accounts,
                  std::function<void(belle_sip_request_t* notify)> onNotify);
    ~FeatureEvents();

    Status pjsua_quillon_features_monitor(int account, int on);
    Status pjsua_quillon_features_set_dnd(int account, int on);
    Status pjsua_quillon_features_cfw_enable(int account, int type, const std::string& number, int ringCount);
    Status pjsua_quillon_features_cfw_disable(int account, int type);
    Status pjsua_quillon_features_get_info(int account, FeatureInfo* info) const;
    // Clears the slot of every account (its subscription ended without a request).
    void ClearSlots();

private:
    struct Slot
    {
        int monitor = 0;
        EventSubscription* subscription = nullptr;
        int account = -1;
        // Changes asked before the subscription was active: the latest of each kind, sent once
        // it is active.
        std::optional<std::string> pendingDnd;
        std::array<std::optional<std::string>, kForwardingTypes> pendingForwarding;
    };

    Status CheckAccount(int account) const;
    void Refresh(int account);
    void Subscribe(int account);
    void Unsubscribe(int account);
    // Sends |body| in the subscription, or keeps it until the subscription is active.
    Status SendOrKeep(int account, std::optional<std::string>* pending, const std::string& body);
    Status SendBody(Slot& slot, const std::string& body);
    void OnState(int account, EventSubscription& subscription);

    SipStack& stack_;
    EventFramework& framework_;
    Accounts& accounts_;
    std::function<void(belle_sip_request_t*)> onNotify_;
    std::array<Slot, Accounts::kMaxAccounts> slots_;
};

} // namespace sipua
