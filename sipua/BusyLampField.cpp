#include "BusyLampField.h"

#include <libxml/parser.h>
#include <strings.h>

#include <cstring>
#include <memory>

#include "WideText.h"
#include "XMLLimits.h"
#include "ZsuaInternal.h"

namespace sipua
{

namespace
{

constexpr std::size_t kReasonMax = 32;

// The package's record of one subscription: its dialog-info state.
using BlfStatus = NotifiedValue<int>;

const char* LocalName(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// How busy a dialog state shows the watched party: a higher rank wins.
int Rank(int state)
{
    switch (state)
    {
    case kDialogInfoConfirmed:
        return 4;
    case kDialogInfoEarly:
        return 3;
    case kDialogInfoProceeding:
        return 2;
    case kDialogInfoTrying:
        return 1;
    default:
        return 0;
    }
}

// A body nesting elements deeper than the bound of outside XML is refused at the first element too
// deep; nothing after it is looked at.
struct DialogInfoReader
{
    XMLLimits::DepthGuard bound;
    bool tooDeep = false;
    int depth = 0;
    bool rootOk = false;
    bool inDialog = false;
    bool dialogHasState = false;
    bool inState = false;
    bool bad = false;
    std::string text;
    int found = kDialogInfoNone;

    static void Start(void* data, const xmlChar* qualified, const xmlChar**)
    {
        auto* self = static_cast<DialogInfoReader*>(data);
        if (self->tooDeep)
            return;
        if (!self->bound.Enter())
        {
            self->tooDeep = true;
            self->bad = true;
            return;
        }
        const char* local = LocalName(reinterpret_cast<const char*>(qualified));
        if (self->depth == 0)
            self->rootOk = std::strcmp(local, "dialog-info") == 0;
        else if (self->depth == 1 && std::strcmp(local, "dialog") == 0)
        {
            self->inDialog = true;
            self->dialogHasState = false;
        }
        else if (self->depth == 2 && self->inDialog && !self->dialogHasState &&
                 std::strcmp(local, "state") == 0)
        {
            self->inState = true;
            self->text.clear();
        }
        ++self->depth;
    }

    static void End(void* data, const xmlChar*)
    {
        auto* self = static_cast<DialogInfoReader*>(data);
        if (self->tooDeep)
            return;
        self->bound.Leave();
        --self->depth;
        if (self->inState && self->depth == 2)
        {
            self->inState = false;
            self->dialogHasState = true;
            self->Take(self->text);
        }
        else if (self->inDialog && self->depth == 1)
        {
            self->inDialog = false;
        }
    }

    static void Text(void* data, const xmlChar* text, int length)
    {
        auto* self = static_cast<DialogInfoReader*>(data);
        if (self->inState && !self->tooDeep)
            self->text.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    }

    void Take(const std::string& text)
    {
        const std::string value = Trimmed(text);
        static const char* const kNames[] = {"trying", "proceeding", "early", "confirmed", "terminated"};
        int state = kDialogInfoNone;
        for (int i = 0; i < 5; ++i)
        {
            if (strcasecmp(value.c_str(), kNames[i]) == 0)
                state = i + 1;
        }
        if (state == kDialogInfoNone)
        {
            bad = true;
            return;
        }
        if (found == kDialogInfoNone || Rank(state) > Rank(found))
            found = state;
    }
};

} // namespace

// The reader's complaints are not printed: a body it refuses is answered 400 by the caller.
void IgnoreXmlMessage(void*, const char*, ...) {}

bool ParseDialogInfo(const std::string& body, int* state)
{
    if (!XMLLimits::FitsSize(body.size()))
        return false;
    // libxml2, not expat: the client library links expat's UTF-16 build, whose functions carry
    // the same names as the UTF-8 one's, so one process can hold only one of them.
    xmlSAXHandler handler{};
    handler.startElement = &DialogInfoReader::Start;
    handler.endElement = &DialogInfoReader::End;
    handler.characters = &DialogInfoReader::Text;
    handler.warning = &IgnoreXmlMessage;
    handler.error = &IgnoreXmlMessage;
    handler.fatalError = &IgnoreXmlMessage;
    DialogInfoReader reader;
    const bool parsed =
        xmlSAXUserParseMemory(&handler, &reader, body.data(), static_cast<int>(body.size())) == 0;
    if (!parsed || !reader.rootOk || reader.bad)
        return false;
    if (reader.found != kDialogInfoNone)
        *state = reader.found;
    return true;
}

Status pjsipx_blf_init_module(EventFramework& framework)
{
    // Once, before any thread parses (the call is idempotent).
    xmlInitParser();
    if (framework.FindPackage(kDialogPackage))
        return kInvalidOperation;
    return framework.pjsip_evsub_register_pkg2("mod-x_blf", kDialogPackage, 600, {kDialogInfoType}, {}, 0);
}

Status pjsipx_blf_get_state(EventSubscription* subscription, int* state)
{
    if (!subscription || !state)
        return kInvalidArgument;
    auto* status = static_cast<BlfStatus*>(subscription->PackageData());
    if (!status || subscription->Package().event != kDialogPackage)
        return kNoPresence;
    *state = status->Value();
    return kSuccess;
}

namespace
{

// The package's checks and reading of a NOTIFY into |state|; false when it is refused.
bool ReadNotify(belle_sip_request_t* notify, NotifyAnswer* answer, int* state)
{
    auto* message = BELLE_SIP_MESSAGE(notify);
    if (belle_sip_message_get_body_size(message) == 0)
        return true;
    auto* type = NotifyBodyType(notify, answer);
    if (!type)
        return false;
    if (!ContentTypeIs(type, kDialogInfoType) || !ParseDialogInfo(ReceivedBody(message), state))
    {
        RefuseNotifyBody(answer, kDialogInfoType, "Bad Content-Type for presence");
        return false;
    }
    return true;
}

} // namespace

BusyLampField::BusyLampField(SipStack& stack, EventFramework& framework, Accounts& accounts,
                             StateCallback onState)
    : stack_(stack), framework_(framework), accounts_(accounts), onState_(std::move(onState))
{
    for (int i = 0; i < kSlots; ++i)
    {
        Clear(slots_[i]);
        slots_[i].id = i;
    }
}

BusyLampField::~BusyLampField()
{
    for (Slot& slot : slots_)
        AbandonSubscription(slot.subscription);
}

void BusyLampField::Clear(Slot& slot)
{
    int id = slot.id;
    slot = Slot();
    slot.id = id;
}

BusyLampField::Slot* BusyLampField::SlotOf(EventSubscription& subscription)
{
    for (Slot& slot : slots_)
    {
        if (slot.subscription == &subscription && subscription.UserData() == &slot)
            return &slot;
    }
    return nullptr;
}

Status BusyLampField::Add(const std::string& uri, int subscribe, int expires, void* userData, int* id)
{
    Slot* free = nullptr;
    for (Slot& slot : slots_)
    {
        if (slot.uri.empty())
        {
            free = &slot;
            break;
        }
    }
    if (!free)
    {
        // Every slot is in use: name one whose subscription is not active, for reuse.
        *id = -1;
        for (Slot& slot : slots_)
        {
            if (!slot.subscription || slot.subscription->State() == kEvsubTerminated)
            {
                *id = slot.id;
                break;
            }
        }
        return kTooMany;
    }
    WatchedAddress target;
    Status status = ParseWatchedAddress(uri, &target);
    if (status != kSuccess)
    {
        log_error("Unable to add BLF (error_code=%d)", status);
        return status;
    }
    Clear(*free);
    free->uri = target.uri;
    free->expires = expires;
    free->subscribe = subscribe;
    free->userData = userData;
    *id = free->id;
    return SetSubscribe(free->id, subscribe);
}

Status BusyLampField::SetSubscribe(int id, int on)
{
    if (!InUse(id))
        return kInvalidArgument;
    Slot& slot = slots_[id];
    slot.subscribe = on ? 1 : 0;
    slot.stopRefresh = 0;
    return Refresh(id);
}

Status BusyLampField::StopRefresh(int id)
{
    if (!InUse(id))
        return kInvalidArgument;
    slots_[id].stopRefresh = 1;
    return kSuccess;
}

Status BusyLampField::Refresh(int id)
{
    if (!InUse(id))
        return kInvalidArgument;
    Slot& slot = slots_[id];
    if (!slot.subscribe)
        Unsubscribe(slot);
    else if (!slot.subscription)
        Subscribe(slot);
    return kSuccess;
}

Status BusyLampField::Delete(int id)
{
    if (id < 0 || id >= kSlots)
        return kInvalidArgument;
    Slot& slot = slots_[id];
    if (slot.uri.empty())
        return kSuccess;
    log_debug("Buddy %d: deleting..", id);
    slot.subscribe = 0;
    Unsubscribe(slot);
    ReleaseSubscription(slot.subscription);
    Clear(slot);
    return kSuccess;
}

void BusyLampField::Unsubscribe(Slot& slot)
{
    Status status = UnsubscribeHeld(slot.subscription);
    if (status != kSuccess)
        log_error("Unable to unsubscribe BLF (error_code=%d)", status);
}

void BusyLampField::Subscribe(Slot& slot)
{
    int account = accounts_.DefaultAccount();
    AccountConfig* config = accounts_.Config(account);
    if (!config)
    {
        log_error("Unable to create dialog (error_code=%d)", kInvalidOperation);
        return;
    }
    SubscriptionRoute route = AccountSubscriptionRoute(stack_, *config, slot.uri);
    EvsubCallbacks callbacks;
    callbacks.onState = [this](EventSubscription& subscription) { OnState(subscription); };
    callbacks.onRxNotify =
        [this](EventSubscription& subscription, belle_sip_request_t* notify, NotifyAnswer* answer)
    {
        auto* status = static_cast<BlfStatus*>(subscription.PackageData());
        status->Answer(
            *answer, [&](int* state) { return ReadNotify(notify, answer, state); },
            [&] { OnRxNotify(subscription); });
    };
    callbacks.onClientRefresh = [this](EventSubscription& subscription) { OnClientRefresh(subscription); };
    EventSubscription* subscription = nullptr;
    Status status = framework_.CreateUac(kDialogPackage, route, std::move(callbacks), &subscription);
    if (status != kSuccess)
    {
        log_error("Unable to create presence client (error_code=%d)", status);
        return;
    }
    subscription->SetPackageData(std::make_shared<BlfStatus>());
    subscription->SetUserData(&slot);
    slot.subscription = subscription;
    SendInitialSubscribe(slot.subscription, slot.expires);
}

void BusyLampField::OnState(EventSubscription& subscription)
{
    Slot* slot = SlotOf(subscription);
    if (!slot)
        return;
    log_debug("BLF subscription to %s is %s", slot->uri.c_str(), subscription.StateName());
    bool terminated = subscription.State() == kEvsubTerminated;
    if (terminated)
    {
        slot->terminationReason = subscription.TerminationReason().substr(0, kReasonMax);
        slot->terminationCode = subscription.TerminationCode() ? subscription.TerminationCode() : 200;
        if (slot->subscribe)
            log_debug("blf_evsub_on_state: id=%d terminated with sc=%d", slot->id, slot->terminationCode);
    }
    else
    {
        slot->terminationCode = 0;
        slot->terminationReason.clear();
    }
    int state = ZSUA_DIALOG_UNKNOWN;
    if (terminated && slot->terminationCode == 404)
        state = ZSUA_DIALOG_NULL;
    else if (slot->dialogState != kDialogInfoNone)
        state = slot->dialogState + 1;
    if (onState_)
        onState_(slot->id, terminated, state, slot->userData);
    if (terminated)
    {
        slot->dialogState = kDialogInfoNone;
        ReleaseSubscription(slot->subscription);
    }
}

void BusyLampField::OnRxNotify(EventSubscription& subscription)
{
    Slot* slot = SlotOf(subscription);
    if (!slot)
        return;
    int state = kDialogInfoNone;
    if (pjsipx_blf_get_state(&subscription, &state) == kSuccess)
        slot->dialogState = state;
}

void BusyLampField::OnClientRefresh(EventSubscription& subscription)
{
    Slot* slot = SlotOf(subscription);
    int expires = -1;
    if (slot && (!slot->subscribe || slot->stopRefresh))
    {
        slot->subscribe = 0;
        expires = 0;
    }
    else if (slot)
    {
        expires = slot->expires;
    }
    belle_sip_request_t* request = nullptr;
    Status status = subscription.Initiate(expires, &request);
    if (status == kSuccess)
        status = subscription.SendRequest(request);
    if (status != kSuccess)
        log_error("Unable to create refresh SUBSCRIBE (error_code=%d)", status);
}

} // namespace sipua
