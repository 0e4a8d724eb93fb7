// The call-centre calls service ("VO-ZU") on the whole login walk, registered through kamailio:
// required remote settings that name an unusable call-centre connection end the walk at the calls
// service with ERR_INVALID_OCP_CONFIG and undo the registration; with the shipped connection the
// walk ends logged in, and parking a call and starting a conference dial their feature codes over
// SIP through the registrar.
#include "CallsManager.h"
#include "CallsStatusCategory.h"
#include "CommunicatorStateChangedEvent.h"
#include "KamailioServer.h"
#include "KvitCallsService.h"
#include "SessionManager.h"
#include "StackSettings.h"

#include "LoginTestRig.h"
#include "ServiceTestSteps.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <string>
#include <vector>

using namespace LoginTestRig;

namespace
{

class StateRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        states.push_back(CommunicatorStateChangedEvent::GetState(event));
    }
    std::vector<int> states;
};

class KvitCallsWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sipua::StackSettings settings;
        settings.timerT1Ms = 100;
        sipua::SetStackSettings(settings);
        ServiceTestSteps::CreateCallsServices();
        ServiceManager::SetServiceCreator(
            8, [](ServiceManager& manager) -> Service* { return new SessionManager(&manager); });
        ASSERT_TRUE(rig.Run("VO-ZU"));
        Core().Events().ConnectEvent(&recorder, CommunicatorStateChangedEvent::EventType);
        KamailioServer::Options options;
        options.users = {{"alice", "sip-pw"}};
        ASSERT_TRUE(kamailio.Start(options, rig.base.environment.MakeDirectory("kamailio")))
            << kamailio.LogText();
        rig.Set(Properties::CM_PROP_SIP_CONFIG_REALM, "sip.test");
        rig.Configuration().RemoveProperty(Properties::CM_PROP_SIP_CONFIG_DOMAIN, false);
        rig.Set(Properties::CM_PROP_SIP_CONFIG_ROUTE, "127.0.0.1");
        rig.Set(Properties::CM_PROP_SIP_CONFIG_PORT, std::to_string(kamailio.UdpPort()));
        rig.Set(Properties::CM_PROP_SIP_FAC_CODECS, "PCMU");
        Serve("POST", "/VO-ZU/update/CheckUpdate", 200,
              "<CheckUpdateResponse><Update><Available>false</Available></Update></CheckUpdateResponse>");
    }

    void TearDown() override
    {
        if (Core().GetStatus().state == Communicator::COMMUNICATOR_STARTED && Core().StopRegistration())
            RunEventsUntil([&] { return Core().GetStatus().state == Communicator::COMMUNICATOR_STOPPED; },
                           40000);
        Core().Events().DisconnectEvent(&recorder, CommunicatorStateChangedEvent::EventType);
        sipua::SetStackSettings(sipua::StackSettings{});
    }

    void Serve(const std::string& method, const std::string& path, int status, const std::string& body)
    {
        HttpsServer::Response response;
        response.status = status;
        response.body = body;
        rig.server.SetResponse(method, path, response);
    }

    // The whole login walk as alice; the state it ends in, started or stopped.
    int LogIn()
    {
        if (!Core().StartRegistration(L"alice@sip.test", L"sip-pw"))
            return -1;
        RunEventsUntil(
            [&]
            {
                const int state = Core().GetStatus().state;
                return state == Communicator::COMMUNICATOR_STARTED ||
                       state == Communicator::COMMUNICATOR_STOPPED;
            },
            60000);
        return Core().GetStatus().state;
    }

    // The REGISTERs kamailio saw, as their Expires values.
    std::vector<int> Registrations() const
    {
        std::vector<int> expires;
        for (const KamailioServer::Request& request : kamailio.Requests("REGISTER"))
            expires.push_back(request.expires >= 0 ? request.expires : request.contactExpires);
        return expires;
    }

    bool WaitInvite(const std::string& toUser)
    {
        return RunEventsUntil(
            [&]
            {
                const auto invites = kamailio.Requests("INVITE");
                return std::any_of(invites.begin(), invites.end(),
                                   [&](const KamailioServer::Request& invite)
                                   { return invite.toUser == toUser; });
            },
            10000);
    }

    Communicator& Core() { return *rig.base.communicator; }

    Rig rig;
    KamailioServer kamailio;
    StateRecorder recorder;
};

TEST_F(KvitCallsWalkTest, AnUnusableRequiredConnectionEndsTheWalkAtTheCallsService)
{
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_REQUIRED, "true");
    // The remote settings arrive (and are cached); their call-centre port cannot be.
    Serve("GET", "/VO-ZU/settings/brevon-vo-zu.xml", 200,
          "<settings><ocp-connection host=\"127.0.0.1\" port=\"70000\"/></settings>");

    EXPECT_EQ(LogIn(), Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(Core().GetStatus().failure >> 32, 13u);
    EXPECT_EQ(Core().getLastStatus(),
              zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_INVALID_OCP_CONFIG));
    // Announced: starting, then stopped; never started.
    EXPECT_EQ(recorder.states,
              (std::vector<int>{Communicator::COMMUNICATOR_STARTING, Communicator::COMMUNICATOR_STOPPED}));
    // The registration made earlier in the walk is taken back, and no call-centre variant stays.
    EXPECT_TRUE(RunEventsUntil(
        [&]
        {
            const std::vector<int> expires = Registrations();
            return expires.size() >= 2 && expires.back() == 0;
        },
        20000))
        << kamailio.LogText();
    EXPECT_GT(Registrations().front(), 0);
    EXPECT_EQ(dynamic_cast<KvitCallsService*>(&Core().CallsAndQueues()), nullptr);
}

TEST_F(KvitCallsWalkTest, ParkAndConferenceDialTheirCodesThroughTheRegistrar)
{
    Serve("GET", "/VO-ZU/settings/brevon-vo-zu.xml", 200,
          "<settings><calls><facs><queue-park>*68%1</queue-park><conference>*77</conference></facs>"
          "</calls></settings>");
    ASSERT_EQ(LogIn(), Communicator::COMMUNICATOR_STARTED)
        << Core().getLastStatus().getDescription().toStdString();
    auto* service = dynamic_cast<KvitCallsService*>(&Core().CallsAndQueues());
    ASSERT_NE(service, nullptr);
    CallsOperations& calls = *service;

    // A call-centre call is parked under its own id.
    EXPECT_TRUE(calls.ParkCall(CLString(L"q42"), true));
    EXPECT_TRUE(WaitInvite("*68q42")) << kamailio.LogText();
    EXPECT_TRUE(calls.StartConference());
    EXPECT_TRUE(WaitInvite("*77")) << kamailio.LogText();
    const auto invites = kamailio.Requests("INVITE");
    for (const KamailioServer::Request& invite : invites)
        EXPECT_EQ(invite.fromUser, "alice");

    ASSERT_TRUE(Core().StopRegistration());
    EXPECT_TRUE(RunEventsUntil([&] { return Core().GetStatus().state == Communicator::COMMUNICATOR_STOPPED; },
                               40000));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
