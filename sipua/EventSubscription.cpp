/*
 * Keeps SIP event subscriptions on the subscriber's side, from the first SUBSCRIBE through the
 * refreshes to the end. EventFramework holds the event packages and the list of live
 * subscriptions, and gives an incoming NOTIFY to the subscription whose Call-ID and tags match. A
 * caller gets a subscription from CreateUac, a request from Initiate, and passes it to
 * SendRequest; responses, timers and NOTIFYs then move the state through SetState. Termination
 * takes the object off the list and has the main loop delete it later, so a holder must drop its
 * pointer by then, which the helpers near the end do.
 */
#include "EventSubscription.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Account.h"
#include "ZsuaInternal.h"

namespace sipua
{

namespace
{

std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Null stands for a missing header as well as for a header without a tag, so callers need one test
// for both.
const char* TagOf(belle_sip_message_t* message, bool from)
{
    if (from)
    {
        auto* header = belle_sip_message_get_header_by_type(message, belle_sip_header_from_t);
        return header ? belle_sip_header_from_get_tag(header) : nullptr;
    }
    auto* header = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    return header ? belle_sip_header_to_get_tag(header) : nullptr;
}

std::string HostName()
{
    // The buffer is zeroed and gethostname gets one byte less than its size, so a cut-off name
    // still ends in a null.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

// Gives for example 399 host "Message body is not present". The text is not escaped, so it must
// contain no quote of its own.
std::string NotifyWarning(const std::string& text)
{
    return "399 " + HostName() + " \"" + text + "\"";
}

} // namespace

// belle-sip splits a multipart body into part handlers, so its text is put together again here
// from the boundary, the parts' headers and their contents. Another kind of body is returned as it
// stands, and a message without one gives an empty string.
std::string ReceivedBody(belle_sip_message_t* message)
{
    belle_sip_body_handler_t* handler = belle_sip_message_get_body_handler(message);
    if (!handler)
        return std::string();
    if (!BELLE_SIP_OBJECT_IS_INSTANCE_OF(handler, belle_sip_multipart_body_handler_t))
    {
        const char* body = belle_sip_message_get_body(message);
        return body ? std::string(body, belle_sip_message_get_body_size(message)) : std::string();
    }
    auto* multipart = BELLE_SIP_MULTIPART_BODY_HANDLER(handler);
    const char* named = belle_sip_multipart_body_handler_get_boundary(multipart);
    std::string boundary = named ? named : "";
    std::string text;
    for (const belle_sip_list_t* item = belle_sip_multipart_body_handler_get_parts(multipart); item;
         item = item->next)
    {
        auto* part = BELLE_SIP_BODY_HANDLER(item->data);
        // The first delimiter starts the text, while later ones need a line break before them.
        // With the boundary b1 the first part begins with --b1 and the second with a line break
        // and --b1.
        text += (text.empty() ? "--" : "\r\n--") + boundary + "\r\n";
        for (const belle_sip_list_t* header = belle_sip_body_handler_get_headers(part); header;
             header = header->next)
        {
            auto* field = BELLE_SIP_HEADER(header->data);
            const char* value = belle_sip_header_get_unparsed_value(field);
            text += std::string(belle_sip_header_get_name(field)) + ": " + (value ? value : "") + "\r\n";
        }
        text += "\r\n";
        // A part that is not held in memory contributes its headers alone.
        if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(part, belle_sip_memory_body_handler_t))
        {
            const void* buffer =
                belle_sip_memory_body_handler_get_buffer(BELLE_SIP_MEMORY_BODY_HANDLER(part));
            if (buffer)
                text.append(static_cast<const char*>(buffer), belle_sip_body_handler_get_size(part));
        }
    }
    if (!text.empty())
        text += "\r\n--" + boundary + "--\r\n";
    return text;
}

const char* pjsip_evsub_state_name(int state)
{
    // Indexed by the state value, so the order must follow the kEvsub constants from kEvsubNull to
    // kEvsubUnknown.
    static const char* const kNames[] = {"NULL",   "SENT",       "ACCEPTED", "PENDING",
                                         "ACTIVE", "TERMINATED", "UNKNOWN"};
    return state >= kEvsubNull && state <= kEvsubUnknown ? kNames[state] : "UNKNOWN";
}

EventFramework::EventFramework(SipStack& stack) : stack_(stack) {}

EventFramework::~EventFramework()
{
    // The subscriptions are deleted at once here, with no state report, unlike in SetState.
    // Clearing framework_ first keeps them from reaching back into a framework that is going away.
    std::vector<EventSubscription*> live = live_;
    live_.clear();
    for (EventSubscription* subscription : live)
    {
        subscription->framework_ = nullptr;
        subscription->CancelTimers();
        subscription->challenge_.Cancel();
        delete subscription;
    }
}

Status EventFramework::pjsip_evsub_register_pkg2(const std::string& module, const std::string& event,
                                                 unsigned expires, const std::vector<std::string>& accept,
                                                 const std::vector<std::string>& supported, int set)
{
    if (module.empty() || event.empty())
        return kInvalidArgument;
    // A package may bring at most kEvsubMaxTypes - 1 Accept or Supported entries, whereas a set
    // may hold kEvsubMaxTypes packages, because its size is tested before the new one is added.
    if (accept.size() >= kEvsubMaxTypes || supported.size() >= kEvsubMaxTypes)
        return kTooMany;
    if (set < 0 || set >= kEvsubPackageSets)
        return kInvalidOperation;
    // The search covers the chosen set alone, so one event may be registered once in each set.
    for (const EventPackage& package : sets_[set])
    {
        if (package.event == event)
            return kEventPackageExists;
    }
    if (sets_[set].size() >= kEvsubMaxTypes)
        return kTooMany;
    sets_[set].push_back(EventPackage{module, event, expires, accept, supported});
    return kSuccess;
}

Status EventFramework::pjsip_evsub_set_cur_package(int set)
{
    if (set < 0 || set >= kEvsubPackageSets)
        return kInvalidArgument;
    currentSet_ = set;
    return kSuccess;
}

const EventPackage* EventFramework::FindPackage(const std::string& event) const
{
    // The current set wins and set 0 is the fallback. When set 0 is itself the current one, the
    // break below saves a second pass through it.
    for (int set : {currentSet_, 0})
    {
        for (const EventPackage& package : sets_[set])
        {
            if (strcasecmp(package.event.c_str(), event.c_str()) == 0)
                return &package;
        }
        if (currentSet_ == 0)
            break;
    }
    return nullptr;
}

std::string EventFramework::AllowEvents(int set) const
{
    std::vector<std::string> names;
    if (set >= 0 && set < kEvsubPackageSets)
    {
        for (const EventPackage& package : sets_[set])
            names.push_back(package.event);
    }
    return Joined(names);
}

// Looks through all sets whatever the current one is, so a module reaches its own package even
// while another set is selected.
const EventPackage* EventFramework::FindModulePackage(const std::string& module,
                                                      const std::string& event) const
{
    for (const auto& set : sets_)
    {
        for (const EventPackage& package : set)
        {
            if (package.module == module && strcasecmp(package.event.c_str(), event.c_str()) == 0)
                return &package;
        }
    }
    return nullptr;
}

Status EventFramework::CreateUac(const std::string& event, const SubscriptionRoute& route,
                                 EvsubCallbacks callbacks, EventSubscription** subscription,
                                 const std::string& module)
{
    if (!subscription)
        return kInvalidArgument;
    const EventPackage* package = module.empty() ? FindPackage(event) : FindModulePackage(module, event);
    if (!package)
        return kEventPackageNotFound;
    auto* created = new EventSubscription(*this, *package, route, std::move(callbacks));
    // The URI is checked with the new object's own parser, hence after construction. The object is
    // not in live_ yet, so a plain delete is enough.
    if (!created->builder_.Parsed().ParsesAsUri(route.remoteUri))
    {
        delete created;
        return kInvalidUri;
    }
    live_.push_back(created);
    *subscription = created;
    return kSuccess;
}

void EventFramework::Forget(EventSubscription* subscription)
{
    live_.erase(std::remove(live_.begin(), live_.end(), subscription), live_.end());
}

bool EventFramework::HandleRequest(const belle_sip_request_event_t* event)
{
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    if (std::strcmp(belle_sip_request_get_method(request), "NOTIFY") != 0)
        return false;
    for (EventSubscription* subscription : live_)
    {
        if (subscription->Matches(request))
        {
            // OnNotify may end the subscription, and Forget then changes live_ while this loop
            // stands on it. The loop must therefore be left right after the call.
            subscription->OnNotify(event);
            return true;
        }
    }
    return false;
}

EventSubscription::EventSubscription(EventFramework& framework, const EventPackage& package,
                                     const SubscriptionRoute& route, EvsubCallbacks callbacks)
    : framework_(&framework), stack_(framework.Stack()), package_(package), route_(route),
      callbacks_(std::move(callbacks)), challenge_(stack_.Challenges())
{
    challenge_.SetCredentials(route_.credentials);
    // One Call-ID serves the whole subscription, also for a retry after a challenge, because
    // Matches recognises NOTIFYs by it.
    builder_.NewCallId();
    expires_ = package_.expires;
}

EventSubscription::~EventSubscription()
{
    // Each transaction in the list carries a pointer to this object as its application data, so
    // they are let go before the object disappears.
    for (belle_sip_client_transaction_t* transaction : transactions_)
        SipStack::ForgetTransaction(transaction);
    if (dialog_)
        belle_sip_object_unref(dialog_);
}

void EventSubscription::DeleteTask(void* self)
{
    delete static_cast<EventSubscription*>(self);
}

// A dialog that exists but is not confirmed yet does not count. Initiate and SendRequest depend on
// this to tell a first SUBSCRIBE from one inside the dialog.
bool EventSubscription::Established() const
{
    return dialog_ && belle_sip_dialog_get_state(dialog_) == BELLE_SIP_DIALOG_CONFIRMED;
}

void EventSubscription::AddPackageHeaders(belle_sip_message_t* message, unsigned expires) const
{
    belle_sip_message_add_header(message, belle_sip_header_create("Event", package_.event.c_str()));
    if (!package_.accept.empty())
        belle_sip_message_add_header(message,
                                     belle_sip_header_create("Accept", Joined(package_.accept).c_str()));
    if (framework_)
    {
        std::string allow = framework_->AllowEvents();
        if (!allow.empty())
            belle_sip_message_add_header(message, belle_sip_header_create("Allow-Events", allow.c_str()));
    }
    if (!package_.supported.empty())
        belle_sip_message_add_header(
            message, belle_sip_header_create("Supported", Joined(package_.supported).c_str()));
    belle_sip_message_add_header(
        message, BELLE_SIP_HEADER(belle_sip_header_expires_create(static_cast<int>(expires))));
    RequestBuilder::AddContact(stack_, message, route_.transport);
}

belle_sip_request_t* EventSubscription::BuildInitial(unsigned expires)
{
    belle_sip_request_t* request =
        builder_.Build("SUBSCRIBE", RequestTarget(), route_.localUri, route_.remoteUri, route_.routes);
    if (!request)
        return nullptr;
    AddPackageHeaders(BELLE_SIP_MESSAGE(request), expires);
    return request;
}

// On success the request belongs to the caller, who hands it to SendRequest.
Status EventSubscription::Initiate(int expires, belle_sip_request_t** request)
{
    if (!request)
        return kInvalidArgument;
    if (state_ == kEvsubTerminated)
        return kInvalidOperation;
    // A negative value asks for the current expires_, which is the package's default until a
    // response or NOTIFY changes it. Zero is kept as given and asks to unsubscribe.
    unsigned value = expires < 0 ? expires_ : static_cast<unsigned>(expires);
    if (!Established())
    {
        if (dialog_ || initial_)
            return kInvalidOperation; // the initial SUBSCRIBE is still unanswered
        *request = BuildInitial(value);
        if (!*request)
            return kInvalidUri;
    }
    else
    {
        belle_sip_request_t* created = belle_sip_dialog_create_request(dialog_, "SUBSCRIBE");
        if (!created)
            return kInvalidOperation;
        AddPackageHeaders(BELLE_SIP_MESSAGE(created), value);
        *request = created;
    }
    // Called last, so that the callback sees the complete request and can still add headers or a
    // body before it is sent.
    if (callbacks_.onRequest)
        callbacks_.onRequest(*request);
    return kSuccess;
}

Status EventSubscription::SendRequest(belle_sip_request_t* request)
{
    if (!request)
        return kInvalidArgument;
    // The request is the caller's to send: one that does not go out goes here.
    HeldRef<belle_sip_request_t> held(request);
    if (state_ == kEvsubTerminated)
        return kInvalidOperation;
    // Transactions that have had their final answer are let go: a long subscription sends a
    // refresh every few minutes.
    for (auto at = transactions_.begin(); at != transactions_.end();)
    {
        belle_sip_transaction_state_t state = belle_sip_transaction_get_state(BELLE_SIP_TRANSACTION(*at));
        // The initial transaction stays listed even when it is completed, since OnResponse and
        // OnFailure compare against initial_.
        if (*at != initial_ &&
            (state == BELLE_SIP_TRANSACTION_COMPLETED || state == BELLE_SIP_TRANSACTION_TERMINATED))
        {
            SipStack::ForgetTransaction(*at);
            at = transactions_.erase(at);
        }
        else
        {
            ++at;
        }
    }
    auto* message = BELLE_SIP_MESSAGE(request);
    SipStack::AddUserAgent(message);
    belle_sip_client_transaction_t* transaction = stack_.CreateClientTransaction(request);
    if (!transaction)
        return kInvalidOperation;
    // The list needs its own reference, so that the pointer stays valid once belle-sip is done
    // with the transaction.
    belle_sip_object_ref(transaction);
    belle_sip_transaction_set_application_data(BELLE_SIP_TRANSACTION(transaction), this);
    transactions_.push_back(transaction);
    HeldRef<belle_sip_uri_t> nextHop;
    bool initial = !Established();
    if (initial)
    {
        // A dialog still present here comes from an earlier attempt, such as a first SUBSCRIBE
        // that was challenged. The retry gets a new dialog tied to its own transaction.
        if (dialog_)
        {
            if (belle_sip_dialog_get_state(dialog_) != BELLE_SIP_DIALOG_TERMINATED)
                belle_sip_dialog_delete(dialog_);
            belle_sip_object_unref(dialog_);
            dialog_ = nullptr;
        }
        dialog_ = stack_.CreateDialog(BELLE_SIP_TRANSACTION(transaction));
        if (dialog_)
        {
            belle_sip_object_ref(dialog_);
            // Requests in the subscription may overlap (a refresh and a feature change).
            belle_sip_dialog_enable_pending_trans_checking(dialog_, 0);
        }
        initial_ = transaction;
        nextHop = builder_.FirstHop(route_.remoteUri, route_.routes, route_.transport);
    }
    int rc = stack_.SendClientTransaction(transaction, nextHop.get());
    // The state is left alone on failure, so the caller has to terminate or abandon the
    // subscription. The transaction stays in the list until a later clean-up or the destructor.
    if (rc != 0)
    {
        if (initial)
            initial_ = nullptr;
        return kTransportFailure;
    }
    // Just the first send reports kEvsubSent; a retry after a challenge or a refresh finds the
    // state already past kEvsubNull.
    if (state_ == kEvsubNull)
        SetState(kEvsubSent, std::string());
    return kSuccess;
}

// Callers set reason_ beforehand, as it is passed on to SetState as the reason. With |notify|
// false the state callback is removed first, so the owner hears nothing of the end.
void EventSubscription::Terminate(bool notify)
{
    if (state_ == kEvsubTerminated)
        return;
    if (!notify)
        callbacks_.onState = nullptr;
    SetState(kEvsubTerminated, reason_);
}

// State changes end here, each reported (also the same state again, after a NOTIFY). A
// terminated subscription leaves the framework and is released once the event in progress is over.
void EventSubscription::SetState(int state, const std::string& reason)
{
    if (state_ == kEvsubTerminated)
        return;
    state_ = state;
    if (state == kEvsubTerminated)
    {
        reason_ = reason;
        // Timers and challenge are stopped before the callback runs, since neither may fire for an
        // object that is about to be deleted.
        CancelTimers();
        challenge_.Cancel();
    }
    else
    {
        reason_.clear();
    }
    if (callbacks_.onState)
        callbacks_.onState(*this);
    // Tests the argument and not state_: a callback may call Terminate while another state is
    // being reported. The nested call has then queued the deletion, and this outer one must not
    // queue a second.
    if (state == kEvsubTerminated && framework_)
    {
        framework_->Forget(this);
        framework_ = nullptr;
        belle_sip_main_loop_do_later(stack_.MainLoop(), &EventSubscription::DeleteTask, this);
    }
}

bool EventSubscription::Matches(belle_sip_request_t* notify) const
{
    auto* message = BELLE_SIP_MESSAGE(notify);
    auto* callId = belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t);
    if (!callId || builder_.CallId() != belle_sip_header_call_id_get_call_id(callId))
        return false;
    // In a NOTIFY the roles are reversed: the subscriber's own tag is in To and the notifier's in
    // From.
    const char* toTag = TagOf(message, false);
    const char* fromTag = TagOf(message, true);
    if (!toTag || builder_.FromTag() != toTag || !fromTag)
        return false;
    // Until the notifier's tag is known, any From tag is accepted. After that just the same one
    // matches, so a NOTIFY from another branch of a forked SUBSCRIBE is turned down.
    return remoteTag_.empty() || remoteTag_ == fromTag;
}

void EventSubscription::OnNotify(const belle_sip_request_event_t* event)
{
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    auto* message = BELLE_SIP_MESSAGE(request);
    // The first NOTIFY may arrive before the answer to the SUBSCRIBE, so the tag is learned here
    // too. Matches has already made sure that it is present.
    if (remoteTag_.empty())
        remoteTag_ = TagOf(message, true);
    NotifyAnswer answer;
    if (callbacks_.onRxNotify)
        callbacks_.onRxNotify(*this, request, &answer);
    belle_sip_server_transaction_t* transaction = stack_.CreateServerTransaction(request);
    belle_sip_response_t* response = belle_sip_response_create_from_request(request, answer.code);
    SipStack::AddUserAgent(BELLE_SIP_MESSAGE(response));
    for (const auto& [name, value] : answer.headers)
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                     belle_sip_header_create(name.c_str(), value.c_str()));
    belle_sip_server_transaction_send_response(transaction, response);
    // A NOTIFY that the callback refused changes nothing in the subscription. The callback may
    // also have terminated it, in which case there is no state left to update.
    if (answer.code >= 300 || state_ == kEvsubTerminated)
        return;
    auto* header = belle_sip_message_get_header_by_type(message, belle_sip_header_subscription_state_t);
    const char* stateText = header ? belle_sip_header_subscription_state_get_state(header) : nullptr;
    // Stays kEvsubUnknown when the Subscription-State header is missing or holds another word;
    // that too is reported.
    int state = kEvsubUnknown;
    std::string reason;
    if (stateText && strcasecmp(stateText, BELLE_SIP_SUBSCRIPTION_STATE_ACTIVE) == 0)
        state = kEvsubActive;
    else if (stateText && strcasecmp(stateText, BELLE_SIP_SUBSCRIPTION_STATE_PENDING) == 0)
        state = kEvsubPending;
    else if (stateText && strcasecmp(stateText, BELLE_SIP_SUBSCRIPTION_STATE_TERMINATED) == 0)
    {
        state = kEvsubTerminated;
        const char* text = belle_sip_header_subscription_state_get_reason(header);
        reason = text ? text : "";
    }
    if (state != kEvsubTerminated && header)
    {
        int expires = belle_sip_header_subscription_state_get_expires(header);
        // A running terminate timer means that the subscription is being given up, so a late
        // NOTIFY must not start refreshing again.
        if (expires > 0 && !terminateTimer_)
        {
            // A NOTIFY can shorten the interval asked for next time but not lengthen it: with
            // expires_ at 600, a value of 300 gives 300 and a value of 3600 leaves 600. The coming
            // refresh is timed by the NOTIFY's own value in both cases.
            expires_ = std::min<unsigned>(expires_ ? expires_ : static_cast<unsigned>(expires),
                                          static_cast<unsigned>(expires));
            ScheduleRefresh(static_cast<unsigned>(expires));
        }
    }
    SetState(state, reason);
}

void EventSubscription::ScheduleRefresh(unsigned seconds)
{
    if (refreshTimer_)
    {
        belle_sip_main_loop_remove_source(stack_.MainLoop(), refreshTimer_);
        belle_sip_object_unref(refreshTimer_);
        refreshTimer_ = nullptr;
    }
    // Refreshes kRefreshMargin seconds ahead of expiry. At or below the margin the unsigned
    // subtraction would give zero or wrap round to a huge delay, so one second is used instead.
    unsigned delay = seconds > kRefreshMargin ? seconds - kRefreshMargin : 1;
    refreshTimer_ = belle_sip_main_loop_create_timeout(stack_.MainLoop(), &EventSubscription::OnRefreshTimer,
                                                       this, delay * 1000, "subscription refresh");
}

void EventSubscription::ScheduleTerminate()
{
    // The first call sets the deadline; further ones do not extend it.
    if (terminateTimer_)
        return;
    terminateTimer_ = belle_sip_main_loop_create_timeout(
        stack_.MainLoop(), &EventSubscription::OnTerminateTimer, this, kTerminateWait, "subscription end");
}

void EventSubscription::CancelTimers()
{
    for (belle_sip_source_t** timer : {&refreshTimer_, &terminateTimer_})
    {
        if (!*timer)
            continue;
        belle_sip_main_loop_remove_source(stack_.MainLoop(), *timer);
        belle_sip_object_unref(*timer);
        *timer = nullptr;
    }
}

int EventSubscription::OnRefreshTimer(void* data, unsigned)
{
    auto* self = static_cast<EventSubscription*>(data);
    LibraryLockGuard lock(self->stack_);
    // The field is cleared before anything else, so that ScheduleRefresh or CancelTimers, reached
    // from the calls below, does not remove the source that is firing now.
    belle_sip_object_unref(self->refreshTimer_);
    self->refreshTimer_ = nullptr;
    if (self->state_ == kEvsubTerminated)
        return BELLE_SIP_STOP;
    // With this callback set, the owner has to send the refresh itself.
    if (self->callbacks_.onClientRefresh)
    {
        self->callbacks_.onClientRefresh(*self);
        return BELLE_SIP_STOP;
    }
    belle_sip_request_t* request = nullptr;
    // The value -1 repeats the current expires_. The timer is not repeated: the response or the
    // next NOTIFY starts a new one from the interval it carries.
    if (self->Initiate(-1, &request) == kSuccess && self->SendRequest(request) != kSuccess)
        self->Terminate(true);
    return BELLE_SIP_STOP;
}

int EventSubscription::OnTerminateTimer(void* data, unsigned)
{
    auto* self = static_cast<EventSubscription*>(data);
    LibraryLockGuard lock(self->stack_);
    belle_sip_object_unref(self->terminateTimer_);
    self->terminateTimer_ = nullptr;
    // Set ahead of Terminate so that the state callback finds it as the reason.
    self->reason_ = "timeout";
    self->Terminate(true);
    return BELLE_SIP_STOP;
}

void EventSubscription::OnResponse(belle_sip_client_transaction_t* transaction,
                                   belle_sip_response_t* response)
{
    int code = belle_sip_response_get_status_code(response);
    if (code < 200 || state_ == kEvsubTerminated)
        return;
    belle_sip_request_t* sent = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction));
    auto* message = BELLE_SIP_MESSAGE(response);
    bool initial = transaction == initial_;
    // Cleared before the response is handled, while the local flag keeps the answer. The
    // subscription is then ready for SendRequest to register a retry as the new initial
    // transaction.
    if (initial)
        initial_ = nullptr;
    const char* reason = belle_sip_response_get_reason_phrase(response);
    // Just the initial SUBSCRIBE is retried with credentials; a challenge to a later request is
    // handled as a failure below. The request is cloned because OnChallengeAnswered edits it after
    // this call has returned.
    if (initial && challenge_.Takes(response))
    {
        // The retry is the same request, with the headers and body its sender added.
        challenged_ =
            HeldRef<belle_sip_request_t>(BELLE_SIP_REQUEST(belle_sip_object_clone(BELLE_SIP_OBJECT(sent))));
        challenge_.Answer(response, sent, "SUBSCRIBE", route_.remoteUri,
                          [this](Status answered, const DigestChallenge& computed)
                          { OnChallengeAnswered(answered, computed); });
        return;
    }
    if (code >= 300)
    {
        OnFailure(transaction, code, reason);
        return;
    }
    if (initial)
    {
        // In a response the notifier's tag is in To, whereas OnNotify takes the same tag from
        // From.
        if (const char* tag = TagOf(message, false))
            remoteTag_ = tag;
        challenge_.Restart();
        // A NOTIFY that overtook this answer made belle-sip give the transaction a dialog of its own
        // (RFC 6665 section 4.1.2.4), which this answer established: the subscription uses it.
        belle_sip_dialog_t* dialog = belle_sip_transaction_get_dialog(BELLE_SIP_TRANSACTION(transaction));
        if (dialog && dialog != dialog_)
        {
            // The new dialog is referenced before the old one is released, so dialog_ holds a
            // counted reference throughout.
            belle_sip_object_ref(dialog);
            if (dialog_)
                belle_sip_object_unref(dialog_);
            dialog_ = dialog;
            belle_sip_dialog_enable_pending_trans_checking(dialog_, 0);
        }
    }
    auto* sentExpires =
        belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(sent), belle_sip_header_expires_t);
    auto* granted = belle_sip_message_get_header_by_type(message, belle_sip_header_expires_t);
    // The granted time wins over the requested one: 3600 asked and 600 granted gives 600. Without
    // a granted time the requested one counts, and with neither the value is -1 and the timers
    // stay as they are.
    int expires = granted ? belle_sip_header_expires_get_expires(granted)
                          : (sentExpires ? belle_sip_header_expires_get_expires(sentExpires) : -1);
    // A request sent with zero was an unsubscribe, and it stays one whatever time the response
    // names.
    if (sentExpires && belle_sip_header_expires_get_expires(sentExpires) == 0)
        expires = 0;
    if (expires == 0)
    {
        // The final NOTIFY ends it, or the wait for it does.
        if (refreshTimer_)
        {
            belle_sip_main_loop_remove_source(stack_.MainLoop(), refreshTimer_);
            belle_sip_object_unref(refreshTimer_);
            refreshTimer_ = nullptr;
        }
        ScheduleTerminate();
    }
    else if (expires > 0)
    {
        expires_ = static_cast<unsigned>(expires);
        ScheduleRefresh(expires_);
    }
    // Covers the first acceptance. The answer to a refresh finds a later state and is not
    // reported.
    if (state_ == kEvsubSent || state_ == kEvsubNull)
        SetState(kEvsubAccepted, std::string());
    else if (initial && callbacks_.onState)
        // A NOTIFY overtook this answer: the state is reported again now that the dialog can carry
        // requests.
        callbacks_.onState(*this);
}

// Stack thread: the answer to the challenge of the initial SUBSCRIBE.
void EventSubscription::OnChallengeAnswered(Status status, const DigestChallenge& challenge)
{
    if (state_ == kEvsubTerminated)
        return;
    // Moved into a local, so the kept copy is let go on every path out of here.
    HeldRef<belle_sip_request_t> retry = std::move(challenged_);
    if (status == kSuccess && retry)
    {
        auto* message = BELLE_SIP_MESSAGE(retry.get());
        // These belong to the first attempt: the retry needs a Via of its own, AddHeaders brings
        // the new credentials, and SendRequest adds the User-Agent again.
        for (const char* name : {"Via", "Authorization", "Proxy-Authorization", "User-Agent"})
            belle_sip_message_remove_header(message, name);
        belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_via_new()));
        auto* cseq = belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t);
        // The retry keeps the Call-ID, so it needs a higher sequence number to count as a new
        // request.
        belle_sip_header_cseq_set_seq_number(cseq, builder_.NextCseq());
        challenge.AddHeaders(retry.get());
        if (SendRequest(retry.get()) == kSuccess)
            return;
    }
    // Reached when no answer could be computed and also when the retry could not be sent.
    reason_ = "authentication failed";
    Terminate(true);
}

void EventSubscription::OnFailure(belle_sip_client_transaction_t* transaction, int code, const char* reason)
{
    if (transaction == initial_)
        initial_ = nullptr;
    belle_sip_request_t* sent = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction));
    // Other requests sent within the subscription may fail without ending it; a failed SUBSCRIBE
    // does end it.
    if (std::strcmp(belle_sip_request_get_method(sent), "SUBSCRIBE") != 0 || state_ == kEvsubTerminated)
        return;
    // Gives for example "408 Request Timeout". The text and the code are both set before
    // Terminate, so the state callback can read them.
    reason_ = std::to_string(code) + " " + (reason ? reason : "");
    terminationCode_ = code;
    Terminate(true);
}

void EventSubscription::OnTimeout(belle_sip_client_transaction_t* transaction)
{
    // Silence is treated like a 408 response, so a timed-out SUBSCRIBE ends the subscription as a
    // refused one does.
    OnFailure(transaction, 408, "Request Timeout");
}

void EventSubscription::OnTransportError(belle_sip_client_transaction_t* transaction)
{
    // A lost connection is likewise treated like a 503 response.
    OnFailure(transaction, 503, "Service Unavailable");
}

SubscriptionRoute AccountSubscriptionRoute(SipStack& stack, const AccountConfig& config,
                                           const std::string& remoteUri)
{
    SubscriptionRoute route;
    route.localUri = config.id;
    route.remoteUri = remoteUri;
    route.routes = config.proxies;
    // If the account's transport no longer exists, the route keeps its default transport.
    if (stack.TransportExists(config.transportId))
        route.transport = stack.TransportTypeOf(config.transportId);
    route.credentials = config.credentials;
    return route;
}

Status ParseWatchedAddress(const std::string& text, WatchedAddress* address)
{
    HeldRef<belle_sip_header_address_t> parsed(belle_sip_header_address_parse(text.c_str()));
    if (!parsed)
        return kInvalidUri;
    belle_sip_uri_t* uri = belle_sip_header_address_get_uri(parsed.get());
    // An address may parse and still hold no SIP URI, for instance with a tel: scheme. That gives
    // kInvalidScheme, and text that cannot be parsed gives kInvalidUri.
    if (uri)
    {
        char* printed = belle_sip_uri_to_string(uri);
        address->uri = printed;
        belle_sip_free(printed);
        const char* user = belle_sip_uri_get_user(uri);
        address->user = user ? user : "";
        const char* host = belle_sip_uri_get_host(uri);
        address->host = host ? host : "";
        // belle-sip gives no positive port when the URI names none, so sip:100@host is recorded
        // with port 5060.
        address->port = belle_sip_uri_get_port(uri) > 0 ? belle_sip_uri_get_port(uri) : 5060;
    }
    return uri ? kSuccess : kInvalidScheme;
}

// Parts the holder from the subscription without ending it. The user data is cleared so that later
// callbacks do not lead back to the former holder.
void ReleaseSubscription(EventSubscription*& held)
{
    if (held)
        held->SetUserData(nullptr);
    held = nullptr;
}

void AbandonSubscription(EventSubscription*& held)
{
    EventSubscription* subscription = held;
    // The holder's pointer is cleared before the subscription ends, while the local copy is still
    // used to terminate it without a report.
    ReleaseSubscription(held);
    if (subscription)
        subscription->Terminate(false);
}

// |held| must not be null.
Status SendInitialSubscribe(EventSubscription*& held, int expires)
{
    EventSubscription* subscription = held;
    belle_sip_request_t* request = nullptr;
    Status status = subscription->Initiate(expires, &request);
    if (status != kSuccess)
        log_error("Unable to create initial SUBSCRIBE (error_code=%d)", status);
    else if ((status = subscription->SendRequest(request)) != kSuccess)
        log_error("Unable to send initial SUBSCRIBE (error_code=%d)", status);
    // A state callback during the send may have released or replaced |held|; the comparison keeps
    // a different subscription from being abandoned.
    if (status != kSuccess && held == subscription)
        AbandonSubscription(held);
    return status;
}

Status UnsubscribeHeld(EventSubscription*& held)
{
    EventSubscription* subscription = held;
    if (!subscription)
        return kSuccess;
    if (subscription->State() == kEvsubTerminated)
    {
        ReleaseSubscription(held);
        return kSuccess;
    }
    belle_sip_request_t* request = nullptr;
    Status status = subscription->Initiate(0, &request);
    if (status == kSuccess)
        status = subscription->SendRequest(request);
    // On success |held| stays set, because the final NOTIFY or the terminate timer still has to
    // end the subscription. If the request cannot be made, as while the first SUBSCRIBE is
    // unanswered, or cannot be sent, it is dropped at once.
    if (status != kSuccess)
        AbandonSubscription(held);
    return status;
}

// A missing Content-Type is taken as a missing body. Null tells the caller that |answer| already
// holds the refusal.
belle_sip_header_content_type_t* NotifyBodyType(belle_sip_request_t* notify, NotifyAnswer* answer)
{
    auto* type =
        belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(notify), belle_sip_header_content_type_t);
    if (!type)
    {
        answer->code = 400;
        answer->headers.emplace_back("Warning", NotifyWarning("Message body is not present"));
    }
    return type;
}

// Compares type and subtype without regard to case and leaves parameters such as a charset out, so
// Text/Plain;charset=utf-8 matches text/plain. |type| must not be null.
bool ContentTypeIs(belle_sip_header_content_type_t* type, const char* mime)
{
    const std::string text = std::string(belle_sip_header_content_type_get_type(type)) + "/" +
                             belle_sip_header_content_type_get_subtype(type);
    return strcasecmp(text.c_str(), mime) == 0;
}

// The Accept header tells the notifier which body type would have been taken. As 488 is above 299,
// OnNotify leaves the state unchanged after this answer.
void RefuseNotifyBody(NotifyAnswer* answer, const std::string& accept, const std::string& reason)
{
    answer->code = 488;
    answer->headers.emplace_back("Accept", accept);
    answer->headers.emplace_back("Warning", NotifyWarning(reason));
}

} // namespace sipua
