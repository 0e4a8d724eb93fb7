// A loopback forwarder that carries SIP over TCP through a SOCKS5 proxy: the SIP stack connects
// to the forwarder's loopback port; for each such connection the forwarder opens a connection to
// the proxy, negotiates (user and password), sends a CONNECT to the SIP destination's IPv4
// address and then pipes both ways. A connection whose negotiation fails is closed at once, so
// that the stack fails its transaction straight away. A piped connection idle for 90 s sends
// "\r\n\r\n" towards the SIP server.
//
// Each request coming from the proxy asks for its source port in its top Via (see
// SipStreamFramer.h): the stack then writes the forwarder's own loopback endpoint, the peer of
// its connection, into the Via, and RelayedSender tells that this source stands for the SIP
// destination. No other connection has that peer, so a Via naming it cannot be forged.
//
// In its HTTP CONNECT form (for TLS, which the SIP stack sends through an HTTP proxy) the
// destination comes from each connection's "CONNECT host:port" head; the forwarder answers
// "HTTP/1.1 200 Connection established" once the SOCKS5 CONNECT succeeded, and the TLS session
// then runs end to end with the SIP server. The bridge cannot read or mark the requests inside,
// but the stack writes the address of a TLS connection's far end into each request's Via: the
// bridge keeps the destinations it has dialled, so that RelayedSender can tell the endpoint a
// request came from wherever the bridge dialled one port only at that address.
//
// All negotiation and piping runs on the forwarder's own thread "socks_tcp_thread", never on the
// SIP stack's thread.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StackStatus.h"

namespace sipua
{

class SocksTcpForwarder
{
public:
    static constexpr std::chrono::milliseconds kKeepAliveIdle{90000};

    SocksTcpForwarder(const sockaddr_in& proxy, std::string user, std::string password,
                      const sockaddr_in& destination,
                      std::chrono::milliseconds keepAliveIdle = kKeepAliveIdle);
    // The HTTP CONNECT form: no keep-alive (it would break the TLS records). A |keepAliveIdle| of
    // zero sends none either.
    static std::unique_ptr<SocksTcpForwarder> HttpConnectBridge(const sockaddr_in& proxy, std::string user,
                                                                std::string password);
    // Stops the thread and closes every connection.
    ~SocksTcpForwarder();
    SocksTcpForwarder(const SocksTcpForwarder&) = delete;
    SocksTcpForwarder& operator=(const SocksTcpForwarder&) = delete;

    // Listens on 127.0.0.1 (any free port) and starts the thread.
    Status Start();
    // The loopback port the SIP stack connects to; 0 before Start.
    int Port() const { return port_; }
    const sockaddr_in& Destination() const { return destination_; }
    // The sender a request's source (as its Via names it) stands for; any thread.
    // Plain form: whether |source| is the forwarder's listening endpoint; |sender| is then the
    // SIP destination.
    // HTTP CONNECT form: always true, every source being the far end of one of the bridge's
    // sessions (only the address counts: the stack writes the port of a TLS connection's far end
    // only when the request asked for it). |sender| is the one destination dialled at that
    // address; all zero when none or several ports were dialled there, or when more than
    // kDialledMax destinations were dialled, since the bridge cannot then tell which it was.
    bool RelayedSender(const sockaddr_in& source, sockaddr_in* sender) const;
    // HTTP CONNECT form: the distinct destinations the bridge keeps.
    static constexpr std::size_t kDialledMax = 16;

private:
    struct Session;

    void Run();
    void Accept();
    // Answers false once the session is to be closed.
    bool OnProxyReadable(Session& session);
    bool OnClientReadable(Session& session);
    bool OnProxyWritable(Session& session);
    bool Flush(int fd, std::vector<std::uint8_t>& pending);
    void StartNegotiation(Session& session);
    bool ConnectToProxy(Session& session);
    // HTTP CONNECT form: reads the head; false when it is unusable.
    bool TakeConnectHead(Session& session);
    // HTTP CONNECT form: keeps |destination| among the dialled ones.
    void RecordDialled(const sockaddr_in& destination);

    sockaddr_in proxy_;
    std::string user_;
    std::string password_;
    sockaddr_in destination_;
    std::chrono::milliseconds keepAliveIdle_;
    bool httpConnect_ = false;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Session>> sessions_; // the thread's own
    // HTTP CONNECT form: every destination dialled since Start (the thread writes, RelayedSender
    // reads), and whether more were dialled than kept.
    mutable std::mutex dialledMutex_;
    std::vector<sockaddr_in> dialled_;
    bool dialledOverflow_ = false;
    std::thread thread_;
};

} // namespace sipua
