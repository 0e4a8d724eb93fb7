#include "SocksManager.h"

#include <arpa/inet.h>
#include <bctoolbox/logging.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Socks5Client.h"
#include "SocksMediaTransport.h"

namespace sipua
{

namespace
{

constexpr const char* kLogDomain = "pjsua_socks";

} // namespace

SocksManager::SocksManager(std::shared_ptr<SocksHost> agent, bool udp, int tcpId, int tlsId)
    : agent_(std::move(agent)), udp_(udp), tcpId_(tcpId), tlsId_(tlsId)
{
    // The calls' check of who sent an INVITE sees through the forwarders' loopback sources; the
    // two transports' ports are apart, so each forwarder answers for its own only. Over TLS the
    // stack listens on no port and dials every connection through the bridge, so the bridge
    // answers for every source.
    agent_->SetRelayedSender(
        [this](const std::string& transport, const sockaddr_in& source, sockaddr_in* sender)
        {
            if (strcasecmp(transport.c_str(), "UDP") == 0)
                return udpForwarder_ && udpForwarder_->RelayedSender(source, sender);
            if (strcasecmp(transport.c_str(), "TLS") == 0)
                return tlsBridge_ && tlsBridge_->RelayedSender(source, sender);
            return strcasecmp(transport.c_str(), "TCP") == 0 && tcpForwarder_ &&
                   tcpForwarder_->RelayedSender(source, sender);
        });
}

SocksManager::~SocksManager()
{
    agent_->SetRelayedSender(nullptr);
    agent_->SetRelayHop(std::string());
    if (tlsBridge_)
        agent_->ClearTlsProxy();
    tlsBridge_.reset();
    tcpForwarder_.reset();
    udpForwarder_.reset();
}

Status SocksManager::pjsua_socks_set_connection(const std::string* host, unsigned port,
                                                const std::string* user, const std::string* password)
{
    if (user)
        user_ = *user;
    if (password)
        password_ = *password;
    if (host)
    {
        host_ = *host;
        proxy_ = sockaddr_in{};
        proxy_.sin_family = AF_INET;
        proxy_.sin_port = htons(static_cast<std::uint16_t>(port));
        proxyValid_ = inet_pton(AF_INET, host_.c_str(), &proxy_.sin_addr) == 1;
    }
    return kSuccess;
}

Status SocksManager::pjsua_socks_set_enabled(bool enabled)
{
    Status status = kSuccess;
    if (enabled)
    {
        // Enabled again: the association, the connections and the media are renewed.
        status = CreateSip();
        enabled_ = status == kSuccess;
        if (enabled_)
            status = pjsua_socks_restart_media();
    }
    else if (enabled_)
    {
        enabled_ = false;
        status = pjsua_socks_switch_to_no_socks();
    }
    return status;
}

Status SocksManager::pjsua_socks_get_transport(int type, int* id) const
{
    *id = -1;
    switch (type)
    {
    case 1:
    case 129:
        *id = udpId_;
        return kSuccess;
    case 2:
    case 130:
        *id = tcpId_;
        return kSuccess;
    case 3:
        *id = tlsId_;
        return kSuccess;
    default:
        return kInvalidArgument;
    }
}

Status SocksManager::pjsua_socks_close_media()
{
    agent_->CloseMedia();
    return kSuccess;
}

Status SocksManager::pjsua_socks_restart_media()
{
    pjsua_socks_close_media();
    if (!agent_->HasMedia())
        return kSuccess;
    if (!enabled_)
        return agent_->StartDirectMedia();
    // A new pool thread; the old one ends with the last transport that uses it (a call that runs
    // keeps its transport until it ends).
    pool_ = std::make_shared<SocksMediaPool>();
    Status status = pool_->Start();
    if (status != kSuccess)
        return status;
    return agent_->StartMediaThrough(kSocksRtpPort, &SocksManager::pjsua_socks_media_tp_attach_cb, this);
}

Status SocksManager::pjsua_socks_switch_to_no_socks()
{
    pjsua_socks_close_media();
    // The proxy ends the closed associations meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSwitchPauseMs));
    Status status = agent_->HasMedia() ? agent_->StartDirectMedia() : kSuccess;
    // Requests go direct again; the UDP entry stays in the table.
    agent_->SetRelayHop(std::string());
    tcpForwarder_.reset();
    if (tlsBridge_)
        agent_->ClearTlsProxy();
    tlsBridge_.reset();
    return status;
}

Status SocksManager::pjsua_socks_destroy_sip_transports()
{
    // The end of a registration may destroy the manager (the user agent turns SOCKS off then):
    // the user agent's part stays until it has finished.
    std::shared_ptr<SocksHost> agent = agent_;
    return agent->EndSipTransports();
}

Status SocksManager::pjsua_socks_media_tp_attach_cb(RtpSession* session, int rtpPort,
                                                    MediaTransport** transport, void* data)
{
    auto* manager = static_cast<SocksManager*>(data);
    if (!manager || !manager->pool_ || !session || !transport)
        return kInvalidArgument;
    sockaddr_in announce{};
    Status status = manager->HostAddressTowardsProxy(&announce);
    if (status != kSuccess)
        return status;
    announce.sin_port = htons(static_cast<std::uint16_t>(rtpPort));
    sockaddr_in announceRtcp = announce;
    announceRtcp.sin_port = htons(static_cast<std::uint16_t>(rtpPort + 1));
    *transport = new SocksMediaTransport(session, manager->pool_, manager->proxy_, manager->user_,
                                         manager->password_, announce, announceRtcp);
    return kSuccess;
}

Status SocksManager::CreateSip()
{
    if (!proxyValid_)
    {
        bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "SOCKS proxy address is not a dotted IPv4 address");
        return kInvalidArgument;
    }
    if (udp_)
        return StartUdp();
    if (tcpId_ >= 0)
        return StartTcp();
    return StartTls();
}

Status SocksManager::HostAddressTowardsProxy(sockaddr_in* address) const
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kSystemErrorBase + errno;
    socklen_t length = sizeof *address;
    Status status = kSuccess;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&proxy_), sizeof proxy_) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(address), &length) != 0)
        status = kSystemErrorBase + errno;
    close(fd);
    address->sin_port = 0;
    return status;
}

Status SocksManager::StartUdp()
{
    sockaddr_in host{};
    Status status = HostAddressTowardsProxy(&host);
    if (status != kSuccess)
        return status;
    auto forwarder = std::make_unique<SocksUdpForwarder>(proxy_, user_, password_, destination_, host);
    status = forwarder->Start();
    if (status != kSuccess)
        return status;
    if (!forwarder->WaitAssociated(std::chrono::milliseconds(kAssociationWaitMs)))
    {
        bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "SOCKS UDP association with %s failed",
                  socks5_address_text(proxy_).c_str());
        return kTimedOut;
    }
    if (udpId_ < 0)
    {
        status = agent_->CreateUdpTransport(&udpId_);
        if (status != kSuccess)
        {
            bctbx_log(kLogDomain, BCTBX_LOG_ERROR, "no free transport entry for the SOCKS UDP transport");
            udpId_ = -1;
            return status;
        }
    }
    udpForwarder_ = std::move(forwarder);
    agent_->SetRelayHop("sip:127.0.0.1:" + std::to_string(udpForwarder_->Port()) + ";transport=udp");
    return kSuccess;
}

Status SocksManager::StartTcp()
{
    bctbx_log(kLogDomain, BCTBX_LOG_MESSAGE, "socks connecting at address %s",
              socks5_address_text(proxy_).c_str());
    auto forwarder = std::make_unique<SocksTcpForwarder>(proxy_, user_, password_, destination_);
    Status status = forwarder->Start();
    if (status != kSuccess)
        return status;
    tcpForwarder_ = std::move(forwarder);
    agent_->SetRelayHop("sip:127.0.0.1:" + std::to_string(tcpForwarder_->Port()) + ";transport=tcp");
    return kSuccess;
}

Status SocksManager::StartTls()
{
    // The stack's TLS connections go through its HTTP proxy setting to the bridge, which turns
    // each CONNECT into a SOCKS5 CONNECT: TLS, and its certificate check, stay end to end.
    bctbx_log(kLogDomain, BCTBX_LOG_MESSAGE, "socks connecting at address %s",
              socks5_address_text(proxy_).c_str());
    auto bridge = SocksTcpForwarder::HttpConnectBridge(proxy_, user_, password_);
    Status status = bridge->Start();
    if (status != kSuccess)
        return status;
    tlsBridge_ = std::move(bridge);
    agent_->SetTlsProxy(tlsBridge_->Port());
    return kSuccess;
}

} // namespace sipua
