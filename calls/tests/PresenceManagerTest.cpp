// The busy-lamp presence service against kamailio's presence server, registered through the
// session service: the SUBSCRIBE it sends and the PresenceEvents of a call to the watched user.
#include "PresenceManager.h"
#include "FreePort.h"
#include "KamailioServer.h"
#include "PeerFiles.h"
#include "PresenceEvent.h"
#include "SessionManager.h"
#include "SippProcess.h"
#include "WaitFor.h"
#include "zsua.h"

#include "ZsuaCallsServiceRig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

using namespace LoginTestRig;

namespace
{

// A caller towards a user of sip.test that keeps the answered call up until ReleaseCaller().
std::string CallerScenario()
{
    return BREVON_TEST_DATA_DIR "/uac-held-call.xml";
}

// The Call-ID of the caller's one call (sipp's -cid_str, "%u" the call number).
constexpr char kCallerCallIdFormat[] = "held-%u@%s";
constexpr char kCallerCallId[] = "held-1@127.0.0.1";

// Sends the caller on |port| the INFO within its call after which it hangs up.
bool ReleaseCaller(int port)
{
    const std::string info = "INFO sip:bob@127.0.0.1:" + std::to_string(port) +
                             " SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK-release\r\n"
                             "Max-Forwards: 70\r\n"
                             "From: <sip:1003@sip.test>;tag=release\r\n"
                             "To: <sip:bob@example.invalid>\r\n"
                             "Call-ID: " +
                             std::string(kCallerCallId) +
                             "\r\n"
                             "CSeq: 1 INFO\r\n"
                             "Content-Length: 0\r\n\r\n";
    return SendUdpDatagram(port, info);
}

class PresenceRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        if (event.GetType() == PresenceEvent::EventType)
            events.push_back({PresenceEvent::GetState(event), PresenceEvent::GetURI(event)});
        else if (ServiceResultEvent::GetServiceID(event).Value() == 8)
            results.push_back(ServiceResultEvent::GetServiceResult(event));
    }
    // The states so far, the unknown ones of the set-up left out.
    std::vector<int> States() const
    {
        std::vector<int> states;
        for (const auto& event : events)
            if (event.first != PresenceEvent::STATE_UNKNOWN)
                states.push_back(event.first);
        return states;
    }
    std::vector<std::pair<int, CLString>> events;
    std::vector<CLStatusCode> results;
};

class PresenceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceManager::SetServiceCreator(
            8, [](ServiceManager& manager) -> Service* { return new SessionManager(&manager); });
        ServiceManager::SetServiceCreator(
            16, [](ServiceManager& manager) -> Service* { return new PresenceManager(&manager); });
        ASSERT_TRUE(rig.Run("KV-UK"));
        rig.base.communicator->Events().ConnectEvent(&recorder, ServiceResultEvent::EventType);
        rig.base.communicator->Events().ConnectEvent(&recorder, PresenceEvent::EventType);
        session = rig.base.communicator->Session();
        presence = rig.base.communicator->Presence();
        ASSERT_NE(session, nullptr);
        ASSERT_NE(presence, nullptr);
        rig.Set(Properties::CM_PROP_SIP_CONFIG_REALM, "sip.test");
        rig.Configuration().RemoveProperty(Properties::CM_PROP_SIP_CONFIG_DOMAIN, false);
    }

    void TearDown() override
    {
        if (!rig.base.communicator)
            return;
        if (presence != nullptr)
            presence->Stop();
        if (session != nullptr && session->GetState() == SessionManager::STATE_REGISTERED)
            Finish(session->Stop());
        rig.base.communicator->Events().DisconnectEvent(&recorder, ServiceResultEvent::EventType);
        rig.base.communicator->Events().DisconnectEvent(&recorder, PresenceEvent::EventType);
    }

    // kamailio as presence server with a sipp answering machine for 1003; alice logged in and
    // registered; the presence service started.
    void Start(bool presenceServer = true)
    {
        LogInAlice(rig, {L"PCMU"});
        if (HasFatalFailure())
            return;
        callee.SetTimeoutSeconds(30);
        ASSERT_TRUE(callee.Start(PeerFile("uas-ring.xml"), {"-m", "1"},
                                 rig.base.environment.MakeDirectory("callee")));
        KamailioServer::Options options;
        options.users = {{"alice", "sip-pw"}};
        options.presence = presenceServer;
        options.fallback = "127.0.0.1:" + std::to_string(callee.Port());
        ASSERT_TRUE(kamailio.Start(options, rig.base.environment.MakeDirectory("kamailio")))
            << kamailio.LogText();
        rig.Set(Properties::CM_PROP_SIP_CONFIG_ROUTE, "127.0.0.1");
        rig.Set(Properties::CM_PROP_SIP_CONFIG_PORT, std::to_string(kamailio.UdpPort()));
        ASSERT_EQ(Finish(session->Start()), CLStatusCode()) << session->GetDiagnostic();
        ASSERT_EQ(presence->Start(), CLStatusCode());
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

    std::string SubscribeLine() const
    {
        const std::string log = kamailio.LogText();
        const std::size_t at = log.find("BREVON-SUB ");
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    }

    Rig rig;
    PresenceRecorder recorder;
    SessionManager* session = nullptr;
    PresenceManager* presence = nullptr;
    KamailioServer kamailio;
    SippProcess callee;
    SippProcess caller;
};

TEST_F(PresenceManagerTest, ReportsTheWatchedUsersCallAsPresenceEvents)
{
    rig.Set(Properties::CM_PROP_PRESENCE_SUBSCRIPTION_DURATION, "1000");
    ASSERT_NO_FATAL_FAILURE(Start());
    const CLString address(L" 10 03@sip.test ");
    presence->subscribe(address, PresenceManager::DURATION_SUBSCRIPTION);
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.States().empty(); }, 10000)) << kamailio.LogText();
    EXPECT_EQ(std::vector<int>{PresenceEvent::STATE_NO_CALL}, recorder.States());
    EXPECT_NE(SubscribeLine().find("expires=300"), std::string::npos) << SubscribeLine();
    for (const auto& event : recorder.events)
        EXPECT_TRUE(event.second == address);

    caller.SetTimeoutSeconds(30);
    ASSERT_TRUE(caller.Start(CallerScenario(),
                             {"127.0.0.1:" + std::to_string(kamailio.UdpPort()), "-m", "1", "-s", "bob",
                              "-key", "callee", "1003", "-cid_str", kCallerCallIdFormat},
                             rig.base.environment.MakeDirectory("caller")));
    // While the call is up, a repeated subscribe tells the current state at once. The caller
    // keeps the call up until it has been told.
    ASSERT_TRUE(RunEventsUntil(
        [&]
        { return recorder.States().size() >= 3 && recorder.States().back() == PresenceEvent::STATE_IN_CALL; },
        10000))
        << recorder.States().size() << " " << caller.ErrorTrace() << caller.MessageTrace();
    presence->subscribe(address, PresenceManager::DURATION_SUBSCRIPTION);
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.States().size() >= 4; }, 10000));
    ASSERT_TRUE(ReleaseCaller(caller.Port()));
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.States().size() >= 5; }, 10000))
        << recorder.States().size() << " " << caller.ErrorTrace() << caller.MessageTrace();
    EXPECT_EQ(0, caller.Wait(20000)) << caller.ErrorTrace();
    const std::vector<int> expected = {PresenceEvent::STATE_NO_CALL, PresenceEvent::STATE_CALL_SETUP,
                                       PresenceEvent::STATE_IN_CALL, PresenceEvent::STATE_IN_CALL,
                                       PresenceEvent::STATE_NO_CALL};
    EXPECT_EQ(expected, recorder.States());

    // The watch ends: nothing more is reported for it.
    presence->unsubscribe(address);
    const std::size_t reports = recorder.events.size();
    RunEventsUntil([] { return false; }, 1000);
    EXPECT_EQ(reports, recorder.events.size());
}

TEST_F(PresenceManagerTest, DefaultDurationsSubscribeWithExpiresZero)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    presence->subscribe(CLString(L"1003"), PresenceManager::DURATION_SUBSCRIPTION);
    ASSERT_TRUE(RunEventsUntil([&] { return !SubscribeLine().empty(); }, 10000)) << kamailio.LogText();
    EXPECT_NE(SubscribeLine().find("expires=0"), std::string::npos) << SubscribeLine();
}

// A user the registrar does not know: the answer 404 is final for that address.
TEST_F(PresenceManagerTest, AnAddressAnsweredNotFoundIsNeverSubscribedAgain)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    const CLString address(L"9999@sip.test");
    presence->subscribe(address, PresenceManager::DURATION_SUBSCRIPTION);
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.States().empty(); }, 10000)) << kamailio.LogText();
    EXPECT_EQ(std::vector<int>{PresenceEvent::STATE_NOT_FOUND}, recorder.States());
    EXPECT_TRUE(recorder.events.back().second == address);
    const std::size_t subscribes = kamailio.Requests("SUBSCRIBE").size();

    presence->subscribe(address, PresenceManager::DURATION_SUBSCRIPTION);
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.States().size() >= 2; }, 10000));
    EXPECT_EQ(std::vector<int>({PresenceEvent::STATE_NOT_FOUND, PresenceEvent::STATE_NOT_FOUND}),
              recorder.States());
    RunEventsUntil([] { return false; }, 500);
    EXPECT_EQ(subscribes, kamailio.Requests("SUBSCRIBE").size());
}

// With all 32 slots active a further address gets none; once one of them has ended, the new
// address takes its slot.
TEST_F(PresenceManagerTest, AFullTableHandsAnEndedSlotToTheNewAddress)
{
    rig.Set(Properties::CM_PROP_PRESENCE_SUBSCRIPTION_DURATION, "300");
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto address = [](int user)
    { return CLString(QString("%1@sip.test").arg(user).toStdWString().c_str()); };
    // 2000 polls (Expires 0): its subscription ends at once. The others stay active.
    presence->subscribe(address(2000), PresenceManager::DURATION_POLL);
    for (int user = 2001; user < 2032; ++user)
        presence->subscribe(address(user), PresenceManager::DURATION_SUBSCRIPTION);
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.States().size() >= 32; }, 15000))
        << recorder.States().size();
    const auto subscribed = [&](const std::string& user)
    {
        for (const auto& request : kamailio.Requests("SUBSCRIBE"))
            if (request.toUser == user)
                return true;
        return false;
    };
    presence->subscribe(address(2099), PresenceManager::DURATION_SUBSCRIPTION);
    ASSERT_TRUE(RunEventsUntil([&] { return subscribed("2099"); }, 10000));
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.events.back().second == address(2099); }, 10000));
    // Every slot is active now: the next address is not watched.
    presence->subscribe(address(2100), PresenceManager::DURATION_SUBSCRIPTION);
    RunEventsUntil([] { return false; }, 800);
    EXPECT_FALSE(subscribed("2100"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
