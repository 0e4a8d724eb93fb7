// Switches the user agent's SIP transport between direct use and use through a SOCKS5 proxy.
// TCP keeps its transport id and runs through a loopback forwarder with a SOCKS5 CONNECT; UDP
// gets a new SIP transport in the first empty entry of the transport table and a forwarder over
// a SOCKS5 UDP association; every request of the account leaves through the forwarder's port.
// TLS keeps its transport id; the stack's HTTP proxy setting points at a loopback bridge that
// turns each HTTP CONNECT into a SOCKS5 CONNECT, so TLS runs end to end with the SIP server.
//
// Called with the library lock held. The negotiations run on the forwarders' own threads; enabling
// UDP holds the lock (parking the stack thread) for up to 5 s while the association is awaited.
#pragma once

#include <netinet/in.h>

#include <memory>
#include <string>

#include "SipStack.h"
#include "SocksTcpForwarder.h"
#include "SocksUdpForwarder.h"
#include "StackStatus.h"

namespace sipua
{

class SocksManager
{
public:
    static constexpr unsigned kDefaultPort = 1080;
    static constexpr int kAssociationWaitMs = 5000;

    // pjsua_socks_create: |udp| for SIP over UDP, else the TCP (or TLS) transport id to wrap.
    SocksManager(SipStack& stack, bool udp, int tcpId, int tlsId);
    // pjsua_socks_destroy: the forwarders stop; requests go direct again.
    ~SocksManager();
    SocksManager(const SocksManager&) = delete;
    SocksManager& operator=(const SocksManager&) = delete;

    // A host that is not a dotted IPv4 address leaves the proxy unusable (enabling then fails).
    Status pjsua_socks_set_connection(const std::string* host, unsigned port, const std::string* user,
                                      const std::string* password);
    // The SIP server every request goes to (the account's outbound proxy).
    void SetDestination(const sockaddr_in& destination) { destination_ = destination; }
    // The first failing step's status; 0 when every step succeeded.
    Status pjsua_socks_set_enabled(bool enabled);
    bool pjsua_socks_is_enabled() const { return enabled_; }
    // Types 1 and 129 give the UDP id, 2 and 130 the TCP id, 3 the TLS id; any other type gives
    // the invalid-argument status with -1.
    Status pjsua_socks_get_transport(int type, int* id) const;

private:
    Status CreateSip();
    Status StartUdp();
    Status StartTcp();
    Status StartTls();
    // The host's own IPv4 address on the way to the proxy.
    Status HostAddressTowardsProxy(sockaddr_in* address) const;

    SipStack& stack_;
    bool udp_;
    bool enabled_ = false;
    bool proxyValid_ = false;
    sockaddr_in proxy_{};
    std::string host_;
    std::string user_;
    std::string password_;
    sockaddr_in destination_{};
    int udpId_ = -1;
    int tcpId_;
    int tlsId_;
    std::unique_ptr<SocksUdpForwarder> udpForwarder_;
    std::unique_ptr<SocksTcpForwarder> tcpForwarder_;
    std::unique_ptr<SocksTcpForwarder> tlsBridge_;
};

// The SOCKS activation of a registration: creates the manager for |type| around |transportId|,
// sets the proxy, enables it and answers the transport to register through in |socksId|.
// The first failing step's status; |manager| is set only on success.
Status zsua_activate_socks(SipStack& stack, const std::string& server, unsigned port, const std::string& user,
                           const std::string& password, TransportType type, int transportId,
                           const sockaddr_in& destination, int* socksId,
                           std::unique_ptr<SocksManager>* manager);

} // namespace sipua
