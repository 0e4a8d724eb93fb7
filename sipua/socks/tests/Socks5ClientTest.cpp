// The SOCKS5 negotiation and request bytes, and the UDP request header, driven in memory.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Socks5Client.h"

using sipua::Socks5Client;
using Bytes = std::vector<std::uint8_t>;

namespace
{

sockaddr_in Address(const char* host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

struct Harness
{
    Bytes sent;
    int startCalls = 0;
    int startOk = -1;
    int requestCalls = 0;
    int requestOk = -1;
    sockaddr_in bound{};
    Socks5Client client;

    explicit Harness(int kind = Socks5Client::kConnect)
        : client(Address("127.0.0.1", 1080), kind,
                 [this](const std::uint8_t* bytes, std::size_t length)
                 {
                     sent.insert(sent.end(), bytes, bytes + length);
                     return 0;
                 })
    {
    }

    void Start(const std::string& user, const std::string& password)
    {
        client.socks5_start(user, password,
                            [this](Socks5Client*, int ok)
                            {
                                ++startCalls;
                                startOk = ok;
                            });
    }

    void Feed(const Bytes& bytes) { client.socks5_handledata(bytes.data(), bytes.size()); }

    Bytes Take()
    {
        Bytes taken;
        taken.swap(sent);
        return taken;
    }

    Socks5Client::RequestCallback OnReply()
    {
        return [this](Socks5Client*, const sockaddr_in* address, int ok)
        {
            ++requestCalls;
            requestOk = ok;
            if (address)
                bound = *address;
        };
    }
};

} // namespace

TEST(Socks5ClientTest, GreetingOffersUserPasswordOnlyWithAUserName)
{
    Harness none;
    none.Start("", "");
    EXPECT_EQ(none.Take(), (Bytes{5, 1, 0}));

    Harness withUser;
    withUser.Start("user", "pass");
    EXPECT_EQ(withUser.Take(), (Bytes{5, 2, 0, 2}));
    EXPECT_EQ(withUser.client.Phase(), Socks5Client::kGreetingSent);

    Harness passwordOnly;
    passwordOnly.Start("", "secret");
    EXPECT_EQ(passwordOnly.Take(), (Bytes{5, 1, 0}));
    // A proxy that picks user/password anyway gets ULEN 0.
    passwordOnly.Feed({5, 2});
    Bytes expected = {1, 0, 6};
    Bytes secret = Text("secret");
    expected.insert(expected.end(), secret.begin(), secret.end());
    EXPECT_EQ(passwordOnly.Take(), expected);
}

TEST(Socks5ClientTest, UserPasswordRequestAndConnect)
{
    Harness h;
    h.Start("user", "pass");
    h.Take();
    h.Feed({5, 2});
    Bytes expected = {1, 4, 'u', 's', 'e', 'r', 4, 'p', 'a', 's', 's'};
    EXPECT_EQ(h.Take(), expected);
    EXPECT_EQ(h.startCalls, 0);
    h.Feed({1, 0});
    EXPECT_EQ(h.startCalls, 1);
    EXPECT_EQ(h.startOk, 1);
    EXPECT_TRUE(h.client.socks5_isCurrentActionDone());

    ASSERT_EQ(h.client.socks5_connect(Address("127.0.0.1", 5062), h.OnReply()), 0);
    EXPECT_EQ(h.Take(), (Bytes{5, 1, 0, 1, 127, 0, 0, 1, 0x13, 0xc6}));
    EXPECT_EQ(h.client.Phase(), Socks5Client::kRequestSent);
    // One request per client.
    EXPECT_EQ(h.client.socks5_connect(Address("127.0.0.1", 5062), h.OnReply()), -1);

    // Nine bytes wait; the tenth completes the reply. 0.0.0.0 reports the proxy with the port.
    h.Feed({5, 0, 0, 1, 0, 0, 0, 0, 0x9c});
    EXPECT_EQ(h.requestCalls, 0);
    h.Feed({0x40});
    EXPECT_EQ(h.requestCalls, 1);
    EXPECT_EQ(h.requestOk, 1);
    EXPECT_EQ(ntohl(h.bound.sin_addr.s_addr), 0x7f000001u);
    EXPECT_EQ(ntohs(h.bound.sin_port), 40000);
}

TEST(Socks5ClientTest, MethodSelectionByteByByteAndUdpAssociate)
{
    Harness h(Socks5Client::kUdpAssociate);
    h.Start("", "");
    h.Take();
    h.Feed({5});
    EXPECT_EQ(h.startCalls, 0);
    h.Feed({0});
    EXPECT_EQ(h.startOk, 1);
    ASSERT_EQ(h.client.socks5_udp_associante(Address("127.0.0.1", 4000), h.OnReply()), 0);
    EXPECT_EQ(h.Take(), (Bytes{5, 3, 0, 1, 127, 0, 0, 1, 0x0f, 0xa0}));
    h.Feed({5, 0, 0, 1, 127, 0, 0, 2, 0x9c, 0x41});
    EXPECT_EQ(h.requestOk, 1);
    EXPECT_EQ(ntohl(h.bound.sin_addr.s_addr), 0x7f000002u);
    EXPECT_EQ(ntohs(h.bound.sin_port), 40001);
}

TEST(Socks5ClientTest, LongFieldsAreCutTo255)
{
    Harness h;
    std::string password(300, 'p');
    h.Start("u", password);
    h.Take();
    h.Feed({5, 2});
    Bytes request = h.Take();
    ASSERT_EQ(request.size(), 1u + 1 + 1 + 1 + 255);
    EXPECT_EQ(request[3], 255);
}

TEST(Socks5ClientTest, RequestsBeforeReadyAreRefused)
{
    Harness h;
    EXPECT_EQ(h.client.socks5_connect(Address("127.0.0.1", 5060), h.OnReply()), -1);
    h.Start("", "");
    EXPECT_EQ(h.client.socks5_connect(Address("127.0.0.1", 5060), h.OnReply()), -1);
    h.Feed({5, 0});
    EXPECT_EQ(h.client.socks5_connect(Address("127.0.0.1", 5060), nullptr), -1);
}

// Each refusal ends the negotiation with ok 0 at once, so that the transport fails at once.
TEST(Socks5ClientTest, RefusalsCallTheStartCallbackWithFailure)
{
    struct Case
    {
        const char* name;
        std::string user;
        Bytes selection;
        Bytes authReply;
    };
    const Case cases[] = {
        {"method FF", "user", {5, 0xff}, {}},
        {"unknown method", "user", {5, 1}, {}},
        {"version 4", "user", {4, 0}, {}},
        {"user/password without credentials", "", {5, 2}, {}},
        {"credentials refused", "user", {5, 2}, {1, 1}},
        {"bad reply version", "user", {5, 2}, {2, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Harness h;
        h.Start(c.user, c.user.empty() ? "" : "pass");
        h.Feed(c.selection);
        if (!c.authReply.empty())
        {
            EXPECT_EQ(h.startCalls, 0);
            h.Feed(c.authReply);
        }
        EXPECT_EQ(h.startCalls, 1);
        EXPECT_EQ(h.startOk, 0);
        // Nothing later revives it.
        h.Feed({5, 0});
        EXPECT_EQ(h.startCalls, 1);
    }
}

TEST(Socks5ClientTest, RefusedRequestGivesNoAddress)
{
    Harness h;
    h.Start("", "");
    h.Feed({5, 0});
    h.client.socks5_connect(Address("127.0.0.1", 5060), h.OnReply());
    h.Feed({5, 5, 0, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(h.requestCalls, 1);
    EXPECT_EQ(h.requestOk, 0);
}

TEST(Socks5ClientTest, PackUdp)
{
    std::uint8_t buffer[1756] = {};
    std::memset(buffer, 0xab, 172);
    std::size_t length = sipua::socks5_pack_udp(buffer, 172, sizeof buffer, Address("127.0.0.1", 4002));
    ASSERT_EQ(length, 182u);
    EXPECT_EQ(Bytes(buffer, buffer + 10), (Bytes{0, 0, 0, 1, 127, 0, 0, 1, 0x0f, 0xa2}));
    EXPECT_EQ(buffer[10], 0xab);
    EXPECT_EQ(buffer[181], 0xab);

    std::uint8_t small[15] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(sipua::socks5_pack_udp(small, 6, sizeof small, Address("127.0.0.1", 1)), 0u);
    EXPECT_EQ(Bytes(small, small + 6), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(sipua::socks5_pack_udp(small, 5, sizeof small, Address("127.0.0.1", 1)), 15u);
}

TEST(Socks5ClientTest, UnpackUdp)
{
    struct Case
    {
        const char* name;
        Bytes datagram;
        std::size_t payload;
    };
    Bytes ipv4 = {0, 0, 0, 1, 10, 1, 2, 3, 0x13, 0xc4};
    Bytes thirty = ipv4;
    thirty.resize(30, 0x55);
    Bytes fragment = thirty;
    fragment[2] = 1;
    Bytes domain = {0, 0, 0, 3, 4, 'h', 'o', 's', 't', 0x13, 0xc4};
    domain.resize(40, 0x55);
    Bytes ipv6(22, 0);
    ipv6[3] = 4;
    ipv6.resize(40, 0x55);
    const Case cases[] = {
        {"IPv4, 30 bytes", thirty, 20},
        {"IPv4, 8 bytes", Bytes(ipv4.begin(), ipv4.begin() + 8), 0},
        {"fragment", fragment, 0},
        {"domain name", domain, 0},
        {"short domain name", Bytes{0, 0, 0, 3, 200, 1, 2}, 0},
        {"IPv6", ipv6, 0},
        {"unknown type", Bytes{0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0},
        {"empty", Bytes{}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes buffer = c.datagram;
        sockaddr_in source{};
        std::size_t length = sipua::socks5_unpack_udp(buffer.data(), buffer.size(), &source);
        EXPECT_EQ(length, c.payload);
        if (c.payload)
        {
            EXPECT_EQ(ntohl(source.sin_addr.s_addr), 0x0a010203u);
            EXPECT_EQ(ntohs(source.sin_port), 5060);
            EXPECT_EQ(buffer[0], 0x55);
        }
        else
        {
            EXPECT_EQ(source.sin_port, 0);
        }
    }
}
