#include "AutoUpdateAvailableEvent.h"
#include "AutoUpdateManager.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "CommunicatorStatusCategory.h"
#include "EventDispatcher.h"
#include "HttpsServer.h"
#include "OperatorFile.h"
#include "QtCommunicatorEventListener.h"
#include "QtEventLoop.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "ServiceResultEvent.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The whole login walk of the demo account with every service, the lab operator file and the
// update check answered by the HTTPS test server with an offer.
namespace
{
class Recorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        if (event.GetType() == CommunicatorStateChangedEvent::EventType)
            states.push_back(CommunicatorStateChangedEvent::GetState(event));
        else if (event.GetType() == AutoUpdateAvailableEvent::EventType)
            offers.push_back(AutoUpdateAvailableEvent::GetVersion(event).ToQString().toStdString());
        else if (ServiceResultEvent::GetServiceID(event).Value() == 5 &&
                 ServiceResultEvent::isAsyncResult(event))
            updateResults.push_back(ServiceResultEvent::GetServiceResult(event));
    }
    std::vector<int> states;
    std::vector<std::string> offers;
    std::vector<CLStatusCode> updateResults;
};

class UpdateOfferWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceRegistry::InstallServices();
        ASSERT_TRUE(server.Start(environment.MakeDirectory("server")));
        HttpsServer::Response offer;
        offer.body =
            "<CheckUpdateResponse><Update><Available>true</Available><Mandatory>true</Mandatory>"
            "<URL>https://127.0.0.1/App.dmg</URL><Version>2.0.4</Version></Update></CheckUpdateResponse>";
        ASSERT_TRUE(server.SetResponse("POST", "/KV-UK/update/CheckUpdate", offer));
        OperatorFile::LabValues values;
        values.httpsPort = server.Port();
        values.caCertPath = server.CaCertPath();
        lab = OperatorFile::Lab(environment.MakeDirectory("lab"), values);
        ASSERT_TRUE(lab);
        texts = {"brevon", "-opCo", "KV-UK", "-config", lab->Path()};
        for (std::string& text : texts)
            pointers.push_back(text.data());
        argc = static_cast<int>(pointers.size());
        communicator = std::make_unique<Communicator>(argc, pointers.data(), CLString(L"Korvane Brevon"),
                                                      CLString(L"2.0.3"));
        ASSERT_EQ(communicator->Initialize(), CLStatusCode());
        bridge = std::make_unique<QtCommunicatorEventListener>(communicator->Events());
        communicator->Events().SetMainListener(bridge.get());
        for (const CommunicatorEventType* type :
             {&CommunicatorStateChangedEvent::EventType, &AutoUpdateAvailableEvent::EventType,
              &ServiceResultEvent::EventType})
            communicator->Events().ConnectEvent(&recorder, *type);
    }
    // Starts the walk and runs it until the offer arrives.
    void LogIn(const wchar_t* user)
    {
        ASSERT_TRUE(communicator->StartRegistration(CLString(user), CLString(L"secret")));
        ASSERT_TRUE(RunEventsUntil([&] { return !recorder.offers.empty(); }));
        EXPECT_EQ(recorder.offers, std::vector<std::string>{"2.0.4"});
        EXPECT_EQ(communicator->GetStatus().state, Communicator::COMMUNICATOR_STARTING);
    }
    void TearDown() override
    {
        if (communicator)
        {
            if (communicator->GetStatus().state != Communicator::COMMUNICATOR_STOPPED)
            {
                communicator->StopRegistration();
                RunEventsUntil(
                    [&] { return communicator->GetStatus().state == Communicator::COMMUNICATOR_STOPPED; });
            }
            for (const CommunicatorEventType* type :
                 {&CommunicatorStateChangedEvent::EventType, &AutoUpdateAvailableEvent::EventType,
                  &ServiceResultEvent::EventType})
                communicator->Events().DisconnectEvent(&recorder, *type);
            communicator->Events().SetMainListener(nullptr);
        }
        communicator.reset();
        bridge.reset();
        ServiceManager::ClearServiceCreators();
    }

    TempEnvironment environment;
    HttpsServer server;
    std::optional<OperatorFile> lab;
    std::vector<std::string> texts;
    std::vector<char*> pointers;
    int argc = 0;
    std::unique_ptr<Communicator> communicator;
    std::unique_ptr<QtCommunicatorEventListener> bridge;
    Recorder recorder;
};

TEST_F(UpdateOfferWalkTest, AnIgnoredOfferLetsTheLoginFinish)
{
    LogIn(L"kiosk");
    RunEventsFor(300);
    EXPECT_EQ(communicator->GetStatus().state, Communicator::COMMUNICATOR_STARTING) << "the walk waits";
    EXPECT_TRUE(communicator->AutoUpdate()->IgnoreUpdate());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return communicator->GetStatus().state == Communicator::COMMUNICATOR_STARTED; }));
    EXPECT_EQ(recorder.updateResults,
              std::vector<CLStatusCode>{zel::makeCLStatusCode(zel::WARN_UPDATE_AVAILABLE)});
}

TEST_F(UpdateOfferWalkTest, ACancelledOfferEndsTheLoginWithUpdateRequired)
{
    LogIn(L"kiosk");
    EXPECT_TRUE(communicator->AutoUpdate()->CancelUpdate());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return communicator->GetStatus().state == Communicator::COMMUNICATOR_STOPPED; }));
    EXPECT_EQ(communicator->getLastStatus(), zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED));
    EXPECT_FALSE(communicator->AutoUpdate()->IgnoreUpdate());
}

TEST_F(UpdateOfferWalkTest, ALogoutDuringTheOfferEndsItOnce)
{
    LogIn(L"kiosk");
    ASSERT_TRUE(communicator->StopRegistration());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return communicator->GetStatus().state == Communicator::COMMUNICATOR_STOPPED; }));
    EXPECT_FALSE(communicator->AutoUpdate()->IgnoreUpdate());
    EXPECT_FALSE(communicator->AutoUpdate()->CancelUpdate());
    RunEventsFor(200);
    EXPECT_EQ(recorder.updateResults.size(), 1u);
}
TEST_F(UpdateOfferWalkTest, ATypedLoginIsCheckedUnderItsInternationalNumberBeforeTheLoginService)
{
    LogIn(L"sip:07700900123@x");
    std::string username;
    for (const HttpsServer::Request& request : server.Requests())
    {
        if (request.target == "/KV-UK/update/CheckUpdate")
            username = request.body;
        EXPECT_NE(request.target.rfind("/KV-UK/LoginService", 0), 0u) << "the login service starts later";
    }
    EXPECT_NE(username.find("<username>+447700900123</username>"), std::string::npos) << username;
    EXPECT_TRUE(communicator->AutoUpdate()->CancelUpdate());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return communicator->GetStatus().state == Communicator::COMMUNICATOR_STOPPED; }));
    EXPECT_EQ(communicator->getLastStatus(), zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
