// Registration through a SOCKS5 proxy: real dante in front of kamailio over TCP and UDP, a
// scripted proxy's refusals, the checks of the proxy address and the transport table, and the
// manager's transports and teardown.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>

#include "DanteServer.h"
#include "FakeSocksServer.h"
#include "KamailioServer.h"
#include "SippProcess.h"
#include "StackSettings.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "ZsuaInternal.h"
#include "ZsuaRecorder.h"
#include "zsua.h"

namespace
{

class ZsuaSocksRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZsuaRecorder::Instance().Reset();
        settings_.timerT1Ms = 100; // transactions give up after 6.4 s
        KamailioServer::Options options;
        options.users = {{"alice", "alicepw"}};
        options.tls = true;
        ASSERT_TRUE(kamailio_.Start(options, environment_.MakeDirectory("kamailio"))) << kamailio_.LogText();
        settings_.tlsRootCaFile = kamailio_.CaCertPath();
        std::string hosts = environment_.File("hosts");
        std::ofstream(hosts) << "127.0.0.1 sip.test\n127.0.0.1 other.test\n";
        settings_.dnsHostsFile = hosts;
        sipua::SetStackSettings(settings_);
        zsua_callbacks table = ZsuaRecorder::Table();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    }

    void TearDown() override
    {
        zsua_disconnect();
        sipua::SetStackSettings(sipua::StackSettings{});
    }

    bool StartDante() { return dante_.Start(environment_.MakeDirectory("dante")); }

    // A TCP socket listening on 127.0.0.1 that nobody serves: its descriptor, its port in |port|.
    static int SilentListener(int* port)
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 4);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        *port = ntohs(address.sin_port);
        return fd;
    }

    int KamailioPort(int transport) const
    {
        return transport == ZSUA_TRANSPORT_UDP   ? kamailio_.UdpPort()
               : transport == ZSUA_TRANSPORT_TCP ? kamailio_.TcpPort()
                                                 : kamailio_.TlsPort();
    }

    zsua_error Register(int transport, int socksPort, const std::wstring& user, const std::wstring& password,
                        const wchar_t* socksServer = L"127.0.0.1")
    {
        // TLS checks the certificate's name: the proxy is dialled by its name.
        const wchar_t* proxy = transport == ZSUA_TRANSPORT_TLS ? L"sip.test" : L"127.0.0.1";
        return zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", proxy,
                             KamailioPort(transport), 0, transport, L"PCMU PCMA", 1, socksServer,
                             static_cast<unsigned>(socksPort), user.c_str(), password.c_str());
    }

    RecordedEvent WaitConnection(std::size_t count, int timeoutMs = 15000)
    {
        EXPECT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", count, timeoutMs));
        auto events = ZsuaRecorder::Instance().Events("connection");
        return events.size() >= count ? events[count - 1] : RecordedEvent{};
    }

    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    TempEnvironment environment_;
    KamailioServer kamailio_;
    DanteServer dante_;
    sipua::StackSettings settings_;
};

TEST_F(ZsuaSocksRegistrationTest, TcpThroughDante)
{
    if (!StartDante())
        GTEST_SKIP() << "danted needs root and the dante-server package";
    ASSERT_EQ(ZSUA_SUCCESS,
              Register(ZSUA_TRANSPORT_TCP, dante_.Port(), Wide(dante_.User()), Wide(dante_.Password())));
    RecordedEvent connected = WaitConnection(1);
    EXPECT_EQ(DEVICE_CONNECTED, connected.state);
    EXPECT_EQ(200, connected.status);
    std::string log = dante_.LogText();
    EXPECT_NE(log.find("tcp/connect"), std::string::npos) << log;
    EXPECT_NE(log.find("username%" + dante_.User() + "@"), std::string::npos);
    auto registers = kamailio_.Requests("REGISTER");
    ASSERT_FALSE(registers.empty());
    EXPECT_EQ("tcp", registers.back().transport);
    // kamailio sees dante's side of the relayed connection.
    EXPECT_NE(log.find("127.0.0.1." + std::to_string(registers.back().sourcePort)), std::string::npos) << log;
    {
        // TCP keeps its transport id.
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        for (int type : {2, 130})
        {
            int id = -2;
            EXPECT_EQ(sipua::kSuccess,
                      sipua::internal_data.socksManager->pjsua_socks_get_transport(type, &id));
            EXPECT_EQ(sipua::internal_data.transportId, id);
        }
    }
    // The password never reaches the API's log.
    for (const auto& line : ZsuaRecorder::Instance().Logs())
        EXPECT_EQ(line.second.find(Wide(dante_.Password())), std::wstring::npos);

    // Unregistering tears SOCKS down before the transport closes; the next registration is direct.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unregister());
    EXPECT_EQ(DEVICE_DISCONNECTED, WaitConnection(2).state);
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        EXPECT_FALSE(sipua::internal_data.socksActive);
        EXPECT_EQ(nullptr, sipua::internal_data.socksManager);
    }
    std::size_t before = kamailio_.Requests("REGISTER").size();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1",
                                          kamailio_.TcpPort(), 0, ZSUA_TRANSPORT_TCP, L"PCMU", 0, nullptr, 0,
                                          nullptr, nullptr));
    EXPECT_EQ(DEVICE_CONNECTED, WaitConnection(3).state);
    auto after = kamailio_.Requests("REGISTER");
    ASSERT_GT(after.size(), before);
    EXPECT_EQ(std::string::npos,
              dante_.LogText().find("127.0.0.1." + std::to_string(after.back().sourcePort)));
}

TEST_F(ZsuaSocksRegistrationTest, TlsThroughDanteWithTheServerCertificateChecked)
{
    if (!StartDante())
        GTEST_SKIP() << "danted needs root and the dante-server package";
    ASSERT_EQ(ZSUA_SUCCESS,
              Register(ZSUA_TRANSPORT_TLS, dante_.Port(), Wide(dante_.User()), Wide(dante_.Password())));
    RecordedEvent connected = WaitConnection(1);
    EXPECT_EQ(DEVICE_CONNECTED, connected.state) << dante_.LogText();
    EXPECT_EQ(200, connected.status);
    std::string log = dante_.LogText();
    EXPECT_NE(log.find("tcp/connect"), std::string::npos) << log;
    auto registers = kamailio_.Requests("REGISTER");
    ASSERT_FALSE(registers.empty());
    EXPECT_EQ("tls", registers.back().transport);
    EXPECT_NE(log.find("127.0.0.1." + std::to_string(registers.back().sourcePort)), std::string::npos) << log;
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        int id = -1;
        EXPECT_EQ(sipua::kSuccess, sipua::internal_data.socksManager->pjsua_socks_get_transport(3, &id));
        EXPECT_EQ(sipua::internal_data.transportId, id);
    }
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unregister());
    EXPECT_EQ(DEVICE_DISCONNECTED, WaitConnection(2).state);
}

TEST_F(ZsuaSocksRegistrationTest, TlsThroughDanteRefusesAForeignCertificate)
{
    if (!StartDante())
        GTEST_SKIP() << "danted needs root and the dante-server package";
    // Dialled by another name, the server's certificate (issued for sip.test) does not match.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"other.test",
                                          kamailio_.TlsPort(), 0, ZSUA_TRANSPORT_TLS, L"PCMU", 1,
                                          L"127.0.0.1", static_cast<unsigned>(dante_.Port()),
                                          Wide(dante_.User()).c_str(), Wide(dante_.Password()).c_str()));
    EXPECT_EQ(DEVICE_DISCONNECTED, WaitConnection(1).state);
}

// A TLS server that accepts the connection and never answers the handshake: the handshake through
// the proxy is given up at the stack's connection time-out (30 s, lowered here), before the
// registration's own time-out, and the connection to the server is closed.
TEST_F(ZsuaSocksRegistrationTest, TlsHandshakeThroughTheProxyEndsAtTheTimeOut)
{
    int silentPort = 0;
    int silent = SilentListener(&silentPort);
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({}, environment_.MakeDirectory("socks")));
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        belle_sip_stack_t* stack = sipua::internal_data.stack->Stack();
        EXPECT_EQ(30000, belle_sip_stack_get_transport_timeout(stack));
        belle_sip_stack_set_transport_timeout(stack, 1000);
    }
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"sip.test",
                                          silentPort, 0, ZSUA_TRANSPORT_TLS, L"PCMU", 1, L"127.0.0.1",
                                          static_cast<unsigned>(proxy.Port()), L"user", L"pass"));
    EXPECT_EQ(DEVICE_DISCONNECTED, WaitConnection(1).state);
    // Well before the transaction's own time-out of 6.4 s.
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(4));
    // The proxy reached the server, which got the hello and then saw the connection close.
    pollfd pending = {silent, POLLIN, 0};
    ASSERT_EQ(1, poll(&pending, 1, 3000));
    int server = accept(silent, nullptr, nullptr);
    ASSERT_GE(server, 0);
    bool closed = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         !closed && std::chrono::steady_clock::now() < until;)
    {
        pollfd readable = {server, POLLIN, 0};
        if (poll(&readable, 1, 200) != 1)
            continue;
        char bytes[4096];
        closed = recv(server, bytes, sizeof bytes, 0) <= 0;
    }
    EXPECT_TRUE(closed);
    close(server);
    close(silent);
}

TEST_F(ZsuaSocksRegistrationTest, UdpThroughDante)
{
    if (!StartDante())
        GTEST_SKIP() << "danted needs root and the dante-server package";
    ASSERT_EQ(ZSUA_SUCCESS,
              Register(ZSUA_TRANSPORT_UDP, dante_.Port(), Wide(dante_.User()), Wide(dante_.Password())));
    RecordedEvent connected = WaitConnection(1);
    EXPECT_EQ(DEVICE_CONNECTED, connected.state);
    EXPECT_EQ(200, connected.status);
    std::string log = dante_.LogText();
    // The association comes from the relay socket, whose port is 1081 + rand() % 50000.
    std::smatch found;
    ASSERT_TRUE(std::regex_search(log, found, std::regex("udp/udpassociate .*@127\\.0\\.0\\.1\\.([0-9]+) ")))
        << log;
    int port = std::stoi(found[1]);
    EXPECT_GE(port, 1081);
    EXPECT_LE(port, 51080);
    auto registers = kamailio_.Requests("REGISTER");
    ASSERT_FALSE(registers.empty());
    EXPECT_EQ("udp", registers.back().transport);
    // kamailio sees the REGISTER from dante's side.
    EXPECT_NE(log.find("127.0.0.1." + std::to_string(registers.back().sourcePort)), std::string::npos) << log;

    // A call through kamailio reaches the agent.
    SippProcess caller;
    caller.SetTimeoutSeconds(20);
    ASSERT_TRUE(caller.Start(std::string(BREVON_TEST_DATA_DIR) + "/uac-to-agent.xml",
                             {"127.0.0.1:" + std::to_string(kamailio_.UdpPort()), "-m", "1", "-s", "carol",
                              "-key", "callee", "alice", "-key", "answer_mode", "X-Test-Mode: ring"},
                             environment_.MakeDirectory("sipp-caller")));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitForCallState(0, ZSUA_CALL_CONNECTING, 10000))
        << caller.ErrorTrace();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    EXPECT_EQ(0, caller.Wait(15000)) << caller.ErrorTrace();
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        sipua::SocksManager* manager = sipua::internal_data.socksManager;
        ASSERT_NE(nullptr, manager);
        int id = -2;
        for (int type : {1, 129})
        {
            EXPECT_EQ(sipua::kSuccess, manager->pjsua_socks_get_transport(type, &id));
            EXPECT_EQ(sipua::internal_data.transportId, id);
        }
        EXPECT_EQ(sipua::kInvalidArgument, manager->pjsua_socks_get_transport(7, &id));
        EXPECT_EQ(-1, id);
        // Enabling again renews the association and keeps the entry.
        int before = sipua::internal_data.transportId;
        EXPECT_EQ(sipua::kSuccess, manager->pjsua_socks_set_enabled(true));
        EXPECT_EQ(sipua::kSuccess, manager->pjsua_socks_get_transport(1, &id));
        EXPECT_EQ(before, id);
        // Disabling keeps the UDP entry.
        EXPECT_EQ(sipua::kSuccess, manager->pjsua_socks_set_enabled(false));
        EXPECT_TRUE(sipua::internal_data.stack->TransportExists(before));
        EXPECT_EQ(sipua::kSuccess, manager->pjsua_socks_set_enabled(true));
    }
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unregister());
    EXPECT_EQ(DEVICE_DISCONNECTED, WaitConnection(2).state);
    EXPECT_EQ(200, WaitConnection(2).status);
}

TEST_F(ZsuaSocksRegistrationTest, BadPasswordAtDante)
{
    if (!StartDante())
        GTEST_SKIP() << "danted needs root and the dante-server package";
    // UDP awaits the association while registering: the refusal answers 8 at once.
    EXPECT_EQ(ZSUA_ERR_TRANSPORT_CREATION,
              Register(ZSUA_TRANSPORT_UDP, dante_.Port(), Wide(dante_.User()), L"wrong"));
    // TCP meets the proxy with its first request: the registration fails.
    ASSERT_EQ(ZSUA_SUCCESS, Register(ZSUA_TRANSPORT_TCP, dante_.Port(), Wide(dante_.User()), L"wrong"));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DEVICE_DISCONNECTED, WaitConnection(1).state);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Each refusal of a scripted proxy: DEVICE_DISCONNECTED well before the transaction time-outs over
// TCP; 8 at once over UDP.
TEST_F(ZsuaSocksRegistrationTest, RefusalsOfTheProxy)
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
        {"request refused", {"0502", "0100", "05050001000000000000", false}},
    };
    std::size_t events = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeSocksServer proxy;
        ASSERT_TRUE(proxy.Start(c.options, environment_.MakeDirectory("socks" + std::to_string(events))));
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ZSUA_ERR_TRANSPORT_CREATION, Register(ZSUA_TRANSPORT_UDP, proxy.Port(), L"user", L"pass"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        ASSERT_EQ(ZSUA_SUCCESS, Register(ZSUA_TRANSPORT_TCP, proxy.Port(), L"user", L"pass"));
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(DEVICE_DISCONNECTED, WaitConnection(++events).state);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    }
}

TEST_F(ZsuaSocksRegistrationTest, ActivationFailuresAnswer8)
{
    // A proxy that accepts and never answers the association: 8 after the 5 s bound.
    int silentPort = 0;
    int silent = SilentListener(&silentPort);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZSUA_ERR_TRANSPORT_CREATION, Register(ZSUA_TRANSPORT_UDP, silentPort, L"user", L"pass"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    close(silent);
    // A host that is not a dotted IPv4 address.
    EXPECT_EQ(ZSUA_ERR_TRANSPORT_CREATION,
              Register(ZSUA_TRANSPORT_UDP, 1080, L"user", L"pass", L"proxy.example.test"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"register: unable to activate SOCKS"));

    // A full transport table: the SOCKS UDP transport finds no entry.
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({}, environment_.MakeDirectory("socks")));
    std::vector<int> filler;
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        for (int i = 0; i < sipua::SipStack::kMaxTransports - 1; ++i)
        {
            int id = -1;
            ASSERT_EQ(sipua::kSuccess,
                      sipua::internal_data.stack->CreateTransport(sipua::TransportType::Udp, &id));
            filler.push_back(id);
        }
    }
    EXPECT_EQ(ZSUA_ERR_TRANSPORT_CREATION, Register(ZSUA_TRANSPORT_UDP, proxy.Port(), L"user", L"pass"));
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        for (int id : filler)
            sipua::internal_data.stack->CloseTransport(id);
    }
    // Nothing was left behind: the next attempt registers.
    ASSERT_EQ(ZSUA_SUCCESS, Register(ZSUA_TRANSPORT_UDP, proxy.Port(), L"user", L"pass"));
    EXPECT_EQ(DEVICE_CONNECTED, WaitConnection(1).state);
}

} // namespace
