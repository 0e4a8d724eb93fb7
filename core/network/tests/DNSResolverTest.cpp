#include "DNSResolver.h"
#include "CommunicatorStatusCategory.h"
#include "DnsmasqServer.h"
#include "SipCoordinator.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

namespace
{
class DNSResolverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            first.Start({"--address=/one.test/127.0.0.5", "--local=/test/"}, environment.MakeDirectory("a")));
        ASSERT_TRUE(
            second.Start({"--address=/two.test/127.0.0.6", "--address=/one.test/127.0.0.9", "--local=/test/"},
                         environment.MakeDirectory("b")));
        ASSERT_NE(SipCoordinator::Instance(true), nullptr);
        DNSResolver::setMethod(DNSResolver::METHOD_CONFIGURED);
    }
    void TearDown() override
    {
        EXPECT_TRUE(SipCoordinator::DeleteInstance());
        first.Stop();
        second.Stop();
    }
    bool UseServers(std::initializer_list<int> serverPorts)
    {
        CLList<CLString> hosts;
        CLList<CLInteger> ports;
        for (int port : serverPorts)
        {
            hosts.Add(new CLString(L"127.0.0.1"));
            ports.Add(new CLInteger(port));
        }
        return DNSResolver::setNameServers(hosts, ports);
    }

    TempEnvironment environment;
    DnsmasqServer first;
    DnsmasqServer second;
};
} // namespace

TEST_F(DNSResolverTest, FirstServerAnswersWithoutRotation)
{
    ASSERT_TRUE(UseServers({first.Port(), second.Port()}));
    DNSResolver resolver;
    CLString address;
    EXPECT_EQ(resolver.lookup(L"one.test", address), CLStatusCode());
    EXPECT_EQ(address, L"127.0.0.5");
    EXPECT_TRUE(resolver.resolveDomain(L"one.test", address));
}

TEST_F(DNSResolverTest, NameKnownOnlyToTheSecondServerRotatesAndStays)
{
    ASSERT_TRUE(UseServers({first.Port(), second.Port()}));
    DNSResolver resolver;
    CLString address;
    EXPECT_EQ(resolver.lookup(L"two.test", address), CLStatusCode());
    EXPECT_EQ(address, L"127.0.0.6");
    // The second server is current now.
    EXPECT_EQ(resolver.lookup(L"one.test", address), CLStatusCode());
    EXPECT_EQ(address, L"127.0.0.9");
}

TEST_F(DNSResolverTest, MissingNameOnTwoServersIsNotResolvedAndTheFirstIsCurrentAgain)
{
    ASSERT_TRUE(UseServers({first.Port(), second.Port()}));
    DNSResolver resolver;
    CLString address(L"unchanged");
    EXPECT_EQ(resolver.lookup(L"nowhere.test", address), zel::makeCLStatusCode(zel::ERR_NAME_NOT_RESOLVED));
    EXPECT_EQ(address, L"unchanged");
    EXPECT_EQ(resolver.lookup(L"one.test", address), CLStatusCode());
    EXPECT_EQ(address, L"127.0.0.5");
}

TEST_F(DNSResolverTest, MissingNameOnOneServerIsAServerFailure)
{
    ASSERT_TRUE(UseServers({first.Port()}));
    DNSResolver resolver;
    CLString address;
    EXPECT_EQ(resolver.lookup(L"nowhere.test", address), zel::makeCLStatusCode(zel::ERR_DNS_SERVER_FAILED));
}

TEST_F(DNSResolverTest, MethodsAndShortCuts)
{
    DNSResolver resolver;
    CLString address;
    CLList<CLString> hosts;
    CLList<CLInteger> ports;
    hosts.Add(new CLString(L"127.0.0.1"));
    EXPECT_FALSE(DNSResolver::setNameServers(hosts, ports));

    // A first entry without a host is accepted without telling the SIP layer: no server is set.
    CLList<CLString> emptyHost;
    CLList<CLInteger> emptyPort;
    emptyHost.Add(new CLString());
    emptyPort.Add(new CLInteger(53));
    EXPECT_TRUE(DNSResolver::setNameServers(emptyHost, emptyPort));
    EXPECT_FALSE(DNSResolver::isNameServerSet());
    EXPECT_EQ(resolver.lookup(L"192.0.2.1", address), zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT));
    EXPECT_EQ(resolver.lookup(L"LocalHost", address), CLStatusCode());
    EXPECT_EQ(address, L"LocalHost");

    ASSERT_TRUE(UseServers({first.Port()}));
    EXPECT_EQ(resolver.lookup(L"192.0.2.1", address), CLStatusCode());
    EXPECT_EQ(address, L"192.0.2.1");
    EXPECT_EQ(resolver.lookup(L"", address), zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT));

    DNSResolver::setMethod(DNSResolver::METHOD_SYSTEM);
    EXPECT_EQ(resolver.lookup(L"", address), CLStatusCode());
    EXPECT_EQ(resolver.lookup(L"anything.test", address), CLStatusCode());
    EXPECT_EQ(address, L"anything.test");
}

// A connection is pinned to a real address only: the configured servers' answer, and where the
// lookup hands the name back (the system method, "localhost") the system resolver's answer; the
// chosen server stands in for the system's.
TEST_F(DNSResolverTest, ConnectionsArePinnedToRealAddressesOnly)
{
    ASSERT_TRUE(UseServers({first.Port()}));
    DNSResolver resolver;
    struct Case
    {
        DNSResolver::Method method;
        bool chosenServer;
        const wchar_t* name;
        bool resolved;
        const wchar_t* address; // null: any loopback address
    } cases[] = {
        {DNSResolver::METHOD_CONFIGURED, false, L"one.test", true, L"127.0.0.5"},
        {DNSResolver::METHOD_CONFIGURED, false, L"192.0.2.7", true, L"192.0.2.7"},
        {DNSResolver::METHOD_CONFIGURED, false, L"LocalHost", true, nullptr},
        {DNSResolver::METHOD_CONFIGURED, false, L"nowhere.test", false, nullptr},
        {DNSResolver::METHOD_SYSTEM, true, L"two.test", true, L"127.0.0.6"},
        {DNSResolver::METHOD_SYSTEM, true, L"nowhere.test", false, nullptr},
        {DNSResolver::METHOD_SYSTEM, true, L"", false, nullptr},
        {DNSResolver::METHOD_SYSTEM, false, L"localhost", true, nullptr},
        {DNSResolver::METHOD_SYSTEM, false, L"192.0.2.8", true, L"192.0.2.8"},
    };
    for (const Case& c : cases)
    {
        DNSResolver::setMethod(c.method);
        DNSResolver::setSystemResolverServer(c.chosenServer ? CLString(L"127.0.0.1") : CLString(),
                                             c.chosenServer ? second.Port() : 53);
        CLString address(L"unchanged");
        const bool resolved = resolver.resolveForConnection(c.name, address);
        DNSResolver::setSystemResolverServer(CLString(), 53);
        EXPECT_EQ(resolved, c.resolved) << c.name;
        if (!c.resolved)
            EXPECT_EQ(address, L"unchanged") << c.name;
        else if (c.address != nullptr)
            EXPECT_EQ(address, c.address) << c.name;
        else
            EXPECT_TRUE(address.StartsWith(L"127.")) << c.name;
    }
}

// SRV lookups follow neither the method nor the name-server list; a chosen server answers them
// until it is cleared.
TEST(DNSResolverServiceRecordsTest, AChosenServerAnswersUntilCleared)
{
    TempEnvironment environment;
    DnsmasqServer dns;
    ASSERT_TRUE(dns.Start({"--srv-host=_sip._udp.srv.test,localhost,5070,20",
                           "--srv-host=_sip._udp.srv.test,localhost,5080,10",
                           "--srv-host=_sip._udp.srv.test,missing.invalid,5090,5"},
                          environment.MakeDirectory("dns")))
        << dns.LogText();
    DNSResolver::setSystemResolverServer(L"127.0.0.1", dns.Port());
    CLList<CLString> hosts;
    CLList<CLInteger> ports;
    EXPECT_TRUE(DNSResolver::GetServiceRecords(L"_sip._udp.srv.test", hosts, ports));
    ASSERT_EQ(hosts.Count(), 2);
    ASSERT_EQ(ports.Count(), 2);
    EXPECT_TRUE(*hosts.Get(0) == L"127.0.0.1" || *hosts.Get(0) == L"::1");
    EXPECT_EQ(ports.Get(0)->Value(), 5080);
    EXPECT_EQ(ports.Get(1)->Value(), 5070);

    DNSResolver::setSystemResolverServer(CLString(), 53);
    CLList<CLString> systemHosts;
    CLList<CLInteger> systemPorts;
    EXPECT_FALSE(DNSResolver::GetServiceRecords(L"_sip._udp.srv.test", systemHosts, systemPorts));
    EXPECT_EQ(systemHosts.Count(), 0);
}
