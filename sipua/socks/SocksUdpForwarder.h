// A loopback forwarder that carries SIP over UDP through a SOCKS5 UDP association: a TCP control
// connection to the proxy carries the negotiation and the UDP ASSOCIATE; the relay socket, bound
// to the host address with a port of 1081 + rand() % 50000, exchanges the datagrams with the
// proxy's relay, each wrapped in the 10-byte UDP request header. The SIP stack sends to the
// forwarder's loopback port; what the relay sends back is unwrapped and handed to the stack's
// socket that sent last. Only datagrams from the relay's address, unfragmented, naming an IPv4
// sender and carrying more than 32 bytes reach the stack.
//
// Everything runs on the forwarder's own thread "socks_udp_thread".
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "StackStatus.h"

namespace sipua
{

class Socks5Client;

class SocksUdpForwarder
{
public:
    static constexpr std::size_t kMinPayload = 33;

    // |hostAddress| is the host's own IPv4 address towards the proxy (its port is chosen here).
    SocksUdpForwarder(const sockaddr_in& proxy, std::string user, std::string password,
                      const sockaddr_in& destination, const sockaddr_in& hostAddress);
    ~SocksUdpForwarder();
    SocksUdpForwarder(const SocksUdpForwarder&) = delete;
    SocksUdpForwarder& operator=(const SocksUdpForwarder&) = delete;

    // Binds the sockets, opens the control connection and starts the thread.
    Status Start();
    // Waits until the association is answered; false when it failed or |timeout| passed.
    bool WaitAssociated(std::chrono::milliseconds timeout);
    bool Associated() const { return associated_; }
    // The loopback port the SIP stack sends to; the relay socket's port.
    int Port() const { return loopPort_; }
    int RelaySocketPort() const { return ntohs(local_.sin_port); }

private:
    void Run();
    bool OnControlReadable();
    void OnStackDatagram();
    void OnRelayDatagram();
    void Finish(bool associated);

    sockaddr_in proxy_;
    std::string user_;
    std::string password_;
    sockaddr_in destination_;
    sockaddr_in local_;
    sockaddr_in relay_{};     // the thread's own once associated
    sockaddr_in stackAddr_{}; // the thread's own
    bool stackKnown_ = false;
    int controlFd_ = -1;
    int relayFd_ = -1;
    int loopFd_ = -1;
    int wakeFd_ = -1;
    int loopPort_ = 0;
    bool connecting_ = true;
    std::unique_ptr<Socks5Client> socks_; // the thread's own
    std::string toProxy_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> associated_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false; // guarded by mutex_
    std::thread thread_;
};

} // namespace sipua
