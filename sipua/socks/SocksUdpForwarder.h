// A loopback forwarder that carries SIP over UDP through a SOCKS5 UDP association: a TCP control
// connection to the proxy carries the negotiation and the UDP ASSOCIATE; the relay socket, bound
// to the host address with a port of 1081 + rand() % 50000, exchanges the datagrams with the
// proxy's relay, each wrapped in the 10-byte UDP request header. The SIP stack sends to the
// forwarder's loopback port; what the relay sends back is unwrapped and handed to the stack's
// socket that sent last. Only datagrams from the relay's address, unfragmented, naming an IPv4
// sender and carrying more than 32 bytes reach the stack.
//
// The stack is to see who sent each datagram: what the SIP server (the destination) sends comes
// up from the loopback port, what any other sender the relay names sends from a loopback socket
// of that sender's own (at most kMaxSenders, the least recently used one closed for a new
// sender, any one closed after kSenderIdle without traffic). What the stack sends to such a
// socket goes through the relay to its sender. Every request handed up asks for its source port
// in its top Via, so the stack answers to that socket and reads the socket's port as the
// request's source; RelayedSender tells which sender a loopback source stands for.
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
#include <vector>

#include "StackStatus.h"

namespace sipua
{

class Socks5Client;

class SocksUdpForwarder
{
public:
    static constexpr std::size_t kMinPayload = 33;
    static constexpr std::size_t kMaxSenders = 16;
    static constexpr std::chrono::minutes kSenderIdle{10};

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
    // The sender the relay named for datagrams the stack got from |source| (127.0.0.1 and the
    // loopback port or a sender's socket); false for any other source. Any thread.
    bool RelayedSender(const sockaddr_in& source, sockaddr_in* sender) const;

private:
    void Run();
    bool OnControlReadable();
    void OnStackDatagram();
    void OnRelayDatagram();
    void OnSenderDatagram(std::size_t index);
    // The socket that hands |sender|'s datagrams up: the loopback socket for the destination,
    // else the sender's own (opened now when it has none); -1 when none can be opened.
    int SocketFor(const sockaddr_in& sender);
    void CloseSender(std::size_t index);
    void CloseIdleSenders();
    void Finish(bool associated);

    struct Sender
    {
        sockaddr_in address{};
        int fd = -1;
        int port = 0;
        std::chrono::steady_clock::time_point used;
    };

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
    std::vector<Sender> senders_; // the thread's own; their ports and addresses also in known_
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;                          // guarded by mutex_
    std::vector<std::pair<int, sockaddr_in>> known_; // guarded by mutex_: port, sender
    std::thread thread_;
};

} // namespace sipua
