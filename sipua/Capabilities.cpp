#include "Capabilities.h"

#include <cstring>
#include <string>

#include "Calls.h"
#include "InviteSession.h"
#include "SipStack.h"

namespace sipua
{

void AddCapabilityHeaders(belle_sip_message_t* message)
{
    belle_sip_message_add_header(message,
                                 belle_sip_header_create("Allow", "PRACK, INVITE, ACK, BYE, CANCEL, UPDATE, "
                                                                  "NOTIFY, REFER, OPTIONS"));
    // Made unparsed, so that the list stays one line.
    belle_sip_header_t* accept = belle_sip_header_create(
        "X-Accept", "application/sdp, application/dtmf-relay, message/sipfrag;version=2.0");
    belle_sip_header_set_name(accept, "Accept");
    belle_sip_message_add_header(message, accept);
    belle_sip_message_add_header(message,
                                 belle_sip_header_create("Supported", "replaces, 100rel, timer, norefersub"));
}

bool HandleOptionsOutsideDialog(SipStack& stack, const Calls& calls, const belle_sip_request_event_t* event)
{
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    if (std::strcmp(belle_sip_request_get_method(request), "OPTIONS") != 0 ||
        belle_sip_request_event_get_dialog(event))
        return false;
    auto* message = BELLE_SIP_MESSAGE(request);
    auto* to = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    if (!to || belle_sip_header_to_get_tag(to))
        return false;
    auto* via = belle_sip_message_get_header_by_type(message, belle_sip_header_via_t);
    const char* received = via ? belle_sip_header_via_get_received(via) : nullptr;
    const char* host = received ? received : via ? belle_sip_header_via_get_host(via) : nullptr;

    belle_sip_response_t* response = belle_sip_response_create_from_request(request, 200);
    auto* answer = BELLE_SIP_MESSAGE(response);
    AddCapabilityHeaders(answer);
    SipStack::AddUserAgent(answer);
    std::string sdp;
    if (calls.CreateCapabilityOffer(host ? host : "", &sdp) == kSuccess)
        SetSdpBody(answer, sdp);
    belle_sip_server_transaction_t* transaction = stack.CreateServerTransaction(request);
    belle_sip_server_transaction_send_response(transaction, response);
    return true;
}

} // namespace sipua
