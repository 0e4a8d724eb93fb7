// The user agent's side of the SOCKS support: the SOCKS manager's view of the SIP stack, the call
// slots and the accounts, and the SOCKS activation of a registration.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <string>

#include "SipStack.h"
#include "SocksHost.h"
#include "SocksManager.h"
#include "StackStatus.h"

namespace sipua
{

class Accounts;
class Calls;

// Library lock held in every function.
class SocksStackHost : public SocksHost
{
public:
    // |calls| (null: no media) are the call slots whose media follows the manager; |accounts|
    // and |presenceShutdown| (either may be null) are what rides on the SIP transports besides
    // the calls.
    SocksStackHost(SipStack& stack, Calls* calls, Accounts* accounts, std::function<void()> presenceShutdown);

    void SetRelayHop(const std::string& hop) override;
    void SetTlsProxy(int port) override;
    void ClearTlsProxy() override;
    Status CreateUdpTransport(int* id) override;
    void SetRelayedSender(RelayedSender relayed) override;
    bool HasMedia() const override { return calls_ != nullptr; }
    void CloseMedia() override;
    Status StartDirectMedia() override;
    Status StartMediaThrough(int rtpPort, MediaTransportHook hook, void* data) override;
    Status EndSipTransports() override;

private:
    SipStack& stack_;
    Calls* calls_;
    Accounts* accounts_;
    std::function<void()> presenceShutdown_;
};

// The SOCKS activation of a registration: creates the manager for |type| around |transportId|,
// sets the proxy, enables it and answers the transport to register through in |socksId|.
// The first failing step's status; |manager| is set only on success.
Status zsua_activate_socks(SipStack& stack, Calls* calls, Accounts* accounts,
                           std::function<void()> presenceShutdown, const std::string& server, unsigned port,
                           const std::string& user, const std::string& password, TransportType type,
                           int transportId, const sockaddr_in& destination, int* socksId,
                           std::unique_ptr<SocksManager>* manager);

} // namespace sipua
