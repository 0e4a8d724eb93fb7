// The framing of the SIP stream the SOCKS proxy brings towards the stack over TCP: each message
// is its header block up to the empty line and then Content-Length bytes of body. Every request
// handed on asks for its source port in its top Via (see ViaRport.h), so that the stack writes
// the connection's peer, the forwarder's own loopback endpoint, into it. Responses, bodies and
// the CRLF keep-alives between messages pass as they came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sipua
{

class SipStreamFramer
{
public:
    // The limits the stack's own framing keeps.
    static constexpr std::size_t kHeaderBlockMax = 16384;
    static constexpr std::size_t kMessageMax = 65536;

    // Takes the next |length| bytes of the stream and appends to |out| what can be handed on.
    // False once the stream cannot be framed within the limits; it is to be closed then.
    bool Take(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>* out);

private:
    std::string pending_;  // the start of a header block whose end has not come yet
    std::size_t body_ = 0; // body bytes of the current message still to pass
};

} // namespace sipua
