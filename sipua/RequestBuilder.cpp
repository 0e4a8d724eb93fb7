/*
 * Assembles belle-sip requests from text addresses, all of which go through the one parser in
 * parsed_. NewCallId has to run before the first Build, because the Call-ID and From tag are empty
 * strings until then; later Builds reuse both and only move the CSeq on. FirstHop works out
 * separately where to send, and AddContact completes a message that is already built.
 */
#include "RequestBuilder.h"

namespace sipua
{

namespace
{

const char* TransportName(TransportType type)
{
    return type == TransportType::Udp ? "udp" : type == TransportType::Tcp ? "tcp" : "tls";
}

} // namespace

// The CSeq counter is left alone, so its numbers keep rising across a change of Call-ID.
void RequestBuilder::NewCallId()
{
    // Room for 32 characters and the terminating null. The buffer is reused for a 16-character tag
    // once the Call-ID has been copied out.
    char token[33];
    callId_ = belle_sip_random_token(token, sizeof token);
    fromTag_ = belle_sip_random_token(token, 17);
}

belle_sip_request_t* RequestBuilder::Build(const char* method, const std::string& requestUri,
                                           const std::string& from, const std::string& to,
                                           const std::vector<std::string>& routes)
{
    return Build(method, parsed_.Uri(requestUri), from, to, routes);
}

belle_sip_request_t* RequestBuilder::Build(const char* method, belle_sip_uri_t* requestUri,
                                           const std::string& from, const std::string& to,
                                           const std::vector<std::string>& routes)
{
    HeldRef<belle_sip_header_address_t> fromAddress(parsed_.Address(from));
    HeldRef<belle_sip_header_address_t> toAddress(parsed_.Address(to));
    // Tested before NextCseq runs, so a failed build uses up no sequence number.
    if (!fromAddress || !toAddress)
        return nullptr;
    belle_sip_header_call_id_t* callId = belle_sip_header_call_id_new();
    belle_sip_header_call_id_set_call_id(callId, callId_.c_str());
    belle_sip_request_t* request = belle_sip_request_create(
        requestUri, method, callId, belle_sip_header_cseq_create(NextCseq(), method),
        belle_sip_header_from_create(fromAddress.get(), fromTag_.c_str()),
        belle_sip_header_to_create(toAddress.get(), nullptr), belle_sip_header_via_new(), 70);
    for (const std::string& route : routes)
    {
        HeldRef<belle_sip_header_address_t> address(parsed_.Address(route));
        if (!address)
            continue;
        belle_sip_uri_t* uri = belle_sip_header_address_get_uri(address.get());
        // With lr the proxy routes loosely, which leaves the request URI as the final target.
        if (uri && !belle_sip_uri_has_lr_param(uri))
            belle_sip_uri_set_lr_param(uri, 1);
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(request),
                                     BELLE_SIP_HEADER(belle_sip_header_route_create(address.get())));
    }
    return request;
}

HeldRef<belle_sip_uri_t> RequestBuilder::AddressUri(const std::string& text)
{
    HeldRef<belle_sip_header_address_t> address(parsed_.Address(text));
    if (!address)
        return HeldRef<belle_sip_uri_t>();
    // Cloned because FirstHop modifies the result, and the parsed address must not pick up that
    // change.
    return HeldRef<belle_sip_uri_t>(BELLE_SIP_URI(
        belle_sip_object_clone(BELLE_SIP_OBJECT(belle_sip_header_address_get_uri(address.get())))));
}

HeldRef<belle_sip_uri_t> RequestBuilder::FirstHop(const std::string& target,
                                                  const std::vector<std::string>& routes,
                                                  TransportType transport)
{
    HeldRef<belle_sip_uri_t> hop = AddressUri(routes.empty() ? target : routes.front());
    if (hop && !belle_sip_uri_get_transport_param(hop.get()))
        belle_sip_uri_set_transport_param(hop.get(), TransportName(transport));
    return hop;
}

void RequestBuilder::AddContact(const SipStack& stack, belle_sip_message_t* message, TransportType transport,
                                int expires)
{
    if (belle_sip_message_get_header(message, "Contact"))
        return;
    belle_sip_header_contact_t* contact = belle_sip_header_contact_new();
    belle_sip_header_address_set_automatic(BELLE_SIP_HEADER_ADDRESS(contact), 1);
    // Zero has to be written out, since it asks for removal of the binding; -1 leaves the
    // parameter off.
    if (expires >= 0)
        belle_sip_header_contact_set_expires(contact, expires);
    belle_sip_message_add_header(message, BELLE_SIP_HEADER(contact));
    stack.PublishContact(message, transport);
}

} // namespace sipua
