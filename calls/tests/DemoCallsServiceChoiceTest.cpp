// The calls service hands out the demo calls service for the demo login only, named by the SIP
// identity the login service gives it, and drops it at the logout.
#include "CallsManager.h"
#include "DemoLoginRig.h"
#include "MockCallsService.h"

#include "LoginTestRig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace
{

bool IsDemo(Communicator& communicator)
{
    return dynamic_cast<MockCallsService*>(&communicator.CallsAndQueues()) != nullptr;
}

// Typed in capitals, with no server anywhere: three rounds through the real walks, and neither the
// operator's login and settings services nor its outbound proxy hear of them. The update check
// runs for every login, the demo's included, and is all the web server may see.
TEST(DemoCallsServiceChoiceTest, TheDemoLoginRunsWithoutAnyServer)
{
    DemoLoginRig rig;
    ASSERT_TRUE(rig.Run("KV-UK"));
    Communicator& communicator = *rig.communicator;
    EXPECT_FALSE(IsDemo(communicator));
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(rig.LogIn("KIOSK", "x"));
        ASSERT_TRUE(IsDemo(communicator));
        CallsOperations& calls = communicator.CallsAndQueues();
        ASSERT_TRUE(calls.MakeCall(CLString(QStringLiteral("+44207000%1").arg(round)), nullptr));
        CLList<ActiveCallInfo> live;
        ASSERT_EQ(calls.GetCalls(live), 1);
        ASSERT_TRUE(calls.HangUpCall(live.Get(0)->GetId()));
        ASSERT_TRUE(communicator.Operators()->SetCurrentOperator(OperatorManager::OPERATOR_ZO_RU));
        calls.ResetCalls();
        CLList<IncomingCallInfo> ringing;
        EXPECT_EQ(calls.GetCalls(ringing), 1);
        ASSERT_TRUE(communicator.Operators()->SetCurrentOperator(OperatorManager::OPERATOR_KV_UK));
        EXPECT_TRUE(calls.EnableQueuesManagement(CLString(L"kiosk"), CLString(L"x")));
        RunEventsFor(50);
        ASSERT_TRUE(rig.LogOut());
        EXPECT_FALSE(IsDemo(communicator));
    }
    // Each round's call is in the history the next login loads.
    ASSERT_TRUE(rig.LogIn("KIOSK", "x"));
    EXPECT_EQ(rig.Rows(L"SELECT from_number FROM History WHERE duration = 7 ORDER BY id", {L"from_number"}),
              (std::vector<std::vector<QString>>{{"+442070000"}, {"+442070001"}, {"+442070002"}}));
    ASSERT_TRUE(rig.LogOut());
    RunEventsFor(200);
    EXPECT_EQ(rig.ProxyDatagrams(), 0);
    for (const HttpsServer::Request& request : rig.web.Requests())
        EXPECT_EQ(request.target, "/KV-UK/update/CheckUpdate");
}

// Only the exact demo identity selects the demo: a provisioned identity that differs from it in
// letter case gets the ordinary calls service.
TEST(DemoCallsServiceChoiceTest, OnlyTheExactDemoIdentitySelectsTheDemo)
{
    LoginTestRig::Rig rig;
    ServiceManager::SetServiceCreator(
        13, [](ServiceManager& manager) -> Service* { return new CallsManager(&manager); });
    ASSERT_TRUE(rig.Run("KV-UK"));
    HttpsServer::Response response;
    response.body =
        LoginTestRig::SoapAnswer("<StatusCode>0</StatusCode><StatusMessage>OK</StatusMessage><Results>"
                                 "<LoginPCClientTO><SIPIdentity>Kiosk</SIPIdentity></LoginPCClientTO>"
                                 "</Results>");
    rig.server.SetResponse("POST", "/KV-UK/LoginService", response);
    Communicator& communicator = *rig.base.communicator;
    CallsManager* manager = communicator.ServiceAs<CallsManager>(13);
    ASSERT_NE(manager, nullptr);

    ASSERT_EQ(rig.Start("alice", "pw"), CLStatusCode());
    ASSERT_EQ(LoginTestRig::Str(rig.Login().GetSipIdentity()), "Kiosk");
    // The ordinary calls service is chosen; without a SIP layer in this rig its start fails.
    EXPECT_NE(manager->Start(), CLStatusCode());
    EXPECT_FALSE(IsDemo(communicator));
    EXPECT_EQ(manager->Stop(), CLStatusCode());
    rig.Login().Stop();

    for (const char* typed : {"Kiosk", "kiosk"})
    {
        ASSERT_EQ(rig.Start(typed, "pw"), CLStatusCode()) << typed;
        EXPECT_EQ(manager->Start(), CLStatusCode());
        EXPECT_TRUE(IsDemo(communicator)) << typed;
        EXPECT_EQ(manager->Stop(), CLStatusCode());
        EXPECT_FALSE(IsDemo(communicator));
        rig.Login().Stop();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
