// The registration service on the whole login walk through the operator's login service: while
// logged in, a refresh that fails moves over the proxies, a full failed pass reports the loss once
// and switches to the next name server, and a reconnect registers again; a login aborted while the
// REGISTER is unanswered ends with nothing registered.
#include "BaresipPeer.h"
#include "CallInfo.h"
#include "CallsManager.h"
#include "CallsOperations.h"
#include "CommunicatorStateChangedEvent.h"
#include "CommunicatorStatusCategory.h"
#include "DNSResolver.h"
#include "DnsmasqServer.h"
#include "ErrorLogManager.h"
#include "HistoryManager.h"
#include "KamailioServer.h"
#include "OperatorManager.h"
#include "PeerFiles.h"
#include "SessionManager.h"
#include "SessionStateEvent.h"
#include "SippProcess.h"
#include "StackSettings.h"
#include "WaitFor.h"

#include "LoginTestRig.h"
#include "ServiceTestSteps.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace LoginTestRig;

namespace
{
const std::string servicePath = "/KV-UK/LoginService";

// The registration service's state changes and the core's states, as they reach the GUI thread.
class WalkRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        if (event.GetType() == SessionStateEvent::EventType)
            states.push_back({SessionStateEvent::GetState(event), SessionStateEvent::GetPreviousState(event),
                              SessionStateEvent::GetStatusCode(event)});
        else
            core.push_back(CommunicatorStateChangedEvent::GetState(event));
    }
    struct State
    {
        int state;
        int previous;
        CLStatusCode status;
    };
    std::vector<State> states;
    std::vector<int> core;
};

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class SessionWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Transactions give up after 6.4 s.
        sipua::StackSettings settings;
        settings.timerT1Ms = 100;
        sipua::SetStackSettings(settings);
        ServiceManager::SetServiceCreator(
            8, [](ServiceManager& manager) -> Service* { return new SessionManager(&manager); });
        ASSERT_TRUE(rig.Run("KV-UK"));
        Communicator& communicator = *rig.base.communicator;
        communicator.Events().ConnectEvent(&recorder, SessionStateEvent::EventType);
        communicator.Events().ConnectEvent(&recorder, CommunicatorStateChangedEvent::EventType);
        session = communicator.Session();
        ASSERT_NE(session, nullptr);
        rig.Set(Properties::CM_PROP_SIP_CONFIG_REALM, "sip.test");
        rig.Configuration().RemoveProperty(Properties::CM_PROP_SIP_CONFIG_DOMAIN, false);
        // Short registrations, refreshed at half time.
        rig.Set(Properties::CM_PROP_SIP_CONFIG_REGTIMEOUT, "4");
        rig.Set(Properties::CM_PROP_SIP_CONFIG_HALFTIMEREREGISTER, "true");
        HttpsServer::Response login;
        login.body =
            SoapAnswer("<StatusCode>0</StatusCode><Results><LoginPCClientTO><SIPIdentity>alice@sip.test"
                       "</SIPIdentity><SIPPassword>sip-pw</SIPPassword></LoginPCClientTO></Results>");
        rig.server.SetResponse("POST", servicePath, login);
        // The lab file's list names G.722, which the media stack here does not offer.
        CLList<CLString> codecs;
        codecs.Add(new CLString(L"PCMU"));
        codecs.Add(new CLString(L"PCMA"));
        ASSERT_TRUE(communicator.Operators()->SetCurrentOperatorAudioCodecList(codecs));
    }
    void TearDown() override
    {
        if (rig.base.communicator)
        {
            Communicator& communicator = *rig.base.communicator;
            if (communicator.GetStatus().state == Communicator::COMMUNICATOR_STARTED &&
                communicator.StopRegistration())
                RunEventsUntil(
                    [&] { return communicator.GetStatus().state == Communicator::COMMUNICATOR_STOPPED; },
                    40000);
            communicator.Events().DisconnectEvent(&recorder, SessionStateEvent::EventType);
            communicator.Events().DisconnectEvent(&recorder, CommunicatorStateChangedEvent::EventType);
        }
        DNSResolver::setMethod(DNSResolver::METHOD_SYSTEM);
        sipua::SetStackSettings(sipua::StackSettings{});
    }

    bool StartPeer(KamailioServer& peer, KamailioServer::Options::Mode mode, const std::string& name)
    {
        KamailioServer::Options options;
        options.users = {{"alice", "sip-pw"}};
        options.mode = mode;
        return peer.Start(options, rig.base.environment.MakeDirectory(name));
    }

    // Both name servers know both proxies' names.
    void StartNameServers()
    {
        const std::vector<std::string> records = {"--address=/first.test/127.0.0.1",
                                                  "--address=/second.test/127.0.0.1"};
        ASSERT_TRUE(firstDns.Start(records, rig.base.environment.MakeDirectory("dns1")))
            << firstDns.LogText();
        ASSERT_TRUE(secondDns.Start(records, rig.base.environment.MakeDirectory("dns2")))
            << secondDns.LogText();
        rig.Set(Properties::CM_PROP_DNS_METHOD, "2");
        rig.Set(Properties::CM_PROP_DNS_PRIMARY_ADDRESS, "127.0.0.1");
        rig.Set(Properties::CM_PROP_DNS_PRIMARY_PORT, std::to_string(firstDns.Port()));
        rig.Set(Properties::CM_PROP_DNS_SECONDARY_ADDRESS, "127.0.0.1");
        rig.Set(Properties::CM_PROP_DNS_SECONDARY_PORT, std::to_string(secondDns.Port()));
    }

    void Route(const std::string& host, int port, const std::string& altHost, int altPort)
    {
        rig.Set(Properties::CM_PROP_SIP_CONFIG_ROUTE, host);
        rig.Set(Properties::CM_PROP_SIP_CONFIG_PORT, std::to_string(port));
        rig.Set(Properties::CM_PROP_SIP_CONFIG_ALTROUTE, altHost);
        rig.Set(Properties::CM_PROP_SIP_CONFIG_ALTPORT, std::to_string(altPort));
    }

    // The whole login walk with alice's credentials; true once the core is started.
    bool LogIn()
    {
        Communicator& communicator = *rig.base.communicator;
        if (!communicator.StartRegistration(L"alice", L"web-pw"))
            return false;
        RunEventsUntil(
            [&]
            {
                const int state = communicator.GetStatus().state;
                return state == Communicator::COMMUNICATOR_STARTED ||
                       state == Communicator::COMMUNICATOR_STOPPED;
            },
            60000);
        if (communicator.GetStatus().state == Communicator::COMMUNICATOR_STARTED)
            return true;
        ADD_FAILURE() << "the walk stopped at service " << (communicator.GetStatus().failure >> 32) << ": "
                      << communicator.getLastStatus().getDescription().toStdString()
                      << ", session diagnostic " << session->GetDiagnostic();
        return false;
    }

    bool WaitStates(size_t count, int timeoutMs)
    {
        return RunEventsUntil([&] { return recorder.states.size() >= count; }, timeoutMs);
    }

    static size_t Registers(const KamailioServer& peer) { return peer.Requests("REGISTER").size(); }

    Rig rig;
    WalkRecorder recorder;
    SessionManager* session = nullptr;
    DnsmasqServer firstDns;
    DnsmasqServer secondDns;
};

struct LossCase
{
    KamailioServer::Options::Mode firstProxy;
    const char* name;
};

class SessionLossTest : public SessionWalkTest, public ::testing::WithParamInterface<LossCase>
{
};

// The registrar stops answering: its refresh times out, the first proxy fails as well, and the
// full pass reports the loss once and moves to the second name server. With the registrar back,
// a reconnect registers on it again.
TEST_P(SessionLossTest, AFailedPassReportsTheLossOnceAndRotatesTheNameServer)
{
    KamailioServer failing;
    KamailioServer registrar;
    ASSERT_TRUE(StartPeer(failing, GetParam().firstProxy, "failing"));
    ASSERT_TRUE(StartPeer(registrar, KamailioServer::Options::Mode::Registrar, "registrar"));
    StartNameServers();
    Route("first.test", failing.UdpPort(), "second.test", registrar.UdpPort());

    ASSERT_TRUE(LogIn()) << session->GetDiagnostic();
    ASSERT_EQ(session->GetState(), SessionManager::STATE_REGISTERED);
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_EQ(Count(secondDns.LogText(), "query[A] second.test"), 0u);
    const size_t failingBefore = Registers(failing);

    // Every process of the registrar stops answering, and later goes on from where it stood.
    const pid_t group = getpgid(registrar.Pid());
    ASSERT_GT(group, 0);
    ASSERT_EQ(kill(-group, SIGSTOP), 0);
    const bool lost = WaitStates(1, 40000);
    ASSERT_EQ(kill(-group, SIGCONT), 0);
    ASSERT_TRUE(lost) << session->GetDiagnostic();
    RunEventsUntil([] { return false; }, 1000);
    ASSERT_EQ(recorder.states.size(), 1u);
    EXPECT_EQ(recorder.states[0].state, SessionManager::STATE_DISCONNECTED);
    EXPECT_EQ(recorder.states[0].previous, SessionManager::STATE_REGISTERED);
    EXPECT_EQ(recorder.states[0].status, zel::makeCLStatusCode(zel::SC_UNKNOWN));
    EXPECT_GT(Registers(failing), failingBefore);
    EXPECT_EQ(session->GetState(), SessionManager::STATE_DISCONNECTED);

    // The registrar answers again on its port; the next lookup asks the second name server.
    const size_t registrarBefore = Registers(registrar);
    ASSERT_EQ(session->OpenSession(), CLStatusCode());
    ASSERT_TRUE(WaitStates(2, 20000)) << session->GetDiagnostic();
    // The reconnect's start marks the registering state before it sends REGISTER.
    EXPECT_EQ(recorder.states[1].state, SessionManager::STATE_REGISTERED);
    EXPECT_EQ(recorder.states[1].previous, SessionManager::STATE_REGISTERING);
    EXPECT_EQ(recorder.states[1].status, CLStatusCode());
    EXPECT_GT(Registers(registrar), registrarBefore);
    EXPECT_EQ(Count(secondDns.LogText(), "query[A] second.test"), 1u) << secondDns.LogText();
}

INSTANTIATE_TEST_SUITE_P(FirstProxy, SessionLossTest,
                         ::testing::Values(LossCase{KamailioServer::Options::Mode::Reply503, "Answers503"},
                                           LossCase{KamailioServer::Options::Mode::Drop, "Drops"}),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return info.param.name; });

// A refresh refused with 403 is reported at once, tries no other proxy and keeps the proxy the
// registration started on: the reconnect goes back to it.
TEST_F(SessionWalkTest, ARefusedRefreshReportsAtOnceAndKeepsTheStartProxy)
{
    SippProcess registrar;
    ASSERT_TRUE(registrar.Start(PeerFile("register-refresh-403.xml"), {"-m", "2"},
                                rig.base.environment.MakeDirectory("sipp")));
    KamailioServer unavailable;
    ASSERT_TRUE(StartPeer(unavailable, KamailioServer::Options::Mode::Reply503, "k503"));
    Route("127.0.0.1", registrar.Port(), "127.0.0.1", unavailable.UdpPort());

    ASSERT_TRUE(LogIn()) << session->GetDiagnostic();
    ASSERT_TRUE(WaitStates(1, 20000)) << session->GetDiagnostic();
    EXPECT_EQ(recorder.states[0].state, SessionManager::STATE_DISCONNECTED);
    EXPECT_EQ(recorder.states[0].previous, SessionManager::STATE_REGISTERED);
    EXPECT_EQ(recorder.states[0].status, zel::makeCLStatusCode(zel::SC_UNKNOWN));
    EXPECT_EQ(session->GetDiagnostic(), (403 << 8) | SessionManager::KIND_REGISTRATION_FAILED);

    ASSERT_EQ(session->OpenSession(), CLStatusCode());
    ASSERT_TRUE(WaitStates(2, 20000)) << session->GetDiagnostic();
    EXPECT_EQ(recorder.states[1].state, SessionManager::STATE_REGISTERED);
    EXPECT_EQ(recorder.states[1].previous, SessionManager::STATE_REGISTERING);
    EXPECT_EQ(recorder.states[1].status, CLStatusCode());
    EXPECT_EQ(Registers(unavailable), 0u);
}

// The main road through the whole login walk: the calls service the walk started dials bob at
// baresip through the registrar, the call connects and is hung up, the history has it, and the
// logout un-registers.
class SessionCallWalkTest : public SessionWalkTest
{
protected:
    SessionCallWalkTest() { ServiceTestSteps::CreateCallsServices(); }
    ~SessionCallWalkTest() override
    {
        for (int id : {11, 13, 14})
            ServiceManager::SetServiceCreator(id, nullptr);
    }
};

TEST_F(SessionCallWalkTest, TheWalksCallsServiceDialsAndHangsUp)
{
    KamailioServer registrar;
    KamailioServer::Options options;
    options.users = {{"alice", "sip-pw"}, {"bob", "bobpw"}};
    ASSERT_TRUE(registrar.Start(options, rig.base.environment.MakeDirectory("registrar")))
        << registrar.LogText();
    Route("127.0.0.1", registrar.UdpPort(), "", 0);
    BaresipPeer bob;
    BaresipPeer::Options peer;
    peer.proxyPort = registrar.UdpPort();
    ASSERT_TRUE(bob.Start(peer, rig.base.environment.MakeDirectory("baresip"))) << bob.LogText();

    ASSERT_TRUE(LogIn());
    Communicator& communicator = *rig.base.communicator;
    CallsOperations& calls = communicator.CallsAndQueues();
    ASSERT_TRUE(calls.MakeCall(CLString(L"bob"), nullptr));
    CLList<ActiveCallInfo> live;
    ASSERT_TRUE(RunEventsUntil(
        [&]
        {
            live.Clear();
            return calls.GetCalls(live) == 1 && live.Get(0)->GetState() == ActiveCallInfo::STATE_CONNECTED;
        },
        15000))
        << bob.LogText();
    ASSERT_TRUE(bob.WaitForEvent("CALL_ESTABLISHED", 10000)) << bob.LogText();
    ASSERT_TRUE(calls.HangUpCall(live.Get(0)->GetId()));
    ASSERT_TRUE(bob.WaitForEvent("CALL_CLOSED", 10000)) << bob.LogText();
    ASSERT_TRUE(RunEventsUntil(
        [&]
        {
            CLList<CLInt64> entries;
            return communicator.History()->GetEntries(entries) && entries.Count() == 1;
        },
        5000));
    const size_t registers = Registers(registrar);
    ASSERT_TRUE(communicator.StopRegistration());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return communicator.GetStatus().state == Communicator::COMMUNICATOR_STOPPED; }, 40000));
    EXPECT_GT(Registers(registrar), registers);
    EXPECT_FALSE(communicator.CallsAndQueues().MakeCall(CLString(L"bob"), nullptr));
}

struct LateCase
{
    const char* scenario;
    const char* name;
};

class SessionAbortTest : public SessionWalkTest, public ::testing::WithParamInterface<LateCase>
{
};

// The registrar answers only after the login was aborted: a late 200 is taken back with an
// un-REGISTER, a late 503 moves to no other proxy, and the logout walk completes.
TEST_P(SessionAbortTest, ALoginAbortedWhileTheRegistrarHoldsBackItsAnswerEndsUnregistered)
{
    SippProcess registrar;
    ASSERT_TRUE(registrar.Start(PeerFile(GetParam().scenario), {"-m", "1"},
                                rig.base.environment.MakeDirectory("sipp")));
    KamailioServer alternative;
    ASSERT_TRUE(StartPeer(alternative, KamailioServer::Options::Mode::Registrar, "alternative"));
    Route("127.0.0.1", registrar.Port(), "127.0.0.1", alternative.UdpPort());

    Communicator& communicator = *rig.base.communicator;
    ASSERT_TRUE(communicator.StartRegistration(L"alice", L"web-pw"));
    ASSERT_TRUE(
        RunEventsUntil([&] { return session->GetState() == SessionManager::STATE_REGISTERING; }, 30000));
    ASSERT_TRUE(communicator.StopRegistration());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return communicator.GetStatus().state == Communicator::COMMUNICATOR_STOPPED; }, 20000));
    EXPECT_EQ(session->GetState(), SessionManager::STATE_DISCONNECTED);
    EXPECT_EQ(session->GetDiagnostic() & 0xff, SessionManager::KIND_NOT_REGISTERED);
    EXPECT_EQ(registrar.Wait(10000), 0) << registrar.ErrorTrace();
    RunEventsUntil([] { return false; }, 1000);
    EXPECT_EQ(Registers(alternative), 0u);
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_EQ(communicator.GetStatus().state, Communicator::COMMUNICATOR_STOPPED);
}

INSTANTIATE_TEST_SUITE_P(LateAnswer, SessionAbortTest,
                         ::testing::Values(LateCase{"register-late.xml", "Success"},
                                           LateCase{"register-late-503.xml", "Unavailable"}),
                         [](const ::testing::TestParamInfo<LateCase>& info) { return info.param.name; });

struct IdentityCase
{
    const char* identity;
    const char* name;
};

class SessionRemoteDigestTest : public SessionWalkTest, public ::testing::WithParamInterface<IdentityCase>
{
};

// An account without a SIP password, its challenges answered by the operator's digest service: the
// operator's domain completes an identity without one and is not added to one that names it, and
// the service, asked with the user part, answers for the whole user name that the registrar checks.
TEST_P(SessionRemoteDigestTest, RegistersWithTheOperatorsDomainOnce)
{
    KamailioServer registrar;
    ASSERT_TRUE(StartPeer(registrar, KamailioServer::Options::Mode::Registrar, "registrar"));
    rig.Set(Properties::CM_PROP_SIP_CONFIG_DOMAIN, "sip.test");
    rig.Set(Properties::CM_PROP_SIP_CONFIG_ROUTE, "127.0.0.1");
    rig.Set(Properties::CM_PROP_SIP_CONFIG_PORT, std::to_string(registrar.UdpPort()));
    HttpsServer::Response service;
    service.body =
        SoapAnswer("<StatusCode>0</StatusCode><Results><LoginPCClientTO><SIPIdentity>" +
                   std::string(GetParam().identity) + "</SIPIdentity></LoginPCClientTO></Results>");
    service.digestPassword = "sip-pw";
    service.digestUser = "alice@sip.test";
    rig.server.SetResponse("POST", servicePath, service);

    ASSERT_TRUE(LogIn()) << session->GetDiagnostic();
    EXPECT_EQ(session->GetState(), SessionManager::STATE_REGISTERED);
    const auto registers = registrar.Requests("REGISTER");
    ASSERT_FALSE(registers.empty());
    EXPECT_EQ(registers.back().fromUser, "alice");
    EXPECT_EQ(registers.back().toUser, "alice");
    bool asked = false;
    for (const auto& request : rig.server.Requests())
        asked = asked || request.body.find("<SIPIdentity>alice</SIPIdentity>") != std::string::npos;
    EXPECT_TRUE(asked);
}

INSTANTIATE_TEST_SUITE_P(Identity, SessionRemoteDigestTest,
                         ::testing::Values(IdentityCase{"alice", "WithoutDomain"},
                                           IdentityCase{"alice@sip.test", "WithDomain"}),
                         [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
