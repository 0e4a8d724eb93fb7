// The source-port request of a SIP request handed up from the SOCKS relay: the forwarder makes
// the top Via of every request it hands to the stack ask for its source port (RFC 3581 "rport"),
// so that the stack answers to the loopback socket that stands for the request's real sender
// and the port the stack reads from the Via is the request's true source.
#pragma once

#include <string>

namespace sipua
{

// Appends ";rport" to the first value of the first Via header of the request in |message| when
// that value has no rport parameter. A response, a message without a Via and a header section
// without an end are left as they are. True when the parameter was added.
bool AskForSourcePort(std::string* message);

} // namespace sipua
