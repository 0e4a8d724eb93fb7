// What the SOCKS manager needs of the user agent it serves: the SIP stack's next hop, its TLS
// proxy setting and its transport table, the media of the call slots, and the end of everything
// that rides on the SIP transports. The user agent implements it (SocksStackHost); every
// function runs with the library lock held.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <string>

#include "MediaTransport.h"
#include "StackStatus.h"

namespace sipua
{

class SocksHost
{
public:
    virtual ~SocksHost() = default;

    // Every request leaves through |hop| ("sip:127.0.0.1:<port>;transport=<udp|tcp>"); empty:
    // the requests go direct.
    virtual void SetRelayHop(const std::string& hop) = 0;
    // The stack's TLS connections go through the HTTP CONNECT proxy at 127.0.0.1:|port|.
    virtual void SetTlsProxy(int port) = 0;
    // TLS connections go direct again.
    virtual void ClearTlsProxy() = 0;
    // A new UDP SIP transport in the first empty entry of the transport table.
    virtual Status CreateUdpTransport(int* id) = 0;
    // The calls' check of who sent an INVITE asks |relayed| which sender a source that came over
    // |transport| ("UDP", "TCP", "TLS", any case) stands for (true with |sender| set, all zero
    // when it cannot be told); null: sources are taken as they are.
    using RelayedSender =
        std::function<bool(const std::string& transport, const sockaddr_in& source, sockaddr_in* sender)>;
    virtual void SetRelayedSender(RelayedSender relayed) = 0;

    // Whether the manager's media follows the call slots (false: no media).
    virtual bool HasMedia() const = 0;
    // Destroys the media transports of the slots that no call uses.
    virtual void CloseMedia() = 0;
    // The slots' media with their own UDP sockets, from the first direct RTP port.
    virtual Status StartDirectMedia() = 0;
    // The slots' media through the transports |hook| makes, from |rtpPort|.
    virtual Status StartMediaThrough(int rtpPort, MediaTransportHook hook, void* data) = 0;

    // Hangs up every call, ends the presence subscriptions, un-registers every account that has
    // a registration and closes every SIP transport at once. The end of a registration may
    // destroy the manager before this returns.
    virtual Status EndSipTransports() = 0;
};

} // namespace sipua
