/*
 * Joins a SOCKS manager to the SIP stack, calls and accounts, so that SIP and media can be moved
 * onto a proxy. zsua_activate_socks builds the host, hands it to a new SocksManager, configures
 * and enables that manager, and passes it out once every step has succeeded. The host's methods
 * mostly forward to the stack or the calls; EndSipTransports does the larger work of ending the
 * SIP activity and closing the transports.
 */
#include "SocksStackHost.h"

#include <bctoolbox/logging.h>

#include "Account.h"
#include "Calls.h"

namespace sipua
{

namespace
{

constexpr const char* kLogDomain = "pjsua_socks";

} // namespace

// The stack, calls and accounts are borrowed and must outlive this object. Calls, accounts and the
// presence callback may be empty; the methods then skip that part.
SocksStackHost::SocksStackHost(SipStack& stack, Calls* calls, Accounts* accounts,
                               std::function<void()> presenceShutdown)
    : stack_(stack), calls_(calls), accounts_(accounts), presenceShutdown_(std::move(presenceShutdown))
{
}

void SocksStackHost::SetRelayHop(const std::string& hop)
{
    stack_.SetRelayHop(hop);
}

void SocksStackHost::SetTlsProxy(int port)
{
    belle_sip_stack_set_http_proxy_host(stack_.Stack(), "127.0.0.1");
    belle_sip_stack_set_http_proxy_port(stack_.Stack(), port);
}

void SocksStackHost::ClearTlsProxy()
{
    // Only the host is cleared; the port keeps its value until the next SetTlsProxy.
    belle_sip_stack_set_http_proxy_host(stack_.Stack(), nullptr);
}

Status SocksStackHost::CreateUdpTransport(int* id)
{
    return stack_.CreateTransport(TransportType::Udp, id);
}

void SocksStackHost::SetRelayedSender(RelayedSender relayed)
{
    if (calls_)
        calls_->SetRelayedSender(std::move(relayed));
}

void SocksStackHost::CloseMedia()
{
    if (calls_)
        calls_->CloseMedia();
}

Status SocksStackHost::StartDirectMedia()
{
    // Without calls there is no media to start, which counts as success.
    if (!calls_)
        return kSuccess;
    MediaTransportConfig config;
    config.rtpPort = FirstDirectRtpPort();
    return calls_->pjsua_media_subsys_start_with_conf(config);
}

Status SocksStackHost::StartMediaThrough(int rtpPort, MediaTransportHook hook, void* data)
{
    if (!calls_)
        return kSuccess;
    MediaTransportConfig config;
    config.rtpPort = rtpPort;
    config.hook = hook;
    config.hookData = data;
    return calls_->pjsua_media_subsys_start_with_conf(config);
}

Status SocksStackHost::EndSipTransports()
{
    // The lock is held throughout, so the stack thread handles no event between these steps.
    LibraryLockGuard lock(stack_);
    // Calls, presence and registrations are ended while the transports still exist, since their
    // last requests have to leave through them.
    if (calls_)
        calls_->pjsua_call_hangup_all();
    if (presenceShutdown_)
        presenceShutdown_();
    for (int id = 0; accounts_ && id < Accounts::kMaxAccounts; ++id)
    {
        // An account without a registration answers invalid operation: nothing to end.
        Status status = accounts_->pjsua_acc_set_registration(id, false);
        if (status != kSuccess && status != kInvalidOperation && status != kInvalidArgument)
            bctbx_log(kLogDomain, BCTBX_LOG_WARNING, "unable to unregister account %d (error_code=%d)", id,
                      status);
    }
    for (int id = 0; id < SipStack::kMaxTransports; ++id)
    {
        if (stack_.TransportExists(id))
            stack_.CloseTransport(id);
    }
    // Failed unregistrations are logged above but do not change the result.
    return kSuccess;
}

Status zsua_activate_socks(SipStack& stack, Calls* calls, Accounts* accounts,
                           std::function<void()> presenceShutdown, const std::string& server, unsigned port,
                           const std::string& user, const std::string& password, TransportType type,
                           int transportId, const sockaddr_in& destination, int* socksId,
                           std::unique_ptr<SocksManager>* manager)
{
    bctbx_log(kLogDomain, BCTBX_LOG_MESSAGE, "activate_socks: upgrading SIP transports to SOCKS transports");
    auto agent = std::make_shared<SocksStackHost>(stack, calls, accounts, std::move(presenceShutdown));
    // The id goes to the parameter of its own type and -1 to the other: TCP with id 3 gives
    // (false, 3, -1), UDP gives (true, -1, -1).
    auto created = std::make_unique<SocksManager>(agent, type == TransportType::Udp,
                                                  type == TransportType::Tcp ? transportId : -1,
                                                  type == TransportType::Tls ? transportId : -1);
    created->SetDestination(destination);
    Status status = created->pjsua_socks_set_connection(&server, port, &user, &password);
    if (status == kSuccess)
        status = created->pjsua_socks_set_enabled(true);
    // The manager's numbering starts at 1: Udp 0 becomes 1, Tcp 2 and Tls 3.
    if (status == kSuccess)
        status = created->pjsua_socks_get_transport(static_cast<int>(type) + 1, socksId);
    // After a failure *manager stays untouched and the new manager is destroyed on return.
    if (status == kSuccess)
        *manager = std::move(created);
    return status;
}

} // namespace sipua
