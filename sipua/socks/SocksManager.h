// Switches the user agent's SIP transport between direct use and use through a SOCKS5 proxy.
// TCP keeps its transport id and runs through a loopback forwarder with a SOCKS5 CONNECT; UDP
// gets a new SIP transport in the first empty entry of the transport table and a forwarder over
// a SOCKS5 UDP association; every request of the account leaves through the forwarder's port.
// TLS keeps its transport id; the stack's HTTP proxy setting points at a loopback bridge that
// turns each HTTP CONNECT into a SOCKS5 CONNECT, so TLS runs end to end with the SIP server.
//
// Media: every call slot gets a transport that carries RTP and RTCP through two UDP
// associations of its own, run by the manager's "socks_pool_thread"; RTP from port 4000 while
// SOCKS is on, from the first direct RTP port (15350) again once it is off.
//
// Called with the library lock held. The negotiations run on the forwarders' own threads; enabling
// UDP holds the lock (parking the stack thread) for up to 5 s while the association is awaited.
#pragma once

#include <netinet/in.h>

#include <memory>
#include <string>

#include "MediaTransport.h"
#include "SocksHost.h"
#include "SocksMediaPool.h"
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
    static constexpr int kSocksRtpPort = 4000;
    static constexpr int kSwitchPauseMs = 1000;

    // pjsua_socks_create: |udp| for SIP over UDP, else the TCP (or TLS) transport id to wrap.
    // |agent| is the user agent whose transports and media the manager switches.
    SocksManager(std::shared_ptr<SocksHost> agent, bool udp, int tcpId, int tlsId);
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
    // The loopback port of the forwarder SIP over TCP goes through; 0 without one.
    int TcpForwarderPort() const { return tcpForwarder_ ? tcpForwarder_->Port() : 0; }
    // Types 1 and 129 give the UDP id, 2 and 130 the TCP id, 3 the TLS id; any other type gives
    // the invalid-argument status with -1.
    Status pjsua_socks_get_transport(int type, int* id) const;

    // Media through SOCKS while enabled (a new pool thread each time), else direct.
    Status pjsua_socks_restart_media();
    // Destroys the media transports of the slots that no call uses.
    Status pjsua_socks_close_media();
    // Media direct again after a pause; SIP requests go direct. The UDP entry and the pool
    // thread stay.
    Status pjsua_socks_switch_to_no_socks();
    // The media-transport creation hook while SOCKS is on; |data| is the manager.
    static Status pjsua_socks_media_tp_attach_cb(RtpSession* session, int rtpPort, MediaTransport** transport,
                                                 void* data);
    // Library lock held: hangs up every call, ends the presence subscriptions, un-registers every
    // account that has a registration and closes every SIP transport at once, clearing its entry.
    // The registration's end may destroy the manager before this returns.
    Status pjsua_socks_destroy_sip_transports();
    // The pool thread's associations whose control connection is open (0 without a thread).
    std::size_t MediaAssociationCount() const { return pool_ ? pool_->OpenCount() : 0; }

private:
    Status CreateSip();
    Status StartUdp();
    Status StartTcp();
    Status StartTls();
    // The host's own IPv4 address on the way to the proxy.
    Status HostAddressTowardsProxy(sockaddr_in* address) const;

    // Shared, so that it outlives the manager while it ends the SIP transports.
    std::shared_ptr<SocksHost> agent_;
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
    // The media transports share it: it ends when the last of them and the manager are gone.
    std::shared_ptr<SocksMediaPool> pool_;
};

} // namespace sipua
