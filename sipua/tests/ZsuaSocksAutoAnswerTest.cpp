// Automatic answer through a SOCKS5 proxy: real dante in front of kamailio on another loopback
// address than the agent's. The proxy's INVITE asking for an automatic answer reaches the agent
// from the relay (over UDP) or over the agent's connection through the proxy (over TCP, and over
// TLS through the agent's HTTP CONNECT bridge) and is answered at once. Over UDP the same INVITE
// sent by anyone else to the agent's relay address rings, and the agent's answers reach that
// sender through the relay; over TCP and TLS nobody else can reach the agent, and over TLS an
// INVITE from another server the agent dialled at the proxy's address rings. Without SOCKS, a
// sender that writes the proxy's address into its own Via as "received" does not pass for the
// proxy either.
#include <filesystem>
#include <fstream>
#include <string>

#include "DanteServer.h"
#include "FreePort.h"
#include "PeerFiles.h"
#include "RawSipPeer.h"
#include "RequestBuilder.h"
#include "TestCertificateAuthority.h"
#include "ZsuaCallFixture.h"
#include "ZsuaInternal.h"

namespace
{

constexpr const char* kProxyAddress = "127.0.0.2";

int AnswerAutomatically(int line, const wchar_t* inReplyTo)
{
    ZsuaRecorder::Instance().AddAnswerMode(line, inReplyTo);
    return 2;
}

class ZsuaSocksAutoAnswerTest : public ::testing::Test
{
protected:
    static constexpr int kWaitMs = 8000;

    void SetUp() override
    {
        ZsuaRecorder::Instance().Reset();
        std::ofstream(environment_.File("hosts")) << kProxyAddress << " sip.test\n";
        settings_.dnsHostsFile = environment_.File("hosts");
        settings_.timerT1Ms = 100;
        KamailioServer::Options options;
        options.users = {{"alice", "alicepw"}, {"carol", "carolpw"}};
        options.address = kProxyAddress;
        options.tls = true;
        ASSERT_TRUE(kamailio_.Start(options, environment_.MakeDirectory("kamailio"))) << kamailio_.LogText();
        settings_.tlsRootCaFile = kamailio_.CaCertPath();
    }

    void TearDown() override
    {
        zsua_disconnect();
        WaitUntil(ApiClosed, 10000);
        sipua::SetStackSettings(sipua::StackSettings{});
    }

    // Registers alice over |transport| through dante; false when dante cannot run here.
    bool RegisterThroughDante(int transport = ZSUA_TRANSPORT_UDP)
    {
        if (!dante_.Start(environment_.MakeDirectory("dante")))
            return false;
        sipua::SetStackSettings(settings_);
        zsua_callbacks table = ZsuaRecorder::Table();
        table.eval_answermode_cb = &AnswerAutomatically;
        EXPECT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
        const std::wstring user(dante_.User().begin(), dante_.User().end());
        const std::wstring password(dante_.Password().begin(), dante_.Password().end());
        // TLS checks the certificate's name: the proxy is dialled by its name.
        const wchar_t* proxy = transport == ZSUA_TRANSPORT_TLS ? L"sip.test" : L"127.0.0.2";
        const int port = transport == ZSUA_TRANSPORT_UDP   ? kamailio_.UdpPort()
                         : transport == ZSUA_TRANSPORT_TCP ? kamailio_.TcpPort()
                                                           : kamailio_.TlsPort();
        EXPECT_EQ(ZSUA_SUCCESS,
                  zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", proxy, port, 0,
                                transport, L"PCMU\tPCMA", 1, L"127.0.0.1",
                                static_cast<unsigned>(dante_.Port()), user.c_str(), password.c_str()));
        EXPECT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 1, 15000));
        auto connections = ZsuaRecorder::Instance().Events("connection");
        EXPECT_TRUE(!connections.empty() && connections[0].state == DEVICE_CONNECTED);
        return true;
    }

    // A sipp caller from 127.0.0.1 calling alice at |target| with "Priv-Answer-Mode: Auto".
    void StartCaller(SippProcess& caller, const std::string& target, const std::string& folder)
    {
        caller.SetTimeoutSeconds(20);
        ASSERT_TRUE(caller.Start(CallDataFile("uac-to-agent.xml"),
                                 {target, "-m", "1", "-s", "carol", "-key", "callee", "alice", "-key",
                                  "answer_mode", "Priv-Answer-Mode: Auto"},
                                 environment_.MakeDirectory(folder)));
    }

    // A call from carol through kamailio asking for an automatic answer: answered at once, the
    // application asked once, no ringing.
    void ExpectAnsweredThroughProxy()
    {
        SippProcess throughProxy;
        StartCaller(throughProxy, std::string(kProxyAddress) + ":" + std::to_string(kamailio_.UdpPort()),
                    "sipp-proxy");
        ASSERT_TRUE(ZsuaRecorder::Instance().WaitForCallState(0, ZSUA_CALL_DISCONNECTED, kWaitMs))
            << throughProxy.ErrorTrace();
        EXPECT_EQ(0, throughProxy.Wait(kWaitMs)) << throughProxy.ErrorTrace();
        EXPECT_NE(std::string::npos, throughProxy.MessageTrace().find("SIP/2.0 200"));
        std::vector<int> states = ZsuaRecorder::Instance().CallStates(0);
        EXPECT_EQ(states.end(), std::find(states.begin(), states.end(), ZSUA_CALL_RINGING));
        EXPECT_NE(states.end(), std::find(states.begin(), states.end(), ZSUA_CALL_CONNECTED));
        ASSERT_EQ(1u, ZsuaRecorder::Instance().Events("answermode").size());
    }

    // Registered over |transport| ("tcp", "tls") through a SOCKS CONNECT: the proxy's INVITE is
    // answered at once, and nobody else can send to the agent.
    void ExpectAnsweredOverConnection(const std::string& transport)
    {
        ASSERT_TRUE(sipua::internal_data.socksActive);
        ASSERT_FALSE(kamailio_.Requests("REGISTER").empty());
        EXPECT_EQ(transport, kamailio_.Requests("REGISTER").back().transport);
        ASSERT_NO_FATAL_FAILURE(ExpectAnsweredThroughProxy());
        EXPECT_NE(std::string::npos, dante_.LogText().find("tcp/connect"));
        ExpectNoListeningPort();
    }

    // Nobody else can send to the agent: it listens on no port of its own, requests come only
    // over its connections through the SOCKS proxy.
    static void ExpectNoListeningPort()
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        for (const char* transport : {"UDP", "TCP", "TLS"})
        {
            belle_sip_listening_point_t* point =
                belle_sip_provider_get_listening_point(sipua::internal_data.stack->Provider(), transport);
            EXPECT_TRUE(!point || belle_sip_listening_point_get_port(point) <= 0) << transport;
        }
    }

    TempEnvironment environment_;
    KamailioServer kamailio_;
    DanteServer dante_;
    sipua::StackSettings settings_;
};

TEST_F(ZsuaSocksAutoAnswerTest, OnlyTheProxyThroughTheRelayGetsAnAutomaticAnswer)
{
    if (!RegisterThroughDante())
        GTEST_SKIP() << "danted needs root and the dante-server package";
    ASSERT_TRUE(sipua::internal_data.socksActive);
    std::vector<KamailioServer::Request> registers = kamailio_.Requests("REGISTER");
    ASSERT_FALSE(registers.empty());
    // kamailio reaches alice at dante's relay socket, which also takes datagrams from others.
    const std::string relay = "127.0.0.1:" + std::to_string(registers.back().sourcePort);

    ASSERT_NO_FATAL_FAILURE(ExpectAnsweredThroughProxy());
    EXPECT_NE(std::string::npos, dante_.LogText().find("udp/udpassociate"));

    // Straight to the relay socket from another sender: it rings, and the busy answer reaches
    // that sender through the relay.
    SippProcess stranger;
    StartCaller(stranger, relay, "sipp-stranger");
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitForCallState(0, ZSUA_CALL_RINGING, kWaitMs))
        << stranger.ErrorTrace();
    EXPECT_EQ(1u, ZsuaRecorder::Instance().Events("answermode").size());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    EXPECT_EQ(0, stranger.Wait(kWaitMs)) << stranger.ErrorTrace();
    std::string trace = stranger.MessageTrace();
    EXPECT_NE(std::string::npos, trace.find("SIP/2.0 180")) << trace;
    EXPECT_NE(std::string::npos, trace.find("SIP/2.0 486")) << trace;
}

TEST_F(ZsuaSocksAutoAnswerTest, OverTcpTheProxyThroughTheConnectionGetsAnAutomaticAnswer)
{
    if (!RegisterThroughDante(ZSUA_TRANSPORT_TCP))
        GTEST_SKIP() << "danted needs root and the dante-server package";
    ASSERT_NO_FATAL_FAILURE(ExpectAnsweredOverConnection("tcp"));
}

TEST_F(ZsuaSocksAutoAnswerTest, OverTlsTheProxyThroughTheBridgeGetsAnAutomaticAnswer)
{
    if (!RegisterThroughDante(ZSUA_TRANSPORT_TLS))
        GTEST_SKIP() << "danted needs root and the dante-server package";
    ASSERT_NO_FATAL_FAILURE(ExpectAnsweredOverConnection("tls"));
}

// Over TLS nobody can open a connection to the agent, but the agent may itself dial another
// server at the proxy's address. That server's INVITE, whose Via names the proxy's port as its
// sent-by port, rings: the stack writes only the address of a TLS connection's far end, and the
// bridge, which dialled two ports there, does not take it for the proxy.
TEST_F(ZsuaSocksAutoAnswerTest, OverTlsAnotherServerAtTheProxysAddressRings)
{
    if (!RegisterThroughDante(ZSUA_TRANSPORT_TLS))
        GTEST_SKIP() << "danted needs root and the dante-server package";
    auto authority =
        TestCertificateAuthority::Load(std::filesystem::path(kamailio_.CaCertPath()).parent_path());
    ASSERT_TRUE(authority);
    const std::string folder = environment_.MakeDirectory("tls-peer");
    const std::string invite = folder + "/invite.txt";
    ChildProcess peer;
    int peerPort = 0;
    ASSERT_TRUE(StartOnFreePorts(
        [&]
        {
            peerPort = FreePort();
            const std::string body = "v=0\no=carol 1 1 IN IP4 127.0.0.2\ns=-\nc=IN IP4 127.0.0.2\nt=0 0\n"
                                     "m=audio " +
                                     std::to_string(FreePortPair()) + " RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
            WriteTextFile(invite,
                          "INVITE sip:alice@sip.test SIP/2.0\nVia: SIP/2.0/TLS " +
                              std::string(kProxyAddress) + ":" + std::to_string(kamailio_.TlsPort()) +
                              ";branch=z9hG4bK-other-server\nMax-Forwards: 70\n"
                              "From: <sip:carol@sip.test>;tag=other-server\nTo: <sip:alice@sip.test>\n"
                              "Call-ID: other-server@127.0.0.2\nCSeq: 1 INVITE\n"
                              "Contact: <sip:carol@127.0.0.2:" +
                              std::to_string(peerPort) +
                              ";transport=tls>\nPriv-Answer-Mode: Auto\nContent-Type: application/sdp\n"
                              "Content-Length: @LENGTH@\n\n" +
                              body);
            if (!peer.Start({"python3", PeerFile("tls_sip_peer.py"), "--address", kProxyAddress, "--port",
                             std::to_string(peerPort), "--cert", authority->serverChainPath, "--key",
                             authority->serverKeyPath, "--send", invite, "--log", folder + "/received.txt"},
                            folder + "/peer.log"))
                return false;
            if (WaitForLogLine(peer, "listening", 10000))
                return true;
            peer.Stop();
            return false;
        }));

    // The agent dials the other server by the proxy's name (its certificate's) through the bridge.
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        const std::string target = "sip:sip.test:" + std::to_string(peerPort) + ";transport=tls";
        sipua::RequestBuilder builder;
        builder.NewCallId();
        belle_sip_request_t* options = builder.Build("OPTIONS", target, "sip:alice@sip.test", target, {});
        ASSERT_NE(nullptr, options);
        sipua::HeldRef<belle_sip_uri_t> hop(belle_sip_uri_parse(target.c_str()));
        belle_sip_client_transaction_t* transaction = nullptr;
        ASSERT_EQ(sipua::kSuccess,
                  sipua::internal_data.stack->SendRequest(options, hop.get(), nullptr, &transaction));
        sipua::SipStack::ForgetTransaction(transaction);
    }
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitForCallState(0, ZSUA_CALL_RINGING, kWaitMs))
        << peer.LogText() << ReadTextFile(folder + "/received.txt");
    EXPECT_NE(std::string::npos, ReadTextFile(folder + "/received.txt").find("OPTIONS sip:sip.test:"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Events("answermode").empty());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
}

// An INVITE sent straight to the agent whose Via names the proxy's port as its sent-by port and
// the proxy's address as "received" (no rport): the stack writes the real source over that
// "received", so the call rings and the application is not asked.
TEST_F(ZsuaSocksAutoAnswerTest, AReceivedWrittenByTheSenderDoesNotPassForTheProxy)
{
    sipua::SetStackSettings(settings_);
    zsua_callbacks table = ZsuaRecorder::Table();
    table.eval_answermode_cb = &AnswerAutomatically;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.2",
                                          kamailio_.UdpPort(), 0, ZSUA_TRANSPORT_UDP, L"PCMU\tPCMA", 0,
                                          nullptr, 0, nullptr, nullptr));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 1, 15000));
    std::vector<KamailioServer::Request> registers = kamailio_.Requests("REGISTER");
    ASSERT_FALSE(registers.empty());

    RawSipPeer forger;
    const std::string callId = RawSipPeer::NewCallId("forged-received");
    const std::string proxyPort = std::to_string(kamailio_.UdpPort());
    const std::string body = "v=0\r\no=carol 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                             "m=audio " +
                             std::to_string(forger.Port() + 2) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    const std::string invite =
        "INVITE sip:alice@127.0.0.1:" + std::to_string(registers.back().sourcePort) + " SIP/2.0\r\n" +
        "Via: SIP/2.0/UDP 127.0.0.1:" + proxyPort + ";branch=z9hG4bK" + callId +
        ";received=" + kProxyAddress + "\r\nFrom: <sip:carol@sip.test>;tag=f" + callId +
        "\r\nTo: <sip:alice@sip.test>\r\nCall-ID: " + callId +
        "\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\nContact: <sip:carol@127.0.0.1:" +
        std::to_string(forger.Port()) + ">\r\nPriv-Answer-Mode: Auto\r\nContent-Type: application/sdp\r\n" +
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_TRUE(forger.Send(invite, registers.back().sourcePort));

    ASSERT_TRUE(ZsuaRecorder::Instance().WaitForCallState(0, ZSUA_CALL_RINGING, kWaitMs));
    EXPECT_TRUE(ZsuaRecorder::Instance().Events("answermode").empty());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
}

} // namespace
