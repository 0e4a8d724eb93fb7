/*
 * Keeps one publication alive at the server. Publish stores the body and sends it; each 2xx answer
 * supplies the entity tag and starts the timer for a refresh that sends only the tag. A 412 drops
 * the tag and sends the stored body again. One request is in flight at a time, and Send detaches
 * the previous one. Init must come before Publish, as it supplies the addresses and credentials.
 * The callback may destroy the client, so after a report a member is touched only if the report
 * returned true.
 */
#include "PublishClient.h"

#include <cctype>

namespace sipua
{

namespace
{

constexpr unsigned kRefreshMargin = 5; // seconds before expiry that a refresh goes out

// A token of RFC 3261 (the characters a media type and subtype may have).
bool IsToken(const std::string& text)
{
    // An empty part is no token, so "text/" and "/plain" are refused. So are "a/b/c" and a type
    // with parameters, because neither "/" nor ";" is in the accepted set.
    if (text.empty())
        return false;
    for (char c : text)
    {
        // The cast is needed because isalnum is undefined for negative values, which bytes above
        // 127 have where char is signed.
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            std::string("-.!%*_+`'~").find(c) == std::string::npos)
            return false;
    }
    return true;
}

} // namespace

PublishClient::PublishClient(SipStack& stack, Callback callback)
    : stack_(stack), callback_(std::move(callback)), challenge_(stack.Challenges())
{
}

PublishClient::~PublishClient()
{
    // The pending answer's handler captures this object, so the round has to be cancelled before
    // the members go away.
    challenge_.Cancel();
    SipStack::ForgetTransaction(transaction_);
}

Status PublishClient::Init(const std::string& event, const SubscriptionRoute& route, unsigned expires)
{
    // Both addresses are checked before anything is stored, so a failed Init leaves the earlier
    // settings in place.
    if (!builder_.Parsed().ParsesAsAddress(route.localUri) ||
        !builder_.Parsed().ParsesAsAddress(route.remoteUri))
        return kInvalidUri;
    event_ = event;
    route_ = route;
    expires_ = expires;
    challenge_.SetCredentials(route.credentials);
    builder_.NewCallId();
    return kSuccess;
}

Status PublishClient::Publish(const std::string& body, const std::string& contentType)
{
    // A bad content type returns before any state changes, so a running publication goes on
    // undisturbed.
    const std::size_t slash = contentType.find('/');
    if (slash == std::string::npos || !IsToken(contentType.substr(0, slash)) ||
        !IsToken(contentType.substr(slash + 1)))
        return kInvalidArgument;
    body_ = body;
    type_ = contentType.substr(0, slash);
    subtype_ = contentType.substr(slash + 1);
    // Without a tag the server treats the request as a new publication. The timer is stopped so
    // that a refresh due for the old one does not replace this request.
    etag_.clear();
    refresh_.Stop();
    challenge_.Restart();
    return Send(BuildRequest(true));
}

belle_sip_request_t* PublishClient::BuildRequest(bool withBody)
{
    // Remembered for OnChallengeAnswered, which must rebuild the same kind of request, either body
    // or refresh.
    withBody_ = withBody;
    // The target is named by the URI of its address.
    HeldRef<belle_sip_uri_t> target = builder_.AddressUri(route_.remoteUri);
    belle_sip_request_t* request =
        builder_.Build("PUBLISH", target.get(), route_.localUri, route_.localUri, route_.routes);
    if (!request)
        return nullptr;
    auto* message = BELLE_SIP_MESSAGE(request);
    belle_sip_message_add_header(message, belle_sip_header_create("Event", event_.c_str()));
    belle_sip_message_add_header(
        message, BELLE_SIP_HEADER(belle_sip_header_expires_create(static_cast<int>(expires_))));
    if (!withBody)
    {
        // A refresh names the publication it keeps and carries nothing.
        belle_sip_message_add_header(message, belle_sip_header_create("SIP-If-Match", etag_.c_str()));
        return request;
    }
    belle_sip_message_add_header(
        message, BELLE_SIP_HEADER(belle_sip_header_content_type_create(type_.c_str(), subtype_.c_str())));
    belle_sip_message_add_header(message,
                                 BELLE_SIP_HEADER(belle_sip_header_content_length_create(body_.size())));
    belle_sip_message_set_body(message, body_.data(), body_.size());
    return request;
}

Status PublishClient::Send(belle_sip_request_t* request)
{
    // A request that could not be built returns before the one in flight is given up.
    if (!request)
        return kInvalidUri;
    // The first route, or the target itself, reached over the account's transport.
    HeldRef<belle_sip_uri_t> nextHop = builder_.FirstHop(route_.remoteUri, route_.routes, route_.transport);
    challenge_.Cancel();
    SipStack::ForgetTransaction(transaction_);
    // Cleared before the send, so that a failed send leaves no pointer to the forgotten
    // transaction.
    transaction_ = nullptr;
    return stack_.SendRequest(request, nextHop.get(), this, &transaction_);
}

bool PublishClient::Report(const PublishResult& result)
{
    return CallBack([&] { callback_(result); });
}

bool PublishClient::Fail(Status status, int code, const char* reason)
{
    PublishResult result;
    result.status = status;
    result.code = code;
    result.reason = reason;
    return Report(result);
}

void PublishClient::OnResponse(belle_sip_client_transaction_t* transaction, belle_sip_response_t* response)
{
    const int code = belle_sip_response_get_status_code(response);
    // Provisional answers decide nothing; the transaction goes on waiting for a final one.
    if (code < 200)
        return;
    auto* message = BELLE_SIP_MESSAGE(response);
    PublishResult result;
    result.code = code;
    if (const char* reason = belle_sip_response_get_reason_phrase(response))
        result.reason = reason;
    belle_sip_request_t* sent = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction));
    // When the round takes the challenge on, nothing is reported here. The outcome arrives in
    // OnChallengeAnswered.
    if (challenge_.Answer(response, sent, "PUBLISH", route_.remoteUri,
                          [this](Status answered, const DigestChallenge& computed)
                          { OnChallengeAnswered(answered, computed); }))
        return;
    challenge_.Restart();
    if (code / 100 == 2)
    {
        // A 2xx without the header keeps the tag already held.
        if (auto* tag = belle_sip_message_get_header(message, "SIP-ETag"))
            etag_ = belle_sip_header_get_unparsed_value(tag);
        auto* granted = belle_sip_message_get_header_by_type(message, belle_sip_header_expires_t);
        result.expiration =
            granted ? belle_sip_header_expires_get_expires(granted) : static_cast<int>(expires_);
        // Without a tag a refresh could not name the publication, so none is scheduled.
        if (result.expiration > 0 && !etag_.empty())
        {
            const unsigned granted = static_cast<unsigned>(result.expiration);
            // Beyond 10 seconds the refresh goes out 5 seconds early, otherwise at about half the
            // time: 600 gives 595, 10 gives 5, and 1 gives 1 rather than 0.
            refresh_.Start(1000 *
                               (granted > 2 * kRefreshMargin ? granted - kRefreshMargin : (granted + 1) / 2),
                           [this] { Refresh(); });
        }
    }
    else
    {
        refresh_.Stop();
    }
    // The server lost the publication the refresh named: it is published again from its body.
    const bool republish = code == 412;
    if (republish)
        etag_.clear();
    // Report comes first and its result guards the rest: once the callback has destroyed the
    // client, neither Send nor Fail may run.
    if (Report(result) && republish && Send(BuildRequest(true)) != kSuccess)
        Fail(kTransportFailure, 503, "Transport failure");
}

// Stack thread: the answer to a challenge; the request goes out again with it.
void PublishClient::OnChallengeAnswered(Status status, const DigestChallenge& challenge)
{
    if (status == kSuccess)
    {
        belle_sip_request_t* retry = BuildRequest(withBody_);
        if (retry)
            challenge.AddHeaders(retry);
        // Send turns a null request into kInvalidUri, so a failed rebuild reaches the report below
        // like any other failure.
        status = Send(retry);
        if (status == kSuccess)
            return;
    }
    Fail(status, challenge_.Code(), "");
}

void PublishClient::OnTimeout(belle_sip_client_transaction_t*)
{
    Fail(kTimedOut, 408, "Request Timeout");
}

void PublishClient::OnTransportError(belle_sip_client_transaction_t*)
{
    Fail(kTransportFailure, 503, "Transport failure");
}

// Stack thread: the publication is due for refresh.
void PublishClient::Refresh()
{
    challenge_.Restart();
    // With a tag held the refresh carries no body. With none the full body is sent, as there is no
    // publication to name.
    if (Send(BuildRequest(etag_.empty())) != kSuccess)
        Fail(kTransportFailure, 503, "Transport failure");
}

} // namespace sipua
