// The registration service against kamailio: a login through the operator's login service, then
// REGISTER towards the configured outbound proxies with failover on 503 and 408.
#include "CommunicatorStatusCategory.h"
#include "DNSResolver.h"
#include "DnsmasqServer.h"
#include "KamailioServer.h"
#include "OperatorManager.h"
#include "PeerFiles.h"
#include "SessionManager.h"
#include "SessionStateEvent.h"
#include "SipCoordinator.h"
#include "SippProcess.h"
#include "WaitFor.h"
#include "ZsuaInternal.h"
#include "zsua.h"

#include "ZsuaCallsServiceRig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

using namespace LoginTestRig;

namespace
{

// The registration service's results and state changes, as they reach the GUI thread.
class SessionRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        if (event.GetType() == SessionStateEvent::EventType)
            states.push_back({SessionStateEvent::GetState(event), SessionStateEvent::GetPreviousState(event),
                              SessionStateEvent::GetStatusCode(event)});
        else if (ServiceResultEvent::GetServiceID(event).Value() == 8)
            results.push_back(ServiceResultEvent::GetServiceResult(event));
    }
    struct State
    {
        int state;
        int previous;
        CLStatusCode status;
    };
    std::vector<CLStatusCode> results;
    std::vector<State> states;
};

class SessionRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceManager::SetServiceCreator(
            8, [](ServiceManager& manager) -> Service* { return new SessionManager(&manager); });
        ASSERT_TRUE(rig.Run("KV-UK"));
        rig.base.communicator->Events().ConnectEvent(&recorder, ServiceResultEvent::EventType);
        rig.base.communicator->Events().ConnectEvent(&recorder, SessionStateEvent::EventType);
        session = rig.base.communicator->Session();
        ASSERT_NE(session, nullptr);
        rig.Set(Properties::CM_PROP_SIP_CONFIG_REALM, "sip.test");
        // The login answer names the account with its domain already.
        rig.Configuration().RemoveProperty(Properties::CM_PROP_SIP_CONFIG_DOMAIN, false);
    }
    void TearDown() override
    {
        if (!rig.base.communicator)
            return;
        if (session != nullptr && session->GetState() == SessionManager::STATE_REGISTERED)
            Finish(session->Stop());
        rig.base.communicator->Events().DisconnectEvent(&recorder, ServiceResultEvent::EventType);
        rig.base.communicator->Events().DisconnectEvent(&recorder, SessionStateEvent::EventType);
    }

    // The SOAP login of alice with her SIP password.
    void LogIn() { LogInAlice(rig); }

    bool StartPeer(KamailioServer& peer, KamailioServer::Options::Mode mode, const std::string& name)
    {
        KamailioServer::Options options;
        options.users = {{"alice", "sip-pw"}};
        options.mode = mode;
        return peer.Start(options, rig.base.environment.MakeDirectory(name));
    }

    void Route(int port, int altPort = 0)
    {
        rig.Set(Properties::CM_PROP_SIP_CONFIG_ROUTE, "127.0.0.1");
        rig.Set(Properties::CM_PROP_SIP_CONFIG_PORT, std::to_string(port));
        if (altPort != 0)
        {
            rig.Set(Properties::CM_PROP_SIP_CONFIG_ALTROUTE, "127.0.0.1");
            rig.Set(Properties::CM_PROP_SIP_CONFIG_ALTPORT, std::to_string(altPort));
        }
    }

    CLStatusCode Finish(const CLStatusCode& started)
    {
        if (started != zel::makeCLStatusCode(zel::SC_PENDING))
            return started;
        const size_t before = recorder.results.size();
        if (!RunEventsUntil([&] { return recorder.results.size() > before; }, 40000))
            return zel::makeCLStatusCode(zel::SC_TIMED_OUT);
        return recorder.results.back();
    }

    static size_t Registers(const KamailioServer& peer) { return peer.Requests("REGISTER").size(); }

    Rig rig;
    SessionRecorder recorder;
    SessionManager* session = nullptr;
};

TEST_F(SessionRegistrationTest, RegistersThroughTheAlternativeRouteWhenTheFirstAnswers503)
{
    KamailioServer unavailable;
    KamailioServer registrar;
    ASSERT_TRUE(StartPeer(unavailable, KamailioServer::Options::Mode::Reply503, "k503"));
    ASSERT_TRUE(StartPeer(registrar, KamailioServer::Options::Mode::Registrar, "registrar"));
    LogIn();
    Route(unavailable.UdpPort(), registrar.UdpPort());
    // The transfer-refresh setting reaches the SIP layer with the registration.
    zsua_set_xfer_refresh_supression(0);
    rig.Set(Properties::CM_PROP_MISC_SUPRESS_XFER_REFRESH, "true");

    ASSERT_EQ(Finish(session->Start()), CLStatusCode()) << session->GetDiagnostic();
    EXPECT_EQ(session->GetState(), SessionManager::STATE_REGISTERED);
    EXPECT_EQ(session->GetDiagnostic(), (200 << 8) | SessionManager::KIND_REGISTERED);
    EXPECT_EQ(sipua::internal_data.xferRefreshSuppression.load(), 1);
    EXPECT_GE(Registers(unavailable), 1u);
    EXPECT_GE(Registers(registrar), 1u);
    EXPECT_FALSE(session->GetHostIp().IsEmpty());
    EXPECT_TRUE(recorder.states.empty());

    // Logout un-registers.
    ASSERT_EQ(Finish(session->Stop()), CLStatusCode());
    EXPECT_EQ(session->GetState(), SessionManager::STATE_DISCONNECTED);
    EXPECT_EQ(session->GetDiagnostic(), (DEVICE_DISCONNECTED << 8) | SessionManager::KIND_NOT_REGISTERED);
}

// A route of the SRV kind: the targets are tried in the records' order, each 503 moving to the
// next, and the registration stays with the first one that accepts.
TEST_F(SessionRegistrationTest, AnSrvRouteTriesItsTargetsInTheRecordsOrder)
{
    KamailioServer first;
    KamailioServer second;
    KamailioServer registrar;
    ASSERT_TRUE(StartPeer(first, KamailioServer::Options::Mode::Reply503, "k503a"));
    ASSERT_TRUE(StartPeer(second, KamailioServer::Options::Mode::Reply503, "k503b"));
    ASSERT_TRUE(StartPeer(registrar, KamailioServer::Options::Mode::Registrar, "registrar"));
    DnsmasqServer dns;
    const auto record = [](int port, int priority)
    {
        return "--srv-host=_sip._udp.sip.test,localhost," + std::to_string(port) + "," +
               std::to_string(priority);
    };
    ASSERT_TRUE(dns.Start(
        {record(registrar.UdpPort(), 30), record(first.UdpPort(), 10), record(second.UdpPort(), 20)},
        rig.base.environment.MakeDirectory("dns")))
        << dns.LogText();
    DNSResolver::setSystemResolverServer(L"127.0.0.1", dns.Port());
    LogIn();
    rig.Set(Properties::CM_PROP_SIP_CONFIG_ROUTE_RESOLVE_TYPE, "srv");
    rig.Set(Properties::CM_PROP_SIP_CONFIG_ROUTE, "_sip._udp.sip.test");
    rig.Set(Properties::CM_PROP_SIP_CONFIG_PORT, "5060");

    const CLStatusCode result = Finish(session->Start());
    DNSResolver::setSystemResolverServer(CLString(), 53);
    ASSERT_EQ(result, CLStatusCode()) << session->GetDiagnostic();
    EXPECT_EQ(session->GetState(), SessionManager::STATE_REGISTERED);
    ASSERT_GE(Registers(first), 1u);
    ASSERT_GE(Registers(second), 1u);
    ASSERT_GE(Registers(registrar), 1u);
    EXPECT_LT(first.Requests("REGISTER").front().time, second.Requests("REGISTER").front().time);
    EXPECT_LT(second.Requests("REGISTER").front().time, registrar.Requests("REGISTER").front().time);
    EXPECT_NE(dns.LogText().find("_sip._udp.sip.test"), std::string::npos);
    EXPECT_EQ(Finish(session->Stop()), CLStatusCode());
}

// A logout while the REGISTER is still unanswered: the late failure completes the stop and moves
// to no other proxy.
TEST_F(SessionRegistrationTest, ALateFailureAfterTheStopOnlyCompletesTheStop)
{
    KamailioServer dropping;
    KamailioServer registrar;
    ASSERT_TRUE(StartPeer(dropping, KamailioServer::Options::Mode::Drop, "drop"));
    ASSERT_TRUE(StartPeer(registrar, KamailioServer::Options::Mode::Registrar, "registrar"));
    LogIn();
    Route(dropping.UdpPort(), registrar.UdpPort());

    ASSERT_EQ(session->Start(), zel::makeCLStatusCode(zel::SC_PENDING));
    EXPECT_EQ(session->GetState(), SessionManager::STATE_REGISTERING);
    EXPECT_EQ(Finish(session->Stop()), CLStatusCode());
    EXPECT_EQ(session->GetState(), SessionManager::STATE_DISCONNECTED);
    EXPECT_EQ(session->GetDiagnostic(), (408 << 8) | SessionManager::KIND_NOT_REGISTERED);
    EXPECT_GE(Registers(dropping), 1u);
    RunEventsUntil([] { return false; }, 500);
    EXPECT_EQ(Registers(registrar), 0u);
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_EQ(recorder.results.size(), 1u);
}

TEST_F(SessionRegistrationTest, AFailurePassOverEveryProxyFailsTheStart)
{
    KamailioServer unavailable;
    KamailioServer dropping;
    ASSERT_TRUE(StartPeer(unavailable, KamailioServer::Options::Mode::Reply503, "k503"));
    ASSERT_TRUE(StartPeer(dropping, KamailioServer::Options::Mode::Reply503, "k503b"));
    LogIn();
    Route(unavailable.UdpPort(), dropping.UdpPort());

    EXPECT_EQ(Finish(session->Start()), zel::makeCLStatusCode(zel::SC_UNKNOWN)) << session->GetDiagnostic();
    EXPECT_EQ(session->GetState(), SessionManager::STATE_DISCONNECTED);
    EXPECT_EQ(session->GetDiagnostic(), (503 << 8) | SessionManager::KIND_REGISTERING);
    CommunicatorDiagnosticValue value = 0;
    EXPECT_TRUE(session->ConvertDiagnosticValue(static_cast<unsigned>(session->GetDiagnostic()), value));
    EXPECT_EQ(value, zel::ERR_SERVICE_UNAVAILABLE);
    EXPECT_GE(Registers(unavailable), 1u);
    EXPECT_GE(Registers(dropping), 1u);
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_EQ(session->Stop(), CLStatusCode());
}

// The login service names the demo account by its SIP identity, whatever case the user typed.
TEST_F(SessionRegistrationTest, TheDemoLoginRegistersNowhere)
{
    KamailioServer registrar;
    ASSERT_TRUE(StartPeer(registrar, KamailioServer::Options::Mode::Registrar, "registrar"));
    Route(registrar.UdpPort());
    for (const char* typed : {"kiosk", "KIOSK"})
    {
        ASSERT_EQ(rig.Start(typed, "dir-secret"), CLStatusCode()) << typed;
        EXPECT_EQ(session->Start(), CLStatusCode()) << typed;
        EXPECT_EQ(session->GetDiagnostic(), SessionManager::KIND_NOT_REGISTERED);
        EXPECT_EQ(session->Stop(), CLStatusCode());
        rig.Login().Stop();
    }
    EXPECT_EQ(Registers(registrar), 0u);
}

TEST_F(SessionRegistrationTest, WithoutCredentialsTheStartFailsAndStopAfterSetupSucceeds)
{
    EXPECT_EQ(session->Stop(), CLStatusCode());
    EXPECT_EQ(session->Start(), zel::makeCLStatusCode(zel::ERR_LOGIN));
}

// A logout while the registrar holds back its answer: the late success is taken back at once and
// the stop ends with the un-REGISTER's answer.
TEST_F(SessionRegistrationTest, ALateSuccessAfterTheStopIsUnregistered)
{
    SippProcess registrar;
    ASSERT_TRUE(registrar.Start(PeerFile("register-late.xml"), {"-m", "1"},
                                rig.base.environment.MakeDirectory("sipp")));
    LogIn();
    Route(registrar.Port());

    ASSERT_EQ(session->Start(), zel::makeCLStatusCode(zel::SC_PENDING));
    EXPECT_EQ(Finish(session->Stop()), CLStatusCode());
    EXPECT_EQ(session->GetState(), SessionManager::STATE_DISCONNECTED);
    EXPECT_EQ(session->GetDiagnostic() & 0xff, SessionManager::KIND_NOT_REGISTERED);
    EXPECT_EQ(registrar.Wait(10000), 0) << registrar.ErrorTrace();
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_EQ(recorder.results.size(), 1u);
}

// A reconnect attempt that the SIP layer refuses (a codec it does not know) reports the failure
// from the task thread; a second attempt replaces the first one safely.
TEST_F(SessionRegistrationTest, AReconnectThatCannotRegisterReportsTheDisconnectedState)
{
    KamailioServer registrar;
    ASSERT_TRUE(StartPeer(registrar, KamailioServer::Options::Mode::Registrar, "registrar"));
    LogIn();
    Route(registrar.UdpPort());
    CLList<CLString> codecs;
    codecs.Add(new CLString(L"no-such-codec"));
    ASSERT_TRUE(rig.base.communicator->Operators()->SetCurrentOperatorAudioCodecList(codecs));
    EXPECT_EQ(session->OpenSession(), CLStatusCode());
    EXPECT_EQ(session->OpenSession(), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.states.empty(); }, 20000)) << session->GetDiagnostic();
    RunEventsUntil([] { return false; }, 300);
    ASSERT_GE(recorder.states.size(), 1u);
    ASSERT_LE(recorder.states.size(), 2u);
    for (const auto& state : recorder.states)
    {
        EXPECT_EQ(state.state, SessionManager::STATE_DISCONNECTED);
        EXPECT_EQ(state.previous, SessionManager::STATE_DISCONNECTED);
        EXPECT_FALSE(state.status.isNonError());
    }
    EXPECT_TRUE(recorder.results.empty());
    EXPECT_EQ(session->GetDiagnostic(),
              (ZSUA_ERR_INVALID_PARAMS << 8) | SessionManager::KIND_REGISTRATION_FAILED);
    EXPECT_EQ(Registers(registrar), 0u);
}

// A registration service clears its slot in the SIP coordinator when it goes, and only its own.
TEST_F(SessionRegistrationTest, DestroyingTheServiceClearsItsSlot)
{
    SipCoordinator* coordinator = SipCoordinator::Instance();
    ASSERT_NE(coordinator, nullptr);
    Connection::StateCallback* installed = coordinator->m_connectionCallback.load();
    ASSERT_NE(installed, nullptr);

    auto* other = new SessionManager(session->GetServiceManager());
    ASSERT_TRUE(other->Setup());
    EXPECT_NE(coordinator->m_connectionCallback.load(), installed);
    delete other;
    EXPECT_EQ(coordinator->m_connectionCallback.load(), nullptr);

    ASSERT_TRUE(session->Setup());
    EXPECT_EQ(coordinator->m_connectionCallback.load(), installed);
    auto* passing = new SessionManager(session->GetServiceManager());
    delete passing;
    EXPECT_EQ(coordinator->m_connectionCallback.load(), installed);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
