// A call slot's RTP and RTCP through the SOCKS5 media transport: real dante in front of an echo
// peer, the wrapped datagrams a scripted relay records, what is dropped, and the associations'
// lifecycle on the pool thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ortp/ortp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DanteServer.h"
#include "FakeSocksServer.h"
#include "SocksMediaPool.h"
#include "SocksMediaTransport.h"
#include "TempEnvironment.h"
#include "WaitFor.h"

using sipua::SocksMediaPool;
using sipua::SocksMediaTransport;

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

std::string PortHex(int port)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", port);
    return text;
}

// A UDP peer on 127.0.0.1 that counts datagrams and, when |echo|, sends each back to its source.
class UdpPeer
{
public:
    explicit UdpPeer(bool echo) : echo_(echo)
    {
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~UdpPeer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int Port() const { return port_; }
    int Count() const { return count_; }
    int LastSourcePort() const { return lastSource_; }
    void SendTo(int port, const std::string& data) const
    {
        sockaddr_in address = Loopback(port);
        sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

private:
    void Run()
    {
        while (!stop_)
        {
            pollfd pfd = {fd_, POLLIN, 0};
            if (poll(&pfd, 1, 50) <= 0)
                continue;
            char buffer[2048];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t got =
                recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0)
                continue;
            lastSource_ = ntohs(from.sin_port);
            ++count_;
            if (echo_)
                sendto(fd_, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from),
                       length);
        }
    }

    bool echo_;
    int fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    int port_ = 0;
    std::atomic<int> count_{0};
    std::atomic<int> lastSource_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// An RTP session on 127.0.0.1 sending PCMU to |remotePort|.
struct Session
{
    RtpSession* session = nullptr;
    std::uint32_t timestamp = 0;
    std::uint32_t readTimestamp = 0;

    explicit Session(int remotePort)
    {
        static const bool initialised = []
        {
            ortp_init();
            return true;
        }();
        (void)initialised;
        session = rtp_session_new(RTP_SESSION_SENDRECV);
        rtp_session_set_local_addr(session, "127.0.0.1", -1, -1);
        rtp_session_set_profile(session, &av_profile);
        rtp_session_set_payload_type(session, 0);
        rtp_session_set_remote_addr_full(session, "127.0.0.1", remotePort, "127.0.0.1", remotePort + 1);
    }
    ~Session() { rtp_session_destroy(session); }
    int RtpPort() const { return rtp_session_get_local_port(session); }
    sockaddr_in Announce(int offset) const { return Loopback(RtpPort() + offset); }
    // An RTCP APP packet to the remote RTCP address.
    void SendRtcp()
    {
        std::uint8_t data[4] = {};
        rtp_session_send_rtcp_APP(session, 0, "TEST", data, sizeof data);
    }
    // One 20 ms packet: 12 bytes of header and 160 of payload.
    void Send()
    {
        std::uint8_t payload[160] = {};
        rtp_session_send_with_ts(session, payload, sizeof payload, timestamp);
        timestamp += 160;
    }
    // Reads what has arrived; the count of RTP packets received so far. The session reads its
    // sockets once per timestamp asked for.
    std::uint64_t Received()
    {
        if (mblk_t* m = rtp_session_recvm_with_ts(session, timestamp))
            freemsg(m);
        return rtp_session_get_stats(session)->packet_recv;
    }
    // The same, asking for the next timestamp each time: reads again without sending.
    std::uint64_t ReadAgain()
    {
        readTimestamp += 160;
        if (mblk_t* m = rtp_session_recvm_with_ts(session, readTimestamp))
            freemsg(m);
        return rtp_session_get_stats(session)->packet_recv;
    }
};

} // namespace

TEST(SocksMediaTransportTest, RtpThroughDanteAndItsEchoBack)
{
    TempEnvironment env;
    DanteServer dante;
    if (!dante.Start(env.Path() + "/dante"))
        GTEST_SKIP() << "danted needs root and the dante-server package";
    UdpPeer echo(true);
    Session rtp(echo.Port());
    auto pool = std::make_shared<SocksMediaPool>();
    ASSERT_EQ(pool->Start(), sipua::kSuccess);
    {
        SocksMediaTransport transport(rtp.session, pool, Loopback(dante.Port()), dante.User(),
                                      dante.Password(), rtp.Announce(0), rtp.Announce(1));
        // Before media start nothing is associated: packets are dropped.
        for (int i = 0; i < 3; ++i)
            rtp.Send();
        usleep(300000);
        EXPECT_EQ(echo.Count(), 0);

        ASSERT_EQ(transport.MediaStart(), sipua::kSuccess);
        ASSERT_TRUE(WaitUntil([&] { return transport.RtpReady() && transport.RtcpReady(); }, 20000));
        EXPECT_EQ(pool->OpenCount(), 2u);
        bool echoed = WaitUntil(
            [&]
            {
                rtp.Send();
                return rtp.Received() >= 3;
            },
            5000);
        EXPECT_TRUE(echoed) << dante.LogText();
        // The peer saw dante's relay socket, never our own port.
        EXPECT_GT(echo.Count(), 0);
        EXPECT_NE(echo.LastSourcePort(), rtp.RtpPort());
        // Two associations, from the RTP port and from the RTCP port.
        std::string log = dante.LogText();
        EXPECT_NE(log.find("udp/udpassociate"), std::string::npos) << log;
        EXPECT_NE(log.find("127.0.0.1." + std::to_string(rtp.RtpPort())), std::string::npos) << log;
        EXPECT_NE(log.find("127.0.0.1." + std::to_string(rtp.RtpPort() + 1)), std::string::npos) << log;

        // A sender other than the relay is not heard.
        std::uint64_t before = rtp.Received();
        UdpPeer stranger(false);
        std::string packet(10, '\0');
        packet[3] = 1;
        packet += std::string("\x80\x00\x00\x01", 4) + std::string(168, '\0');
        for (int i = 0; i < 5; ++i)
            stranger.SendTo(rtp.RtpPort(), packet);
        usleep(300000);
        EXPECT_EQ(rtp.Received(), before);

        // Media stop closes both control connections; a new start makes two new associations.
        ASSERT_EQ(transport.MediaStop(), sipua::kSuccess);
        EXPECT_EQ(pool->OpenCount(), 0u);
        ASSERT_EQ(transport.MediaStart(), sipua::kSuccess);
        EXPECT_FALSE(transport.RtpReady() && transport.RtcpReady() && pool->OpenCount() != 2u);
        ASSERT_TRUE(WaitUntil([&] { return transport.RtpReady() && transport.RtcpReady(); }, 20000));
        EXPECT_EQ(pool->OpenCount(), 2u);
    }
    // The transport's destruction ends its associations.
    EXPECT_EQ(pool->OpenCount(), 0u);
}

TEST(SocksMediaTransportTest, WrappedRtpNamesTheRemoteParty)
{
    TempEnvironment env;
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({"0500", "0100", "relay", false}, env.Path() + "/socks"));
    UdpPeer remote(false);
    Session rtp(remote.Port());
    auto pool = std::make_shared<SocksMediaPool>();
    ASSERT_EQ(pool->Start(), sipua::kSuccess);
    SocksMediaTransport transport(rtp.session, pool, Loopback(proxy.Port()), "", "", rtp.Announce(0),
                                  rtp.Announce(1));
    ASSERT_EQ(transport.MediaStart(), sipua::kSuccess);
    ASSERT_TRUE(WaitUntil([&] { return transport.RtpReady(); }, 20000));
    rtp.Send();
    // 172 bytes of RTP leave as 182: the header names the remote party's RTP address.
    std::string wrapped;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            for (const std::string& line : proxy.Record())
                if (line.rfind("U " + std::to_string(rtp.RtpPort()) + " ", 0) == 0)
                    wrapped = line.substr(line.find(' ', 2) + 1);
            return !wrapped.empty();
        },
        3000));
    EXPECT_EQ(wrapped.size(), 182u * 2);
    EXPECT_EQ(wrapped.substr(0, 20), "000000017f000001" + PortHex(remote.Port()));
    // The association announced the RTP port.
    EXPECT_TRUE(proxy.ClientSent("050300017f000001" + PortHex(rtp.RtpPort())));
}

TEST(SocksMediaTransportTest, RefusedAssociationLeavesTheStreamSilent)
{
    TempEnvironment env;
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({"0502", "0101", "relay", false}, env.Path() + "/socks"));
    UdpPeer remote(false);
    Session rtp(remote.Port());
    auto pool = std::make_shared<SocksMediaPool>();
    ASSERT_EQ(pool->Start(), sipua::kSuccess);
    SocksMediaTransport transport(rtp.session, pool, Loopback(proxy.Port()), "user", "wrong", rtp.Announce(0),
                                  rtp.Announce(1));
    ASSERT_EQ(transport.MediaStart(), sipua::kSuccess);
    // The refusal arrives; nothing is ever sent.
    ASSERT_TRUE(WaitUntil([&] { return proxy.ClientSent("0104757365720577726f6e67"); }, 20000));
    for (int i = 0; i < 5; ++i)
        rtp.Send();
    usleep(300000);
    EXPECT_FALSE(transport.RtpReady());
    EXPECT_EQ(remote.Count(), 0);
}

namespace
{

// A datagram as the relay hands it over: the UDP request header naming 127.0.0.1:|port|, then |payload|.
std::string FromRelay(int port, const std::string& payloadHex)
{
    return "000000017f000001" + PortHex(port) + payloadHex;
}

// An RTP packet of PCMU with 160 bytes of silence, as hex.
std::string RtpHex(int sequence)
{
    char header[25];
    std::snprintf(header, sizeof header, "8000%04x%08x%08x", sequence & 0xffff, sequence * 160, 0x5eed);
    return header + std::string(320, 'f');
}

// The destination port named in the header of the last datagram the relay got from |port|; 0: none.
int LastDestination(const FakeSocksServer& proxy, int port)
{
    int destination = 0;
    const std::string prefix = "U " + std::to_string(port) + " ";
    for (const std::string& line : proxy.Record())
        if (line.rfind(prefix, 0) == 0 && line.size() >= prefix.size() + 20)
            destination = std::stoi(line.substr(prefix.size() + 16, 4), nullptr, 16);
    return destination;
}

} // namespace

TEST(SocksMediaTransportTest, TenPacketsFromANewSenderMoveTheRemoteAddress)
{
    TempEnvironment env;
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({}, env.Path() + "/socks"));
    UdpPeer remote(false);
    UdpPeer newcomer(false);
    Session rtp(remote.Port());
    auto pool = std::make_shared<SocksMediaPool>();
    ASSERT_EQ(pool->Start(), sipua::kSuccess);
    SocksMediaTransport transport(rtp.session, pool, Loopback(proxy.Port()), "", "", rtp.Announce(0),
                                  rtp.Announce(1));
    ASSERT_EQ(transport.MediaStart(), sipua::kSuccess);
    ASSERT_TRUE(WaitUntil([&] { return transport.RtpReady() && transport.RtcpReady(); }, 20000));
    rtp.Send();
    ASSERT_TRUE(WaitUntil([&] { return remote.Count() == 1; }, 3000));

    // Nine packets from a newcomer: our RTP still goes to the remote party.
    std::vector<std::string> packets;
    for (int i = 0; i < 9; ++i)
        packets.push_back(FromRelay(newcomer.Port(), RtpHex(i)));
    ASSERT_TRUE(proxy.InjectTo(rtp.RtpPort(), packets));
    ASSERT_TRUE(WaitUntil([&] { return rtp.ReadAgain() >= 9; }, 5000));
    rtp.Send();
    ASSERT_TRUE(WaitUntil([&] { return remote.Count() == 2; }, 3000));
    EXPECT_EQ(newcomer.Count(), 0);

    // The tenth moves the remote RTP address to the newcomer, and the RTCP address beside it.
    ASSERT_TRUE(proxy.InjectTo(rtp.RtpPort(), {FromRelay(newcomer.Port(), RtpHex(9))}));
    ASSERT_TRUE(WaitUntil([&] { return rtp.ReadAgain() >= 10; }, 5000));
    rtp.Send();
    EXPECT_TRUE(WaitUntil([&] { return newcomer.Count() == 1; }, 3000));
    EXPECT_EQ(remote.Count(), 2);
    rtp.SendRtcp();
    EXPECT_TRUE(WaitUntil(
        [&] {
            return LastDestination(proxy, rtp_session_get_local_rtcp_port(rtp.session)) ==
                   newcomer.Port() + 1;
        },
        3000));

    // An RTCP sender of its own replaces the remote RTCP address at once.
    const int rtcpSender = newcomer.Port() + 7;
    ASSERT_TRUE(proxy.InjectTo(rtp.RtpPort() + 1, {FromRelay(rtcpSender, "80c9000100005eed")}));
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            rtp.ReadAgain();
            rtp.SendRtcp();
            return LastDestination(proxy, rtp_session_get_local_rtcp_port(rtp.session)) == rtcpSender;
        },
        5000));
}
