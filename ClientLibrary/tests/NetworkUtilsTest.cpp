#include "NetworkUtils.h"
#include "DnsLookup.h"
#include "DnsmasqServer.h"
#include "HTTPProxy.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

namespace
{
CLString Text(const char* text)
{
    return CLString(text, CLFixedString::CONVERSION_LATIN1);
}
} // namespace

TEST(NetworkUtilsTest, IsIpV4Address)
{
    const struct
    {
        const char* text;
        bool expected;
    } cases[] = {
        {"0.0.0.0", true},    {"255.255.255.255", true}, {"192.0.2.1", true},  {"01.2.3.4", true},
        {"256.1.1.1", false}, {"1.2.3", false},          {"1.2.3.4.5", false}, {"00.1.2.3", false},
        {"1..2.3", false},    {"-1.2.3.4", false},       {"a.b.c.d", false},   {"", false},
        {"1.2.3.4 ", true},   {"1.2.3.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkUtils::IsIpV4Address(Text(c.text)), c.expected) << c.text;
}

TEST(NetworkUtilsTest, PrimaryMacAddressOfThisMachineIsTwelveHexDigitsOrFalse)
{
    CLString mac(L"unchanged");
    if (NetworkUtils::GetPrimaryMACAddress(mac))
    {
        ASSERT_EQ(mac.Length(), 12u);
        EXPECT_NE(mac, L"000000000000");
    }
    else
        EXPECT_EQ(mac, L"unchanged");
}

TEST(NetworkUtilsTest, ProxyQueryNeverYieldsAProxy)
{
    HTTPProxy::ProxyInfo info;
    info.proxy = L"old:8080";
    EXPECT_TRUE(HTTPProxy::GetProxyForURL(L"https://example.test/", info));
    EXPECT_TRUE(info.proxy.IsEmpty());
}

class NetworkUtilsSrvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dns.Start({"--srv-host=_sip._udp.two.test,localhost,5070,10,5",
                               "--srv-host=_sip._udp.two.test,missing.invalid,5080,20,5",
                               "--srv-host=_sip._tcp.order.test,localhost,6002,20,1",
                               "--srv-host=_sip._tcp.order.test,localhost,6001,10,1",
                               "--address=/plain.test/127.0.0.9"},
                              environment.MakeDirectory("dns")))
            << dns.LogText();
    }
    void TearDown() override { dns.Stop(); }

    TempEnvironment environment;
    DnsmasqServer dns;
};

TEST_F(NetworkUtilsSrvTest, TargetThatDoesNotResolveIsSkipped)
{
    CLList<CLString> hosts;
    CLList<CLInteger> ports;
    EXPECT_TRUE(NetworkUtils::ResolveSrvRecords(L"_sip._udp.two.test", hosts, ports,
                                                DnsLookup("127.0.0.1", dns.Port())));
    ASSERT_EQ(hosts.Count(), 1);
    ASSERT_EQ(ports.Count(), 1);
    EXPECT_TRUE(*hosts.Get(0) == L"127.0.0.1" || *hosts.Get(0) == L"::1");
    EXPECT_EQ(ports.Get(0)->Value(), 5070);
}

TEST_F(NetworkUtilsSrvTest, RecordsComeInPriorityOrder)
{
    std::vector<DnsLookup::ServiceRecord> records;
    ASSERT_TRUE(DnsLookup("127.0.0.1", dns.Port()).ServiceRecords("_sip._tcp.order.test", records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].port, 6001);
    EXPECT_EQ(records[1].port, 6002);
    EXPECT_EQ(records[0].target, "localhost");
}

TEST_F(NetworkUtilsSrvTest, NameWithoutSrvRecordsAnswersFalseAndKeepsTheLists)
{
    CLList<CLString> hosts;
    CLList<CLInteger> ports;
    hosts.Add(new CLString(L"earlier"));
    EXPECT_FALSE(
        NetworkUtils::ResolveSrvRecords(L"plain.test", hosts, ports, DnsLookup("127.0.0.1", dns.Port())));
    EXPECT_EQ(hosts.Count(), 1);
    EXPECT_EQ(ports.Count(), 0);
}

// The chosen server answers over DNS alone; without one the system's resolver answers, its hosts
// file included.
TEST_F(NetworkUtilsSrvTest, AddressesComeFromTheChosenServerOrTheSystem)
{
    const DnsLookup chosen("127.0.0.1", dns.Port());
    std::vector<std::string> addresses{"earlier"};
    EXPECT_TRUE(chosen.Addresses("plain.test", addresses));
    EXPECT_EQ(addresses, (std::vector<std::string>{"earlier", "127.0.0.9"}));

    std::vector<std::string> none;
    EXPECT_FALSE(chosen.Addresses("missing.test", none));
    EXPECT_FALSE(chosen.Addresses("localhost", none)) << "the chosen server has no hosts file";
    EXPECT_FALSE(chosen.Addresses("", none));
    EXPECT_TRUE(none.empty());

    std::vector<std::string> system;
    EXPECT_TRUE(DnsLookup().Addresses("localhost", system));
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.front().rfind("127.", 0), 0u) << system.front();
}
