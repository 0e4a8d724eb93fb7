// What the user agent tells of itself when asked with OPTIONS (RFC 3261 section 11): the methods
// it allows, the bodies it accepts and the extensions it supports.
#pragma once

#include <belle-sip/belle-sip.h>

namespace sipua
{

class Calls;
class SipStack;

// Adds the Allow, Accept and Supported headers of the user agent to |message|.
void AddCapabilityHeaders(belle_sip_message_t* message);

// Stack thread, the request handler "mod-pjsua-options": an OPTIONS outside any dialog (without a
// To tag) is answered 200 with the capabilities and an SDP offer of the calls' codec set, as a
// peer or a proxy expects of a live agent; false for any other request.
bool HandleOptionsOutsideDialog(SipStack& stack, const Calls& calls, const belle_sip_request_event_t* event);

} // namespace sipua
