// SIP over TCP through the loopback forwarder: the bytes a scripted SOCKS5 proxy sees, its
// refusals, and real dante.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "DanteServer.h"
#include "FakeSocksServer.h"
#include "SocksTcpForwarder.h"
#include "TempEnvironment.h"
#include "WaitFor.h"

using sipua::SocksTcpForwarder;

namespace
{

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A TCP server on 127.0.0.1 that echoes what it gets and records it (its own thread).
class EchoServer
{
public:
    EchoServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~EchoServer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int Port() const { return port_; }
    int PeerPort() const { return peerPort_; }

private:
    void Run()
    {
        int client = -1;
        while (!stop_)
        {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {client, POLLIN, 0}};
            if (poll(fds, client >= 0 ? 2 : 1, 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
            {
                sockaddr_in peer{};
                socklen_t length = sizeof peer;
                client = accept(fd_, reinterpret_cast<sockaddr*>(&peer), &length);
                peerPort_ = ntohs(peer.sin_port);
            }
            else if (client >= 0 && fds[1].revents)
            {
                char buffer[4096];
                ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                {
                    close(client);
                    client = -1;
                    continue;
                }
                send(client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
            }
        }
        if (client >= 0)
            close(client);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> peerPort_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int ConnectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until |expected| bytes arrived, the peer closed (answers what came) or |timeoutMs|.
std::string ReadFor(int fd, std::size_t expected, int timeoutMs, bool* closed = nullptr)
{
    std::string text;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.size() < expected && std::chrono::steady_clock::now() < end)
    {
        pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 20) <= 0)
            continue;
        char buffer[4096];
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
        {
            if (closed)
                *closed = true;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::string Hex(const std::string& text)
{
    std::string hex;
    char byte[3];
    for (unsigned char c : text)
    {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

std::string PortHex(int port)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", port);
    return text;
}

} // namespace

TEST(SocksTcpForwarderTest, NegotiatesConnectsAndPipes)
{
    TempEnvironment env;
    EchoServer echo;
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({"0502", "0100", "relay", false}, env.Path() + "/socks"));
    SocksTcpForwarder forwarder(Loopback(proxy.Port()), "user", "pass", Loopback(echo.Port()));
    ASSERT_EQ(forwarder.Start(), sipua::kSuccess);

    int fd = ConnectTo(forwarder.Port());
    ASSERT_GE(fd, 0);
    // Sent before the CONNECT is answered: held and passed on once it is.
    const std::string request = "REGISTER sip:sip.test SIP/2.0\r\n\r\n";
    send(fd, request.data(), request.size(), 0);
    EXPECT_EQ(ReadFor(fd, request.size(), 5000), request);
    close(fd);

    std::string expected =
        "05020002" + Hex(std::string("\x01\x04user\x04pass", 11)) + "050100017f000001" + PortHex(echo.Port());
    EXPECT_EQ(proxy.ClientConnections(), std::vector<std::string>{expected});

    // The forwarder's own endpoint, the peer of the stack's connections, stands for the
    // destination; no other source does.
    sockaddr_in sender{};
    ASSERT_TRUE(forwarder.RelayedSender(Loopback(forwarder.Port()), &sender));
    EXPECT_EQ(ntohs(sender.sin_port), echo.Port());
    EXPECT_FALSE(forwarder.RelayedSender(Loopback(forwarder.Port() + 1), &sender));
    sockaddr_in elsewhere = Loopback(forwarder.Port());
    elsewhere.sin_addr.s_addr = htonl(0x7f000002);
    EXPECT_FALSE(forwarder.RelayedSender(elsewhere, &sender));
    // The bridge, which dialled nothing yet, stands for no sender even at the forwarder's endpoint.
    EXPECT_TRUE(SocksTcpForwarder::HttpConnectBridge(Loopback(proxy.Port()), "", "")
                    ->RelayedSender(Loopback(forwarder.Port()), &sender));
    EXPECT_EQ(sender.sin_addr.s_addr, 0u);
    EXPECT_EQ(sender.sin_port, 0);
}

TEST(SocksTcpForwarderTest, RepliesSentByteByByteAreUnderstood)
{
    TempEnvironment env;
    EchoServer echo;
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({"0500", "0100", "relay", true}, env.Path() + "/socks"));
    SocksTcpForwarder forwarder(Loopback(proxy.Port()), "", "", Loopback(echo.Port()));
    ASSERT_EQ(forwarder.Start(), sipua::kSuccess);
    int fd = ConnectTo(forwarder.Port());
    const std::string response = "SIP/2.0 200 OK\r\n\r\n";
    send(fd, response.data(), response.size(), 0);
    EXPECT_EQ(ReadFor(fd, response.size(), 5000), response);
    close(fd);
    ASSERT_EQ(proxy.ClientConnections().size(), 1u);
    EXPECT_EQ(proxy.ClientConnections()[0].substr(0, 6), "050100");
}

// A refusal closes the stack's connection at once, well before any transaction time-out.
TEST(SocksTcpForwarderTest, RefusalsCloseTheConnectionAtOnce)
{
    struct Case
    {
        const char* name;
        FakeSocksServer::Options options;
    };
    const Case cases[] = {
        {"method FF", {"05ff", "0100", "relay", false}},
        {"version 4", {"0400", "0100", "relay", false}},
        {"credentials refused", {"0502", "0101", "relay", false}},
        {"connect refused", {"0502", "0100", "05050001000000000000", false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempEnvironment env;
        FakeSocksServer proxy;
        ASSERT_TRUE(proxy.Start(c.options, env.Path() + "/socks"));
        SocksTcpForwarder forwarder(Loopback(proxy.Port()), "user", "pass", Loopback(5060));
        ASSERT_EQ(forwarder.Start(), sipua::kSuccess);
        int fd = ConnectTo(forwarder.Port());
        send(fd, "x", 1, 0);
        bool closed = false;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ReadFor(fd, 1, 10000, &closed), "");
        EXPECT_TRUE(closed);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        close(fd);
    }
}

TEST(SocksTcpForwarderTest, IdleConnectionSendsKeepAlive)
{
    TempEnvironment env;
    EchoServer echo;
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({}, env.Path() + "/socks"));
    SocksTcpForwarder forwarder(Loopback(proxy.Port()), "", "", Loopback(echo.Port()),
                                std::chrono::milliseconds(300));
    ASSERT_EQ(forwarder.Start(), sipua::kSuccess);
    int fd = ConnectTo(forwarder.Port());
    send(fd, "a", 1, 0);
    // The echo of the keep-alive comes back to the stack, as the server's own answer would.
    EXPECT_EQ(ReadFor(fd, 5, 5000), "a\r\n\r\n");
    close(fd);
}

TEST(SocksTcpForwarderTest, HttpConnectBridge)
{
    TempEnvironment env;
    EchoServer echo;
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({"0502", "0100", "relay", false}, env.Path() + "/socks"));
    auto bridge = SocksTcpForwarder::HttpConnectBridge(Loopback(proxy.Port()), "user", "pass");
    ASSERT_EQ(bridge->Start(), sipua::kSuccess);

    int fd = ConnectTo(bridge->Port());
    const std::string head = "CONNECT 127.0.0.1:" + std::to_string(echo.Port()) +
                             " HTTP/1.1\r\nProxy-Connection: keep-alive\r\n\r\nhello";
    send(fd, head.data(), head.size(), 0);
    const std::string expected = "HTTP/1.1 200 Connection established\r\n\r\nhello";
    EXPECT_EQ(ReadFor(fd, expected.size(), 5000), expected);
    close(fd);
    EXPECT_TRUE(proxy.ClientSent("050100017f000001" + PortHex(echo.Port())));

    for (const std::string bad : {"GET / HTTP/1.1\r\n\r\n", "CONNECT 127.0.0.1 HTTP/1.1\r\n\r\n",
                                  "CONNECT 127.0.0.1:99999 HTTP/1.1\r\n\r\n"})
    {
        SCOPED_TRACE(bad);
        fd = ConnectTo(bridge->Port());
        send(fd, bad.data(), bad.size(), 0);
        bool closed = false;
        EXPECT_EQ(ReadFor(fd, 1, 5000, &closed), "");
        EXPECT_TRUE(closed);
        close(fd);
    }
}

// The stack names only the address of a TLS connection's far end: the bridge tells the endpoint
// where it dialled one port at that address, and no sender where it dialled none or several, or
// more destinations than it keeps.
TEST(SocksTcpForwarderTest, HttpConnectBridgeTellsTheSenderOnlyWhereItDialledOnePort)
{
    TempEnvironment env;
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({}, env.Path() + "/socks"));
    auto bridge = SocksTcpForwarder::HttpConnectBridge(Loopback(proxy.Port()), "", "");
    ASSERT_EQ(bridge->Start(), sipua::kSuccess);
    std::vector<int> sessions;
    auto dial = [&](const std::string& target)
    {
        int fd = ConnectTo(bridge->Port());
        const std::string head = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
        send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        sessions.push_back(fd);
    };
    // The sender a TLS request from |address| stands for, "none" when the bridge cannot tell.
    auto senderOf = [&](const char* address)
    {
        sockaddr_in source = Loopback(5061);
        inet_pton(AF_INET, address, &source.sin_addr);
        sockaddr_in sender = Loopback(1);
        EXPECT_TRUE(bridge->RelayedSender(source, &sender));
        if (sender.sin_addr.s_addr == 0 && sender.sin_port == 0)
            return std::string("none");
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(sender.sin_port));
    };

    EXPECT_EQ(senderOf("127.0.0.2"), "none");
    dial("127.0.0.2:5061");
    EXPECT_TRUE(WaitUntil([&] { return senderOf("127.0.0.2") == "127.0.0.2:5061"; }, 5000));
    EXPECT_EQ(senderOf("127.0.0.3"), "none");
    // A session that ended still counts: a request read before it ended may still be checked.
    close(sessions.back());
    dial("127.0.0.2:5061");
    dial("127.0.0.3:5061");
    EXPECT_TRUE(WaitUntil([&] { return senderOf("127.0.0.3") == "127.0.0.3:5061"; }, 5000));
    EXPECT_EQ(senderOf("127.0.0.2"), "127.0.0.2:5061");
    // Another port at the same address: a request from there cannot be told from the first.
    dial("127.0.0.2:5071");
    EXPECT_TRUE(WaitUntil([&] { return senderOf("127.0.0.2") == "none"; }, 5000));
    EXPECT_EQ(senderOf("127.0.0.3"), "127.0.0.3:5061");

    // Past the destinations it keeps, the bridge tells no sender at all.
    for (std::size_t i = 3; i < SocksTcpForwarder::kDialledMax; ++i)
        dial("127.0.1." + std::to_string(i) + ":5061");
    const std::string last = "127.0.1." + std::to_string(SocksTcpForwarder::kDialledMax - 1);
    EXPECT_TRUE(WaitUntil([&] { return senderOf(last.c_str()) == last + ":5061"; }, 5000));
    dial("127.0.2.1:5061");
    EXPECT_TRUE(WaitUntil([&] { return senderOf("127.0.0.3") == "none"; }, 5000));
    EXPECT_EQ(senderOf(last.c_str()), "none");
    for (int fd : sessions)
        close(fd);
}

TEST(SocksTcpForwarderTest, ThroughDante)
{
    TempEnvironment env;
    DanteServer dante;
    if (!dante.Start(env.Path() + "/dante"))
        GTEST_SKIP() << "danted needs root and the dante-server package";
    EchoServer echo;
    {
        SocksTcpForwarder forwarder(Loopback(dante.Port()), dante.User(), dante.Password(),
                                    Loopback(echo.Port()));
        ASSERT_EQ(forwarder.Start(), sipua::kSuccess);
        int fd = ConnectTo(forwarder.Port());
        // The echo comes back as a request from the proxy: it asks for its source port.
        const std::string request = "OPTIONS sip:b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK1\r\n\r\n";
        const std::string asking =
            "OPTIONS sip:b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK1;rport\r\n\r\n";
        send(fd, request.data(), request.size(), 0);
        EXPECT_EQ(ReadFor(fd, asking.size(), 5000), asking);
        close(fd);
        EXPECT_TRUE(
            WaitUntil([&] { return dante.LogText().find("tcp/connect") != std::string::npos; }, 5000));
        EXPECT_NE(dante.LogText().find("username%" + dante.User() + "@"), std::string::npos);
    }
    {
        SocksTcpForwarder forwarder(Loopback(dante.Port()), dante.User(), "wrong", Loopback(echo.Port()));
        ASSERT_EQ(forwarder.Start(), sipua::kSuccess);
        int fd = ConnectTo(forwarder.Port());
        send(fd, "OPTIONS", 7, 0);
        bool closed = false;
        EXPECT_EQ(ReadFor(fd, 7, 10000, &closed), "");
        EXPECT_TRUE(closed);
        close(fd);
    }
}
