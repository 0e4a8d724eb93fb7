// Automatic answer through a SOCKS5 proxy over UDP: real dante in front of kamailio on another
// loopback address than the agent's. The proxy's INVITE asking for an automatic answer reaches
// the agent from the relay and is answered at once; the same INVITE sent by anyone else to the
// agent's relay address rings, and the agent's answers reach that sender through the relay.
#include <fstream>
#include <string>

#include "DanteServer.h"
#include "ZsuaCallFixture.h"
#include "ZsuaInternal.h"

namespace
{

constexpr const char* kProxyAddress = "127.0.0.2";

int AnswerAutomatically(int line, const wchar_t* inReplyTo)
{
    RecordedEvent event;
    event.slot = "answermode";
    event.line = line;
    event.texts = {inReplyTo ? inReplyTo : L"<null>"};
    ZsuaRecorder::Instance().Add(event);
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
        ASSERT_TRUE(kamailio_.Start(options, environment_.MakeDirectory("kamailio"))) << kamailio_.LogText();
    }

    void TearDown() override
    {
        zsua_disconnect();
        sipua::SetStackSettings(sipua::StackSettings{});
    }

    // Registers alice over UDP through dante; false when dante cannot run here.
    bool RegisterThroughDante()
    {
        if (!dante_.Start(environment_.MakeDirectory("dante")))
            return false;
        sipua::SetStackSettings(settings_);
        zsua_callbacks table = ZsuaRecorder::Table();
        table.eval_answermode_cb = &AnswerAutomatically;
        EXPECT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
        const std::wstring user(dante_.User().begin(), dante_.User().end());
        const std::wstring password(dante_.Password().begin(), dante_.Password().end());
        EXPECT_EQ(ZSUA_SUCCESS,
                  zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.2",
                                kamailio_.UdpPort(), 0, ZSUA_TRANSPORT_UDP, L"PCMU\tPCMA", 1, L"127.0.0.1",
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

    // Through kamailio: answered at once, slot 2 asked, no ringing.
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

} // namespace
