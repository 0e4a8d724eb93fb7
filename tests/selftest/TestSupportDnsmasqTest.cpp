#include "DnsQuery.h"
#include "DnsmasqServer.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

TEST(TestSupportDnsmasq, AnswersConfiguredRecordsOnly)
{
    TempEnvironment env;
    DnsmasqServer dns;
    ASSERT_TRUE(
        dns.Start({"--address=/sip.test/127.0.0.5", "--host-record=two.test,127.0.0.6"}, env.File("dns")))
        << dns.LogText();

    auto answer = QueryDnsA(dns.Port(), "sip.test", 2000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->rcode, 0);
    EXPECT_EQ(answer->addresses, std::vector<std::string>{"127.0.0.5"});

    answer = QueryDnsA(dns.Port(), "two.test", 2000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->addresses, std::vector<std::string>{"127.0.0.6"});

    answer = QueryDnsA(dns.Port(), "unknown.example", 2000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->addresses.empty());
    EXPECT_NE(answer->rcode, 0);
}
