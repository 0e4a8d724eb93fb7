/*
 * Keeps at most one subscription per account for do-not-disturb and call forwarding, reads
 * do-not-disturb from NOTIFY bodies and sends changes as small XML documents in that subscription.
 * A change goes out at once when the subscription is active. Otherwise it waits in the account's
 * slot, a subscription is started if there is none, and OnState sends the change once active. A
 * received status first goes into a pending copy, which becomes current unless the NOTIFY is
 * refused. The subscription callbacks capture the FeatureEvents object, so it gives up its
 * subscriptions when it ends.
 */
#include "FeatureEvents.h"

#include <memory>

#include "WideText.h"
#include "ZsuaInternal.h"

namespace sipua
{

namespace
{

constexpr const char* kBodyType = "application/x-as-feature-event+xml";
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// The package's data of one subscription.
struct DndStatus
{
    // The first pair is the accepted status, the pending pair belongs to the NOTIFY being
    // answered. pendingFilled tells kvpt_ftev_get_dnd_status which pair to read.
    int dnd = 0;
    int present = 0;
    int pendingDnd = 0;
    int pendingPresent = 0;
    bool pendingFilled = false;
};

std::string XmlEscaped(const std::string& text)
{
    // The result is a second string, so an ampersand written by one replacement is never escaped
    // again: a<b&c becomes a&lt;b&amp;c.
    std::string escaped;
    for (char c : text)
    {
        switch (c)
        {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string Element(const std::string& name, const std::string& text)
{
    return "<" + name + ">" + XmlEscaped(text) + "</" + name + ">";
}

// The package's NOTIFY rules; true when the subscriber's callback runs.
bool CheckNotify(EventSubscription& subscription, belle_sip_request_t* notify, NotifyAnswer* answer)
{
    auto* message = BELLE_SIP_MESSAGE(notify);
    std::size_t size = belle_sip_message_get_body_size(message);
    // A NOTIFY without a body is no error: the answer is left as it is, the stored status stays
    // and the callback does not run.
    if (size == 0)
        return false;
    auto* type = NotifyBodyType(notify, answer);
    if (!type)
        return false;
    if (!ContentTypeIs(type, kBodyType) && !ContentTypeIs(type, "multipart/mixed"))
    {
        RefuseNotifyBody(answer, std::string(kBodyType) + ", multipart/mixed",
                         "Bad Content-Type for presence");
        return false;
    }
    // Without package data the body is still accepted and the callback still runs; there is just
    // nowhere to note the status.
    auto* status = static_cast<DndStatus*>(subscription.PackageData());
    if (!status)
        return true;
    // A body without the element sets pendingPresent to 0 and leaves pendingDnd at its earlier
    // value. pendingFilled is set in both cases, so the absence of the element is reported too.
    status->pendingPresent = ReadDoNotDisturb(ReceivedBody(message), &status->pendingDnd) ? 1 : 0;
    status->pendingFilled = true;
    return true;
}

} // namespace

bool ReadDoNotDisturb(const std::string& body, int* on)
{
    std::size_t at = body.find("doNotDisturbOn");
    if (at == std::string::npos)
        return false;
    // In <doNotDisturbOn>true</doNotDisturbOn> the name is found at 1, "true" at 16 and the
    // closing name at 22, so the result is 1. Asking for the name again after "true" keeps a
    // "true" of some later element, such as activateForward, from counting.
    std::size_t value = body.find("true", at);
    *on = value != std::string::npos && body.find("doNotDisturbOn", value) != std::string::npos;
    return true;
}

bool MultipartBoundary(const std::string& contentType, std::string* boundary)
{
    std::size_t at = contentType.find(";boundary=");
    if (at == std::string::npos)
        return false;
    // Skips the 10 characters of ";boundary=". When no further semicolon follows, the length
    // passed to substr is huge and is cut at the end of the string.
    at += 10;
    std::string found = Trimmed(contentType.substr(at, contentType.find(';', at) - at));
    // Quotes are removed as a pair. The size check keeps a lone quote, which is both front and
    // back, from being taken for one.
    if (found.size() >= 2 && found.front() == '"' && found.back() == '"')
        found = found.substr(1, found.size() - 2);
    *boundary = found;
    return true;
}

MultipartEnd SplitMultipart(const std::string& printed, const std::string& boundary,
                            std::vector<NotifyPart>* parts)
{
    // A delimiter at the very start is found like any other.
    std::string text = "\r\n" + printed;
    // The line break before the dashes belongs to the delimiter, so it is not part of the text of
    // the part that it ends.
    std::string delimiter = "\r\n--" + boundary;
    // Two delimiters take 2 * (4 + boundary length) characters. With the boundary "abc" that is
    // 14, so a text of 14 or fewer has nothing between or after them.
    if (text.size() <= 2 * boundary.size() + 8)
        return MultipartEnd::kTooShort;
    std::size_t at = text.find(delimiter);
    if (at == std::string::npos)
        return MultipartEnd::kNoDelimiter;
    bool closed = false;
    while (at != std::string::npos)
    {
        std::size_t after = at + delimiter.size();
        if (text.compare(after, 2, "--") == 0)
        {
            // Two dashes end the parts in any case, but the result is kClosed only when a line
            // break follows them.
            closed = text.compare(after, 4, "--\r\n") == 0;
            break;
        }
        std::size_t next = text.find(delimiter, after);
        std::size_t end = next == std::string::npos ? text.size() : next;
        std::size_t start = std::string::npos;
        if (text.compare(after, 1, "\n") == 0)
            start = after + 1;
        else if (text.compare(after, 2, "\r\n") == 0)
            start = after + 2;
        else
        {
            // The earlier of the two empty-line forms wins, and one at or beyond |end| belongs to
            // a later part. In "x\r\n\r\nbody" the form "\n\r\n" is found at 2, so the text starts
            // at 5. With neither form the part's text stays empty.
            std::size_t empty = text.find("\n\n", after);
            std::size_t emptyCrlf = text.find("\n\r\n", after);
            if (empty < end && (emptyCrlf == std::string::npos || empty < emptyCrlf))
                start = empty + 2;
            else if (emptyCrlf < end)
                start = emptyCrlf + 3;
        }
        NotifyPart part;
        // An empty line can share its line break with the next delimiter, which puts |start| past
        // |end|. The check then leaves the text empty; without it the length would wrap round and
        // take in the rest of the body.
        if (start != std::string::npos && start <= end)
            part.text = text.substr(start, end - start);
        part.last = next == std::string::npos || text.compare(next + delimiter.size(), 2, "--") == 0;
        parts->push_back(std::move(part));
        at = next;
    }
    return closed ? MultipartEnd::kClosed : MultipartEnd::kUnclosed;
}

Status kvpt_ftev_init_module(EventFramework& framework)
{
    if (framework.FindPackage(kFeatureEventPackage))
        return kInvalidOperation;
    // The body types listed here are the two that CheckNotify lets through; a new type has to be
    // added in both places.
    return framework.pjsip_evsub_register_pkg2("mod-centrexftev", kFeatureEventPackage, 150,
                                               {kBodyType, "multipart/mixed"}, {}, 0);
}

Status kvpt_ftev_get_dnd_status(EventSubscription* subscription, int* dnd, int* present)
{
    if (!subscription || !dnd || !present)
        return kInvalidArgument;
    // Package data is untyped, so the pointer is not read until the event name has shown that the
    // subscription belongs to this package.
    auto* status = static_cast<DndStatus*>(subscription->PackageData());
    if (!status || subscription->Package().event != kFeatureEventPackage)
        return kNoPresence;
    *dnd = status->pendingFilled ? status->pendingDnd : status->dnd;
    *present = status->pendingFilled ? status->pendingPresent : status->present;
    return kSuccess;
}

std::string BuildSetDoNotDisturb(bool on)
{
    return std::string(kXmlDeclaration) + "<SetDoNotDisturb>" +
           Element("doNotDisturbOn", on ? "true" : "false") + "</SetDoNotDisturb>";
}

bool BuildSetForwarding(int type, bool activate, const std::string& number, int ringCount, std::string* body)
{
    // The index is the public forwarding type, also used for pendingForwarding, so the order must
    // not change.
    static const char* const kTypes[] = {"forwardImmediate", "forwardBusy", "forwardNoAns"};
    if (type < 0 || type > 2)
        return false;
    std::string text = std::string(kXmlDeclaration) + "<SetForwarding>" +
                       Element("forwardingType", kTypes[type]) +
                       Element("activateForward", activate ? "true" : "false");
    if (activate)
    {
        text += Element("forwardDN", number);
        // The ring count goes out for type 2 and within 1 to 99. Any other value is left out
        // without failing: type 2 with 5 adds <ringCount>5</ringCount>, with 0 nothing.
        if (type == 2 && ringCount >= 1 && ringCount <= 99)
            text += Element("ringCount", std::to_string(ringCount));
    }
    *body = text + "</SetForwarding>";
    return true;
}

FeatureEvents::FeatureEvents(SipStack& stack, EventFramework& framework, Accounts& accounts,
                             std::function<void(belle_sip_request_t*)> onNotify)
    : stack_(stack), framework_(framework), accounts_(accounts), onNotify_(std::move(onNotify))
{
}

FeatureEvents::~FeatureEvents()
{
    ClearSlots();
}

void FeatureEvents::ClearSlots()
{
    for (Slot& slot : slots_)
    {
        // The whole slot is reset afterwards, so the monitor wish and the waiting changes go with
        // the subscription.
        AbandonSubscription(slot.subscription);
        slot = Slot{};
    }
}

Status FeatureEvents::CheckAccount(int account) const
{
    // The range is checked first because callers use the number as an index into slots_ once this
    // succeeds.
    if (account < 0 || account >= Accounts::kMaxAccounts)
        return kInvalidArgument;
    return accounts_.pjsua_acc_is_valid(account) ? kSuccess : kInvalidOperation;
}

Status FeatureEvents::pjsua_quillon_features_monitor(int account, int on)
{
    Status status = CheckAccount(account);
    if (status != kSuccess)
        return status;
    Slot& slot = slots_[account];
    slot.account = account;
    slot.monitor = on;
    if (!on)
    {
        // Changes still waiting are dropped when monitoring is turned off, so that they do not go
        // out in a later subscription.
        slot.pendingDnd.reset();
        for (auto& pending : slot.pendingForwarding)
            pending.reset();
    }
    Refresh(account);
    return kSuccess;
}

void FeatureEvents::Refresh(int account)
{
    // Brings the subscription in line with the monitor wish. When the two already agree nothing
    // happens, so turning monitoring on twice makes no second subscription.
    Slot& slot = slots_[account];
    if (slot.monitor && !slot.subscription)
        Subscribe(account);
    else if (!slot.monitor && slot.subscription)
        Unsubscribe(account);
}

void FeatureEvents::Subscribe(int account)
{
    Slot& slot = slots_[account];
    log_debug("Account %d dnd subscription", account);
    AccountInfo info;
    AccountConfig* config = accounts_.Config(account);
    // Without a positive registration time no subscription is made. The monitor flag stays set, so
    // another monitor call tries again.
    if (!config || accounts_.pjsua_acc_get_info(account, &info) != kSuccess || info.expires <= 0)
    {
        log_error("Unable to generate Contact header (error_code=%d)", kUnknownError);
        return;
    }
    SubscriptionRoute route = AccountSubscriptionRoute(stack_, *config, config->id);
    EvsubCallbacks callbacks;
    callbacks.onState = [this, account](EventSubscription& subscription) { OnState(account, subscription); };
    callbacks.onRxNotify =
        [this](EventSubscription& subscription, belle_sip_request_t* notify, NotifyAnswer* answer)
    {
        // The callback runs between filling the pending status and settling it, so a read of the
        // status inside it gives the new value. If dnd was 0 and the body says on, it reads 1; an
        // answer of 200 then makes 1 current, while a code of 300 or more leaves 0.
        if (CheckNotify(subscription, notify, answer) && onNotify_)
            onNotify_(notify);
        auto* status = static_cast<DndStatus*>(subscription.PackageData());
        if (status && status->pendingFilled && answer->code < 300)
        {
            status->dnd = status->pendingDnd;
            status->present = status->pendingPresent;
        }
        if (status)
        {
            status->pendingFilled = false;
            status->pendingPresent = 0;
        }
    };
    EventSubscription* subscription = nullptr;
    Status status = framework_.CreateUac(kFeatureEventPackage, route, std::move(callbacks), &subscription);
    if (status != kSuccess)
    {
        log_error("Unable to create presence client (error_code=%d)", status);
        return;
    }
    // Both pointers are set before the first SUBSCRIBE goes out, because OnState ignores a
    // subscription whose user data is not the slot.
    subscription->SetPackageData(std::make_shared<DndStatus>());
    subscription->SetUserData(&slot);
    slot.subscription = subscription;
    SendInitialSubscribe(slot.subscription, -1);
}

void FeatureEvents::Unsubscribe(int account)
{
    Status status = UnsubscribeHeld(slots_[account].subscription);
    if (status != kSuccess)
        log_error("Unable to unsubscribe presence (error_code=%d)", status);
}

void FeatureEvents::OnState(int account, EventSubscription& subscription)
{
    Slot& slot = slots_[account];
    // Termination clears the user data, so later reports of an ended subscription cannot touch the
    // slot, which may hold a newer one by then.
    if (subscription.UserData() != &slot)
        return;
    if (slot.subscription == &subscription)
        log_debug("centrex_ftev subscription is %s", subscription.StateName());
    if (subscription.State() == kEvsubTerminated)
    {
        // The monitor wish and any waiting changes stay in the slot; a later Refresh can subscribe
        // again.
        slot.subscription = nullptr;
        subscription.SetUserData(nullptr);
        return;
    }
    if (subscription.State() != kEvsubActive || !subscription.Established())
        return;
    // What was asked before the subscription became active goes out now, once.
    if (slot.pendingDnd)
    {
        // The text is copied and its place cleared before sending, so another state report during
        // the send cannot send it twice.
        std::string body = *slot.pendingDnd;
        slot.pendingDnd.reset();
        SendBody(slot, body);
    }
    for (auto& pending : slot.pendingForwarding)
    {
        // The subscription is looked at again in every round, since an earlier send may have ended
        // it and SendBody uses it unchecked.
        if (!pending || !slot.subscription)
            continue;
        std::string body = *pending;
        pending.reset();
        SendBody(slot, body);
    }
}

Status FeatureEvents::SendBody(Slot& slot, const std::string& body)
{
    // The caller makes sure that the slot has a subscription. The body travels in a further
    // request of that subscription, not in a new one.
    EventSubscription* subscription = slot.subscription;
    belle_sip_request_t* request = nullptr;
    Status status = subscription->Initiate(-1, &request);
    if (status != kSuccess)
        return status;
    auto* message = BELLE_SIP_MESSAGE(request);
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_content_type_create(
                                              "application", "x-as-feature-event+xml")));
    belle_sip_message_add_header(message,
                                 BELLE_SIP_HEADER(belle_sip_header_content_length_create(body.size())));
    belle_sip_message_set_body(message, body.data(), body.size());
    return subscription->SendRequest(request);
}

Status FeatureEvents::SendOrKeep(int account, std::optional<std::string>* pending, const std::string& body)
{
    Slot& slot = slots_[account];
    // These are the conditions under which OnState empties the slot. If they differed, a change
    // could be kept with nothing left to send it.
    if (slot.monitor && slot.subscription && slot.subscription->State() == kEvsubActive &&
        slot.subscription->Established())
        return SendBody(slot, body);
    *pending = body;
    if (slot.monitor && slot.subscription)
        return kSuccess;
    Status status = pjsua_quillon_features_monitor(account, 1);
    if (!slots_[account].subscription)
        pending->reset(); // nothing will take it: the next call asks again
    return status;
}

Status FeatureEvents::pjsua_quillon_features_set_dnd(int account, int on)
{
    Status status = CheckAccount(account);
    if (status != kSuccess)
        return status;
    return SendOrKeep(account, &slots_[account].pendingDnd, BuildSetDoNotDisturb(on != 0));
}

Status FeatureEvents::pjsua_quillon_features_cfw_enable(int account, int type, const std::string& number,
                                                        int ringCount)
{
    Status status = CheckAccount(account);
    if (status != kSuccess)
        return status;
    std::string body;
    // A successful build also proves that the type is 0 to 2, which the index into
    // pendingForwarding below relies on.
    if (number.empty() || !BuildSetForwarding(type, true, number, ringCount, &body))
        return kInvalidArgument;
    return SendOrKeep(account, &slots_[account].pendingForwarding[type], body);
}

Status FeatureEvents::pjsua_quillon_features_cfw_disable(int account, int type)
{
    Status status = CheckAccount(account);
    if (status != kSuccess)
        return status;
    std::string body;
    // The number and ring count are ignored for a deactivation, so empty values do here.
    if (!BuildSetForwarding(type, false, std::string(), 0, &body))
        return kInvalidArgument;
    return SendOrKeep(account, &slots_[account].pendingForwarding[type], body);
}

Status FeatureEvents::pjsua_quillon_features_get_info(int account, FeatureInfo* info) const
{
    if (!info)
        return kInvalidArgument;
    Status status = CheckAccount(account);
    if (status != kSuccess)
        return status;
    const Slot& slot = slots_[account];
    *info = FeatureInfo{};
    info->account = slot.account;
    info->monitor = slot.monitor;
    if (slot.subscription)
    {
        int present = 0;
        info->state = slot.subscription->State();
        kvpt_ftev_get_dnd_status(slot.subscription, &info->dnd, &present);
    }
    return kSuccess;
}

} // namespace sipua
