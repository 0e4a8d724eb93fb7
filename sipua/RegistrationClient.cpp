/*
 * Registers an account with its registrar, renews the binding before it expires and removes it on
 * request. Register and Unregister build a request and pass it to Send, which replaces whatever is
 * in flight. OnResponse hands challenges to the challenge round, works out the granted expiry,
 * starts the refresh timer and reports. The timer or a lost connection leads to Refresh, which
 * sends the same REGISTER again. The flag set by Unregister decides the expiry of a retry and how
 * a 2xx is read. Init must come first.
 */
#include "RegistrationClient.h"

#include <chrono>
#include <cstdint>
#include <cstring>

namespace sipua
{

namespace
{

constexpr unsigned kMinRefreshDelay = 5;
constexpr unsigned kRefreshMargin = 5;

constexpr std::int64_t kTimerSlackMs = 50;
// The least time between a REGISTER and the one that follows a lost connection.
constexpr std::int64_t kReconnectSpacingMs = 1000;

// The steady clock is used because a change of the wall clock would upset the intervals measured
// from sentAtMs_.
std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Status pjsip_regc_create2(SipStack& stack, unsigned options, RegistrationClient::Callback callback,
                          RegistrationClient** client)
{
    // An empty callback is refused here because Report calls it without a check.
    if (!client || !callback)
        return kInvalidArgument;
    *client = new RegistrationClient(stack, options, std::move(callback));
    return kSuccess;
}

RegistrationClient::RegistrationClient(SipStack& stack, unsigned options, Callback callback)
    : stack_(stack), options_(options), callback_(std::move(callback)), challenge_(stack.Challenges())
{
}

RegistrationClient::~RegistrationClient()
{
    // The round's handler and the timer's function both capture this object, so both are stopped
    // before the members go away.
    challenge_.Cancel();
    CancelRefresh();
    SipStack::ForgetTransaction(transaction_);
}

// The delay is capped by the configured expiry and then raised to at least 5 seconds. Granted 3600
// gives 3595, or 1800 with kRefreshAtHalf; with a configured expiry of 300 both give 300. Granted
// 8 gives 3, raised to 5. The minimum is applied last, so it wins over the cap.
unsigned RegistrationClient::RefreshDelay(unsigned granted, unsigned configuredExpiry, unsigned options)
{
    unsigned delay =
        (options & kRefreshAtHalf) ? granted / 2 : (granted > kRefreshMargin ? granted - kRefreshMargin : 0);
    if (configuredExpiry > 0 && delay > configuredExpiry)
        delay = configuredExpiry;
    if (delay < kMinRefreshDelay)
        delay = kMinRefreshDelay;
    return delay;
}

Status RegistrationClient::Init(const std::string& registrarUri, const std::string& accountUri,
                                unsigned expires)
{
    // Nothing is stored unless both addresses parse, so a failed Init keeps the earlier ones.
    if (!builder_.Parsed().ParsesAsUri(registrarUri) || !builder_.Parsed().ParsesAsAddress(accountUri))
        return kInvalidUri;
    registrar_ = registrarUri;
    account_ = accountUri;
    expires_ = expires;
    builder_.NewCallId();
    return kSuccess;
}

belle_sip_request_t* RegistrationClient::BuildRequest(unsigned expires)
{
    belle_sip_request_t* request = builder_.Build("REGISTER", registrar_, account_, account_, routes_);
    if (!request)
        return nullptr;
    // The expiry goes on the Contact as well as into the Expires header. A value of 0 asks the
    // registrar to remove the binding.
    RequestBuilder::AddContact(stack_, BELLE_SIP_MESSAGE(request), transport_, static_cast<int>(expires));
    belle_sip_message_add_header(BELLE_SIP_MESSAGE(request), BELLE_SIP_HEADER(belle_sip_header_expires_create(
                                                                 static_cast<int>(expires))));
    return request;
}

Status RegistrationClient::Send(belle_sip_request_t* request)
{
    // Returns before the current exchange is given up when no request could be built.
    if (!request)
        return kInvalidUri;
    // The first route, or the registrar itself, reached over the account's transport.
    HeldRef<belle_sip_uri_t> nextHop = builder_.FirstHop(registrar_, routes_, transport_);
    // A new request replaces one whose challenge is still being answered.
    challenge_.Cancel();
    SipStack::ForgetTransaction(transaction_);
    transaction_ = nullptr;
    // Taken before the send and renewed for each request, retries after a challenge included.
    // OnConnectionLost and OnTransportError measure from it.
    sentAtMs_ = SteadyMs();
    return stack_.SendRequest(request, nextHop.get(), this, &transaction_);
}

Status RegistrationClient::Register(bool autoRefresh)
{
    CancelRefresh();
    autoRefresh_ = autoRefresh;
    // Must be cleared before sending, or a challenged REGISTER would be retried with expiry 0 and
    // remove the binding.
    unregistering_ = false;
    challenge_.Restart();
    return Send(BuildRequest(expires_));
}

Status RegistrationClient::Unregister()
{
    CancelRefresh();
    // Makes a retry after a challenge keep expiry 0, and makes OnResponse report the 2xx without
    // scheduling a refresh.
    unregistering_ = true;
    challenge_.Restart();
    return Send(BuildRequest(0));
}

void RegistrationClient::OnConnectionLost(TransportType type)
{
    // A running refresh timer means that a binding is being kept. Without one there is nothing to
    // restore, or a REGISTER is already on its way.
    if (type != transport_ || !refresh_.Running() || unregistering_)
        return;
    // A peer that closes every connection it is given is not answered with a REGISTER storm.
    if (SteadyMs() - sentAtMs_ < kReconnectSpacingMs)
    {
        // A connection lost 300 ms after the last REGISTER leads to the next one a second from
        // now, about 1300 ms after the last.
        ScheduleRefresh(kReconnectSpacingMs / 1000);
        return;
    }
    // The timer is stopped first, so that the scheduled refresh does not follow the one sent here.
    CancelRefresh();
    Refresh();
}

// Each caller makes this its last step, so no member is touched after the callback has run.
void RegistrationClient::Report(const RegistrationResult& result)
{
    CallBack([&] { callback_(result); });
}

// Looks for the expiry in four places: the answer's contact with the host and port we sent, a sole
// contact whatever its address, the Expires header, and last the expiry that was asked for.
int RegistrationClient::GrantedExpiry(belle_sip_response_t* response, belle_sip_request_t* request) const
{
    belle_sip_header_contact_t* ours =
        belle_sip_message_get_header_by_type(request, belle_sip_header_contact_t);
    belle_sip_uri_t* ourUri =
        ours ? belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(ours)) : nullptr;
    const belle_sip_list_t* contacts = belle_sip_message_get_headers(BELLE_SIP_MESSAGE(response), "Contact");
    int any = -1;
    for (const belle_sip_list_t* item = contacts; item; item = item->next)
    {
        auto* contact = BELLE_SIP_HEADER_CONTACT(item->data);
        int expires = belle_sip_header_contact_get_expires(contact);
        // A contact without an expiry of its own says nothing about the binding, so the search
        // goes on.
        if (expires < 0)
            continue;
        belle_sip_uri_t* uri = belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(contact));
        if (ourUri && uri && belle_sip_uri_get_host(uri) && belle_sip_uri_get_host(ourUri) &&
            std::strcmp(belle_sip_uri_get_host(uri), belle_sip_uri_get_host(ourUri)) == 0 &&
            belle_sip_uri_get_port(uri) == belle_sip_uri_get_port(ourUri))
            return expires;
        // Accepts a foreign address only when it is the sole contact. With two foreign contacts of
        // 60 and 300 seconds and an Expires header of 3600, the result is 3600, since either
        // contact may be another device's binding.
        if (any < 0 && !item->next && item == contacts)
            any = expires;
    }
    if (any >= 0)
        return any;
    belle_sip_header_expires_t* header =
        belle_sip_message_get_header_by_type(response, belle_sip_header_expires_t);
    if (header)
        return belle_sip_header_expires_get_expires(header);
    return static_cast<int>(expires_);
}

void RegistrationClient::OnResponse(belle_sip_client_transaction_t* transaction,
                                    belle_sip_response_t* response)
{
    int code = belle_sip_response_get_status_code(response);
    if (code < 200)
        return;
    belle_sip_request_t* sent = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction));
    RegistrationResult result;
    result.code = code;
    result.reason =
        belle_sip_response_get_reason_phrase(response) ? belle_sip_response_get_reason_phrase(response) : "";

    // A challenge the round takes on is not reported here; OnChallengeAnswered continues from it.
    if (challenge_.Answer(response, sent, "REGISTER", registrar_,
                          [this](Status answered, const DigestChallenge& computed)
                          { OnChallengeAnswered(answered, computed); }))
        return;
    challenge_.Restart();
    if (code >= 300)
    {
        // The status says that a final answer arrived, and the code carries the refusal. No
        // refresh is scheduled on this path.
        result.status = kSuccess;
        Report(result);
        return;
    }
    if (unregistering_)
    {
        result.expiration = 0;
        Report(result);
        return;
    }
    int granted = GrantedExpiry(response, sent);
    result.expiration = granted;
    // Scheduled before the report, so that a callback which calls Unregister also stops this
    // timer. The other order would start it again afterwards.
    if (granted > 0 && autoRefresh_)
        ScheduleRefresh(RefreshDelay(static_cast<unsigned>(granted), expires_, options_));
    Report(result);
}

// Stack thread: the answer to a challenge; the authenticated REGISTER goes out, or the
// registration fails with the challenge's status.
void RegistrationClient::OnChallengeAnswered(Status status, const DigestChallenge& challenge)
{
    if (status == kSuccess)
    {
        // Repeats the expiry of the request that was challenged: 0 when unregistering, otherwise
        // the configured one.
        belle_sip_request_t* retry = BuildRequest(unregistering_ ? 0 : expires_);
        if (retry)
            challenge.AddHeaders(retry);
        status = Send(retry);
        if (status == kSuccess)
            return;
    }
    RegistrationResult result;
    result.status = status;
    result.code = challenge_.Code();
    result.reason = challenge_.Reason();
    Report(result);
}

void RegistrationClient::OnTimeout(belle_sip_client_transaction_t*)
{
    RegistrationResult result;
    result.status = kTimedOut;
    result.code = 408;
    result.reason = "Request Timeout";
    Report(result);
}

void RegistrationClient::OnTransportError(belle_sip_client_transaction_t* transaction)
{
    // When timer F expires without any answer, belle-sip declares the channel dead and reports
    // an I/O error instead of a time-out: that is the request time-out.
    int timerF = 64 * belle_sip_stack_get_timer_config(stack_.Stack())->T1;
    // With the usual T1 of 500 ms timer F is 32000 ms, so an error from 31950 ms on counts as a
    // time-out and one after 2000 ms as a transport failure. The slack allows for a timer that
    // fires slightly early.
    if (SteadyMs() - sentAtMs_ >= timerF - kTimerSlackMs)
    {
        OnTimeout(transaction);
        return;
    }
    RegistrationResult result;
    result.status = kTransportFailure;
    result.code = 503;
    result.reason = "Transport failure";
    Report(result);
}

void RegistrationClient::ScheduleRefresh(unsigned delaySeconds)
{
    refresh_.Start(delaySeconds * 1000, [this] { Refresh(); });
}

void RegistrationClient::CancelRefresh()
{
    refresh_.Stop();
}

// Stack thread: the binding is due for refresh.
void RegistrationClient::Refresh()
{
    challenge_.Restart();
    // Uses the configured expiry, not the last granted one. The answer passes through OnResponse,
    // which schedules the next refresh and so keeps the cycle going.
    if (Send(BuildRequest(expires_)) != kSuccess)
    {
        RegistrationResult result;
        result.status = kTransportFailure;
        result.code = 503;
        Report(result);
    }
}

} // namespace sipua
