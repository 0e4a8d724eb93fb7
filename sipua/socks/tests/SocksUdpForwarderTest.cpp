// SIP over UDP through the forwarder's SOCKS5 UDP association: the association a scripted
// proxy sees, the wrapped datagrams, what reaches the stack, the refusals, and real dante.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "DanteServer.h"
#include "FakeSocksServer.h"
#include "SocksUdpForwarder.h"
#include "TempEnvironment.h"
#include "WaitFor.h"

using sipua::SocksUdpForwarder;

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

// A UDP socket on 127.0.0.1.
struct Udp
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int port = 0;
    Udp()
    {
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Udp() { close(fd); }
    void SendTo(int to, const std::string& data) const
    {
        sockaddr_in address = Loopback(to);
        sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // The next datagram within |timeoutMs| (empty when none), with its source port.
    std::string Receive(int timeoutMs, int* fromPort = nullptr) const
    {
        pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0)
            return std::string();
        char buffer[65536];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (fromPort)
            *fromPort = ntohs(from.sin_port);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }
};

std::string PortHex(int port)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", port);
    return text;
}

std::string HexOf(const std::string& text)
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

} // namespace

TEST(SocksUdpForwarderTest, WrapsAndUnwrapsThroughTheRelay)
{
    TempEnvironment env;
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({"0502", "0100", "relay", false}, env.Path() + "/socks"));
    Udp server;
    Udp stack;
    SocksUdpForwarder forwarder(Loopback(proxy.Port()), "user", "pass", Loopback(server.port), Loopback(0));
    ASSERT_EQ(forwarder.Start(), sipua::kSuccess);
    // Sent before the association is answered: dropped.
    stack.SendTo(forwarder.Port(), "early");
    ASSERT_TRUE(forwarder.WaitAssociated(std::chrono::seconds(5)));
    EXPECT_GE(forwarder.RelaySocketPort(), 1081);
    EXPECT_LE(forwarder.RelaySocketPort(), 51080);
    EXPECT_EQ(server.Receive(200), "");

    const std::string request(60, 'R');
    stack.SendTo(forwarder.Port(), request);
    EXPECT_EQ(server.Receive(3000), request);
    bool seen = false;
    for (const std::string& line : proxy.Record())
    {
        if (line.rfind("U ", 0) != 0)
            continue;
        seen = true;
        EXPECT_EQ(line, "U " + std::to_string(forwarder.RelaySocketPort()) + " 000000017f000001" +
                            PortHex(server.port) + HexOf(request));
    }
    EXPECT_TRUE(seen);
    // The association request announced the relay socket.
    EXPECT_TRUE(proxy.ClientSent("050300017f000001" + PortHex(forwarder.RelaySocketPort())));

    // 50 bytes come through, 40 (not more than 32 after the header) do not.
    const std::string reply(50 - 10, 'A');
    const std::string shortReply(40 - 10, 'B');
    // The fake relay wraps what the server sends back (header of 10 bytes).
    int relayPort = 0;
    for (const std::string& replies : proxy.ReplyConnections())
    {
        const std::size_t at = replies.find("050000017f000001");
        if (at != std::string::npos && replies.size() >= at + 20)
            relayPort = std::stoi(replies.substr(at + 16, 4), nullptr, 16);
    }
    ASSERT_NE(relayPort, 0);
    server.SendTo(relayPort, reply);
    EXPECT_EQ(stack.Receive(3000), reply);
    server.SendTo(relayPort, shortReply);
    EXPECT_EQ(stack.Receive(500), "");

    // Dropped: a fragment, a domain-name sender, and a datagram from a foreign source.
    const std::string payload = HexOf(std::string(40, 'C'));
    ASSERT_TRUE(proxy.Inject(
        {"000001017f000001" + PortHex(server.port) + payload, "00000003047465737413c4" + payload}));
    EXPECT_EQ(stack.Receive(800), "");
    Udp stranger;
    stranger.SendTo(forwarder.RelaySocketPort(),
                    std::string("\0\0\0\1\x7f\0\0\1\x13\xc4", 10) + std::string(40, 'D'));
    EXPECT_EQ(stack.Receive(500), "");
    // The association still works afterwards.
    ASSERT_TRUE(proxy.Inject({"000000017f000001" + PortHex(server.port) + payload}));
    EXPECT_EQ(stack.Receive(3000), std::string(40, 'C'));
}

// Each sender the relay names comes up from a loopback socket of its own (the destination from
// the forwarder's port), its requests asking for their source port; the stack's answer to that
// socket goes to that sender through the relay, a stranger's datagram to it goes nowhere, and
// the number of such sockets is bounded (the least recently used one gives way).
TEST(SocksUdpForwarderTest, EachRelayedSenderHasALoopbackSocketOfItsOwn)
{
    TempEnvironment env;
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({"0502", "0100", "relay", false}, env.Path() + "/socks"));
    Udp stack;
    const int destination = 5999;
    SocksUdpForwarder forwarder(Loopback(proxy.Port()), "user", "pass", Loopback(destination), Loopback(0));
    ASSERT_EQ(forwarder.Start(), sipua::kSuccess);
    ASSERT_TRUE(forwarder.WaitAssociated(std::chrono::seconds(5)));
    // The stack makes itself known by its first request.
    stack.SendTo(forwarder.Port(), std::string(60, 'R'));
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            for (const std::string& line : proxy.Record())
                if (line.rfind("U ", 0) == 0)
                    return true;
            return false;
        },
        3000));

    const std::string request = "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                                "Via: SIP/2.0/UDP 192.0.2.7:5060;branch=z9hG4bK-1\r\n"
                                "Content-Length: 0\r\n\r\n";
    const std::string asked = "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n"
                              "Via: SIP/2.0/UDP 192.0.2.7:5060;branch=z9hG4bK-1;rport\r\n"
                              "Content-Length: 0\r\n\r\n";
    auto from = [&](int port) { return "000000017f000001" + PortHex(port) + HexOf(request); };
    // From the destination: up from the forwarder's port, which stands for the destination.
    ASSERT_TRUE(proxy.Inject({from(destination)}));
    int source = 0;
    EXPECT_EQ(asked, stack.Receive(3000, &source));
    EXPECT_EQ(forwarder.Port(), source);
    sockaddr_in sender{};
    ASSERT_TRUE(forwarder.RelayedSender(Loopback(source), &sender));
    EXPECT_EQ(destination, ntohs(sender.sin_port));

    // Other senders: a socket each, the same one again for the same sender.
    std::vector<int> sockets;
    for (std::size_t i = 0; i <= SocksUdpForwarder::kMaxSenders; ++i)
    {
        ASSERT_TRUE(proxy.Inject({from(7000 + static_cast<int>(i))}));
        EXPECT_EQ(asked, stack.Receive(3000, &source));
        EXPECT_NE(forwarder.Port(), source);
        sockets.push_back(source);
        if (i == 0)
        {
            ASSERT_TRUE(proxy.Inject({from(7000)}));
            stack.Receive(3000, &source);
            EXPECT_EQ(sockets[0], source);
        }
    }
    // The first sender's socket gave way to the last one; the others still stand for theirs.
    EXPECT_FALSE(forwarder.RelayedSender(Loopback(sockets[0]), &sender));
    for (std::size_t i = 1; i < sockets.size(); ++i)
    {
        ASSERT_TRUE(forwarder.RelayedSender(Loopback(sockets[i]), &sender));
        EXPECT_EQ(7000 + static_cast<int>(i), ntohs(sender.sin_port));
    }
    EXPECT_FALSE(forwarder.RelayedSender(Loopback(stack.port), &sender));

    // The stack answers the second sender through its socket; a stranger's datagram to that
    // socket is not relayed.
    Udp stranger;
    stranger.SendTo(sockets[1], std::string(50, 'X'));
    const std::string answer = "SIP/2.0 200 OK\r\n" + std::string(40, 'A');
    sockaddr_in to = Loopback(sockets[1]);
    sendto(stack.fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const std::string wrapped = " 000000017f000001" + PortHex(7001) + HexOf(answer);
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            for (const std::string& line : proxy.Record())
                if (line.find(wrapped) != std::string::npos)
                    return true;
            return false;
        },
        3000));
    for (const std::string& line : proxy.Record())
        EXPECT_EQ(std::string::npos, line.find(HexOf(std::string(50, 'X'))));
}

TEST(SocksUdpForwarderTest, RefusedAssociationsFailWithoutWaitingOut)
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
        {"association refused", {"0502", "0100", "05050001000000000000", false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempEnvironment env;
        FakeSocksServer proxy;
        ASSERT_TRUE(proxy.Start(c.options, env.Path() + "/socks"));
        SocksUdpForwarder forwarder(Loopback(proxy.Port()), "user", "pass", Loopback(5060), Loopback(0));
        ASSERT_EQ(forwarder.Start(), sipua::kSuccess);
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(forwarder.WaitAssociated(std::chrono::seconds(5)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
}

TEST(SocksUdpForwarderTest, UnreachableOrSilentProxy)
{
    Udp nothing; // no TCP listener on this port: the connect is refused
    SocksUdpForwarder refused(Loopback(nothing.port), "user", "pass", Loopback(5060), Loopback(0));
    ASSERT_EQ(refused.Start(), sipua::kSuccess);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(refused.WaitAssociated(std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // A proxy that accepts and never answers: the wait ends at its bound.
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(silent, 4);
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    SocksUdpForwarder waiting(address, "user", "pass", Loopback(5060), Loopback(0));
    ASSERT_EQ(waiting.Start(), sipua::kSuccess);
    EXPECT_FALSE(waiting.WaitAssociated(std::chrono::milliseconds(300)));
    EXPECT_FALSE(waiting.Associated());
    close(silent);
}

TEST(SocksUdpForwarderTest, ThroughDante)
{
    TempEnvironment env;
    DanteServer dante;
    if (!dante.Start(env.Path() + "/dante"))
        GTEST_SKIP() << "danted needs root and the dante-server package";
    Udp server;
    Udp stack;
    SocksUdpForwarder forwarder(Loopback(dante.Port()), dante.User(), dante.Password(), Loopback(server.port),
                                Loopback(0));
    ASSERT_EQ(forwarder.Start(), sipua::kSuccess);
    ASSERT_TRUE(forwarder.WaitAssociated(std::chrono::seconds(5)));
    const std::string request(60, 'R');
    stack.SendTo(forwarder.Port(), request);
    int danteSide = 0;
    EXPECT_EQ(server.Receive(3000, &danteSide), request);
    const std::string reply(80, 'A');
    server.SendTo(danteSide, reply);
    EXPECT_EQ(stack.Receive(3000), reply);
    EXPECT_TRUE(
        WaitUntil([&] { return dante.LogText().find("udp/udpassociate") != std::string::npos; }, 5000));
    EXPECT_NE(dante.LogText().find("127.0.0.1." + std::to_string(forwarder.RelaySocketPort())),
              std::string::npos);

    SocksUdpForwarder refused(Loopback(dante.Port()), dante.User(), "wrong", Loopback(server.port),
                              Loopback(0));
    ASSERT_EQ(refused.Start(), sipua::kSuccess);
    EXPECT_FALSE(refused.WaitAssociated(std::chrono::seconds(5)));
}
