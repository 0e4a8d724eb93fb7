#include "PublishClient.h"

#include <cctype>

namespace sipua
{

namespace
{

constexpr int kMaxAuthRounds = 3;
constexpr unsigned kRefreshMargin = 5; // seconds before expiry that a refresh goes out

// A token of RFC 3261 (the characters a media type and subtype may have).
bool IsToken(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
    {
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            std::string("-.!%*_+`'~").find(c) == std::string::npos)
            return false;
    }
    return true;
}

const char* TransportParam(TransportType type)
{
    return type == TransportType::Udp ? "udp" : type == TransportType::Tcp ? "tcp" : "tls";
}

} // namespace

PublishClient::PublishClient(SipStack& stack, Callback callback)
    : stack_(stack), callback_(std::move(callback))
{
}

PublishClient::~PublishClient()
{
    stack_.Challenges().Cancel(pendingChallenge_);
    SipStack::ForgetTransaction(transaction_);
}

Status PublishClient::Init(const std::string& event, const SubscriptionRoute& route, unsigned expires)
{
    for (const std::string* address : {&route.localUri, &route.remoteUri})
    {
        belle_sip_header_address_t* parsed = belle_sip_header_address_parse(address->c_str());
        if (!parsed)
            return kInvalidUri;
        belle_sip_object_unref(parsed);
    }
    event_ = event;
    route_ = route;
    expires_ = expires;
    authenticator_.SetCredentials(route.credentials);
    char token[33];
    callId_ = belle_sip_random_token(token, sizeof token);
    fromTag_ = belle_sip_random_token(token, 17);
    return kSuccess;
}

Status PublishClient::Publish(const std::string& body, const std::string& contentType)
{
    const std::size_t slash = contentType.find('/');
    if (slash == std::string::npos || !IsToken(contentType.substr(0, slash)) ||
        !IsToken(contentType.substr(slash + 1)))
        return kInvalidArgument;
    body_ = body;
    type_ = contentType.substr(0, slash);
    subtype_ = contentType.substr(slash + 1);
    etag_.clear();
    refresh_.Stop();
    authRounds_ = 0;
    return Send(BuildRequest(true));
}

belle_sip_request_t* PublishClient::BuildRequest(bool withBody)
{
    withBody_ = withBody;
    belle_sip_header_address_t* from = belle_sip_header_address_parse(route_.localUri.c_str());
    belle_sip_header_address_t* to = belle_sip_header_address_parse(route_.localUri.c_str());
    belle_sip_header_address_t* target = belle_sip_header_address_parse(route_.remoteUri.c_str());
    belle_sip_header_call_id_t* callId = belle_sip_header_call_id_new();
    belle_sip_header_call_id_set_call_id(callId, callId_.c_str());
    belle_sip_request_t* request = belle_sip_request_create(
        BELLE_SIP_URI(belle_sip_object_clone(BELLE_SIP_OBJECT(belle_sip_header_address_get_uri(target)))),
        "PUBLISH", callId, belle_sip_header_cseq_create(++cseq_, "PUBLISH"),
        belle_sip_header_from_create(from, fromTag_.c_str()), belle_sip_header_to_create(to, nullptr),
        belle_sip_header_via_new(), 70);
    for (belle_sip_header_address_t* address : {from, to, target})
        belle_sip_object_unref(address);
    auto* message = BELLE_SIP_MESSAGE(request);
    for (const std::string& hop : route_.routes)
    {
        if (belle_sip_header_address_t* address = belle_sip_header_address_parse(hop.c_str()))
        {
            if (belle_sip_uri_t* uri = belle_sip_header_address_get_uri(address))
                belle_sip_uri_set_lr_param(uri, 1);
            belle_sip_message_add_header(message, BELLE_SIP_HEADER(belle_sip_header_route_create(address)));
            belle_sip_object_unref(address);
        }
    }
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
    // The first route, or the target itself, reached over the account's transport.
    const std::string& hop = route_.routes.empty() ? route_.remoteUri : route_.routes.front();
    belle_sip_uri_t* nextHop = nullptr;
    if (belle_sip_header_address_t* address = belle_sip_header_address_parse(hop.c_str()))
    {
        nextHop = BELLE_SIP_URI(
            belle_sip_object_clone(BELLE_SIP_OBJECT(belle_sip_header_address_get_uri(address))));
        belle_sip_object_ref(nextHop);
        belle_sip_object_unref(address);
        if (!belle_sip_uri_get_transport_param(nextHop))
            belle_sip_uri_set_transport_param(nextHop, TransportParam(route_.transport));
    }
    stack_.Challenges().Cancel(pendingChallenge_);
    pendingChallenge_ = 0;
    SipStack::ForgetTransaction(transaction_);
    transaction_ = nullptr;
    Status status = stack_.SendRequest(request, nextHop, this, &transaction_);
    if (nextHop)
        belle_sip_object_unref(nextHop);
    return status;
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
    if (code < 200)
        return;
    auto* message = BELLE_SIP_MESSAGE(response);
    PublishResult result;
    result.code = code;
    if (const char* reason = belle_sip_response_get_reason_phrase(response))
        result.reason = reason;
    if ((code == 401 || code == 407) && authRounds_ < kMaxAuthRounds)
    {
        ++authRounds_;
        challengeCode_ = code;
        belle_sip_request_t* sent = belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction));
        const bool authorized = belle_sip_message_get_header(
            BELLE_SIP_MESSAGE(sent), code == 401 ? "Authorization" : "Proxy-Authorization");
        DigestChallenge challenge;
        Status status = authenticator_.Prepare(response, "PUBLISH", route_.remoteUri, authorized, &challenge);
        stack_.Challenges().Answer(
            status, std::move(challenge),
            [this](Status answered, const DigestChallenge& computed)
            { OnChallengeAnswered(answered, computed); },
            &pendingChallenge_);
        return;
    }
    authRounds_ = 0;
    if (code / 100 == 2)
    {
        if (auto* tag = belle_sip_message_get_header(message, "SIP-ETag"))
            etag_ = belle_sip_header_get_unparsed_value(tag);
        auto* granted = belle_sip_message_get_header_by_type(message, belle_sip_header_expires_t);
        result.expiration =
            granted ? belle_sip_header_expires_get_expires(granted) : static_cast<int>(expires_);
        if (result.expiration > 0 && !etag_.empty())
        {
            const unsigned granted = static_cast<unsigned>(result.expiration);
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
    if (Report(result) && republish && Send(BuildRequest(true)) != kSuccess)
        Fail(kTransportFailure, 503, "Transport failure");
}

// Stack thread: the answer to a challenge; the request goes out again with it.
void PublishClient::OnChallengeAnswered(Status status, const DigestChallenge& challenge)
{
    pendingChallenge_ = 0;
    if (status == kSuccess)
    {
        belle_sip_request_t* retry = BuildRequest(withBody_);
        challenge.AddHeaders(retry);
        status = Send(retry);
        if (status == kSuccess)
            return;
    }
    Fail(status, challengeCode_, "");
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
    authRounds_ = 0;
    if (Send(BuildRequest(etag_.empty())) != kSuccess)
        Fail(kTransportFailure, 503, "Transport failure");
}

} // namespace sipua
