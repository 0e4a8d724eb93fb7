// The calls service manager's choice: the demo login gets the demo calls service, "VO-ZU" its
// call-centre variant, and outside a login the stand-in answers.
#include "CallsManager.h"
#include "CallsOperations.h"
#include "KvitCallsService.h"
#include "MockCallsService.h"

#include "LoginTestRig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace LoginTestRig;

namespace
{

class CallsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceManager::SetServiceCreator(
            13, [](ServiceManager& manager) -> Service* { return new CallsManager(&manager); });
    }
    CallsManager& Manager() { return *rig.base.communicator->ServiceAs<CallsManager>(13); }
    CallsOperations& Calls() { return rig.base.communicator->CallsAndQueues(); }

    Rig rig;
};

// The login service names the demo account "kiosk" whatever case the user typed.
TEST_F(CallsManagerTest, TheDemoLoginGetsTheDemoCallsServiceInAnyLetterCase)
{
    ASSERT_TRUE(rig.Run("KV-UK"));
    for (const char* typed : {"kiosk", "KIOSK"})
    {
        ASSERT_EQ(rig.Start(typed, "x"), CLStatusCode()) << typed;
        EXPECT_EQ(Manager().Start(), CLStatusCode()) << typed;
        EXPECT_NE(dynamic_cast<MockCallsService*>(&Calls()), nullptr) << typed;
        EXPECT_TRUE(Calls().MakeCall(CLString(L"bob"), nullptr));
        EXPECT_EQ(Manager().Stop(), CLStatusCode());
        rig.Login().Stop();
    }
}

// "VO-ZU" gets the call-centre variant (its connection from the shipped file here); a stopped
// variant is deleted and the stand-in answers again.
TEST_F(CallsManagerTest, TheCallCentreCompanyGetsTheCallCentreVariant)
{
    ASSERT_TRUE(rig.Run("VO-ZU"));
    rig.Set(Properties::CM_PROP_SIP_FAC_CODECS, "PCMU");
    ASSERT_EQ(Manager().Start(), CLStatusCode());
    EXPECT_NE(dynamic_cast<KvitCallsService*>(&Calls()), nullptr);
    EXPECT_FALSE(Calls().IsQueuesManagementEnabled());
    EXPECT_EQ(Manager().Stop(), CLStatusCode());
    EXPECT_EQ(dynamic_cast<KvitCallsService*>(&Calls()), nullptr);
    CLList<ActiveCallInfo> calls;
    EXPECT_EQ(Calls().GetCalls(calls), 0);
    EXPECT_FALSE(Calls().HangUpCall(CLString(L"x")));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
