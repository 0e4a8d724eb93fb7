// The API's resolver against a real dnsmasq on 127.0.0.1: answers in packet order, a name error
// as success with no address, a silent server as failure.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DnsResolver.h"
#include "DnsmasqServer.h"
#include "FreePort.h"
#include "TempEnvironment.h"
#include "ZsuaRecorder.h"
#include "zsua.h"

namespace
{

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class ZsuaResolverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZsuaRecorder::Instance().Reset();
        zsua_callbacks table = ZsuaRecorder::Table();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    }
    void TearDown() override { zsua_disconnect(); }

    void UseServer(int port)
    {
        const wchar_t* servers[] = {L"127.0.0.1"};
        int ports[] = {port};
        ASSERT_EQ(ZSUA_SUCCESS, zsua_resolver_set_ns(servers, ports, 1, 0));
    }

    RecordedEvent Resolve(const wchar_t* host, int timeoutMs = 5000)
    {
        std::size_t before = ZsuaRecorder::Instance().Events("resolver").size();
        EXPECT_EQ(ZSUA_SUCCESS, zsua_resolver_query(host));
        EXPECT_TRUE(ZsuaRecorder::Instance().WaitFor("resolver", before + 1, timeoutMs));
        auto events = ZsuaRecorder::Instance().Events("resolver");
        return events.size() > before ? events[before] : RecordedEvent{};
    }

    TempEnvironment environment_;
};

TEST_F(ZsuaResolverTest, QueryBeforeAnyNameServerFails)
{
    EXPECT_EQ(ZSUA_ERR_UNKNOWN, zsua_resolver_query(L"sip.test"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"did you forget to set the name servers?"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Events("resolver").empty());
}

TEST_F(ZsuaResolverTest, AnswersInPacketOrderAndNameErrorAsSuccess)
{
    DnsmasqServer dnsmasq;
    ASSERT_TRUE(
        dnsmasq.Start({"--host-record=two.test,127.0.0.7", "--host-record=two.test,127.0.0.8",
                       "--cname=alias.test,two.test", "--address=/sip.test/127.0.0.5", "--local=/test/"},
                      environment_.MakeDirectory("dnsmasq")))
        << dnsmasq.LogText();
    UseServer(dnsmasq.Port());

    RecordedEvent single = Resolve(L"sip.test");
    EXPECT_EQ(ZSUA_TRUE, single.state);
    ASSERT_EQ(1, single.status);
    EXPECT_EQ(L"127.0.0.5", single.texts[0]);
    EXPECT_EQ("zsua_dns_thread", single.thread);

    // The CNAME record is skipped and both A records arrive (their order is checked on a fixed
    // packet below: dnsmasq may rotate it between answers).
    RecordedEvent aliased = Resolve(L"alias.test");
    EXPECT_EQ(ZSUA_TRUE, aliased.state);
    ASSERT_EQ(2, aliased.status);
    EXPECT_NE(aliased.texts[0], aliased.texts[1]);
    for (const std::wstring& text : aliased.texts)
        EXPECT_TRUE(text == L"127.0.0.7" || text == L"127.0.0.8") << Narrow(text);

    RecordedEvent missing = Resolve(L"nowhere.test");
    EXPECT_EQ(ZSUA_TRUE, missing.state);
    EXPECT_EQ(0, missing.status);
}

TEST_F(ZsuaResolverTest, SilentServerEndsInFailure)
{
    // A UDP socket that reads nothing: every query times out.
    int silent = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = FreePort();
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(0, bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address));
    UseServer(port);
    RecordedEvent failed = Resolve(L"sip.test", 20000);
    EXPECT_EQ(ZSUA_FALSE, failed.state);
    EXPECT_EQ(0, failed.status);
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"on_resolver_query_cb: Unable to resolve host"));
    close(silent);
}

TEST_F(ZsuaResolverTest, RefusesNameServerThatIsNoAddress)
{
    const wchar_t* servers[] = {L"not an address"};
    EXPECT_EQ(ZSUA_ERR_UNKNOWN, zsua_resolver_set_ns(servers, nullptr, 1, 0));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"zsua_resolver_set_dns: unable to set name servers"));
}

TEST(DnsAnswerPacket, ARecordsInPacketOrderAfterCname)
{
    // alias.test CNAME two.test; two.test A 10.0.0.9; two.test A 10.0.0.3 (compressed names).
    const unsigned char packet[] = {
        0x12, 0x34, 0x81, 0x80, 0,   1,   0, 3,   0,   0,   0,   0,                              // header
        5,    'a',  'l',  'i',  'a', 's', 4, 't', 'e', 's', 't', 0, 0,  1,   0,   1,             // question
        0xC0, 12,   0,    5,    0,   1,   0, 0,   0,   60,  0,   6, 3,  't', 'w', 'o', 0xC0, 18, // CNAME
        0xC0, 40,   0,    1,    0,   1,   0, 0,   0,   60,  0,   4, 10, 0,   0,   9,             // A
        0xC0, 40,   0,    1,    0,   1,   0, 0,   0,   60,  0,   4, 10, 0,   0,   3,             // A
    };
    std::vector<std::string> addresses;
    ASSERT_TRUE(sipua::DnsResolver::ParseARecords(packet, sizeof packet, &addresses));
    EXPECT_EQ((std::vector<std::string>{"10.0.0.9", "10.0.0.3"}), addresses);
    addresses.clear();
    EXPECT_FALSE(sipua::DnsResolver::ParseARecords(packet, 40, &addresses));
}

} // namespace
