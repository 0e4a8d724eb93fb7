#include "SessionManager.h"
#include "CommunicatorStatusCategory.h"
#include "SessionStateEvent.h"

#include "ConfigurationTestRig.h"

#include <gtest/gtest.h>

namespace
{
class SessionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceManager::SetServiceCreator(
            8, [](ServiceManager& manager) -> Service* { return new SessionManager(&manager); });
        ASSERT_EQ(rig.Make(), CLStatusCode());
        session = rig.communicator->Session();
        ASSERT_NE(session, nullptr);
    }

    ConfigurationTestRig::Rig rig;
    SessionManager* session = nullptr;
};

unsigned int Diagnostic(unsigned int status, unsigned int kind)
{
    return (status << 8) | kind;
}
} // namespace

TEST_F(SessionManagerTest, ConvertDiagnosticValue)
{
    const struct
    {
        unsigned int diagnostic;
        bool converted;
        int value;
    } cases[] = {
        {Diagnostic(403, 7), true, zel::ERR_LOGIN},
        {Diagnostic(401, 6), true, zel::ERR_LOGIN},
        {Diagnostic(404, 7), true, zel::ERR_LOGIN},
        {Diagnostic(171100, 6), true, zel::ERR_LOGIN},
        {Diagnostic(408, 7), true, zel::ERR_NO_NETWORK_CONNECTION},
        {Diagnostic(500, 6), true, zel::ERR_SERVICE_UNAVAILABLE},
        {Diagnostic(200, 7), false, 0},
        {Diagnostic(399, 6), false, 0},
        {Diagnostic(408, 4), true, zel::ERR_NO_NETWORK_CONNECTION},
        {Diagnostic(503, 4), true, zel::ERR_SERVICE_UNAVAILABLE},
        {Diagnostic(403, 4), true, zel::ERR_SERVICE_UNAVAILABLE},
        {Diagnostic(2, 4), false, 0},
        {Diagnostic(403, 1), false, 0},
        {Diagnostic(503, 8), false, 0},
        {Diagnostic(0, 1), false, 0},
    };
    for (const auto& c : cases)
    {
        CommunicatorDiagnosticValue value = 12345;
        EXPECT_EQ(session->ConvertDiagnosticValue(c.diagnostic, value), c.converted) << c.diagnostic;
        EXPECT_EQ(value, c.converted ? c.value : 12345) << c.diagnostic;
    }
}

TEST_F(SessionManagerTest, AutoReconnectTimerStaysInItsWindow)
{
    int lowest = 1000;
    int highest = -1000;
    for (int i = 0; i < 2000; ++i)
    {
        const int timer = session->GetAutoReconnectTimer();
        lowest = std::min(lowest, timer);
        highest = std::max(highest, timer);
    }
    EXPECT_GE(lowest, 20);
    EXPECT_LE(highest, 39);
    EXPECT_LT(lowest, highest) << "the timer varies";

    rig.Configuration()->SetPropertyValue(Properties::CM_PROP_AUTO_RECONNECT_TIMER, 60, false);
    rig.Configuration()->SetPropertyValue(Properties::CM_PROP_AUTO_RECONNECT_TIMER_DEVIATION, 1, false);
    for (int i = 0; i < 200; ++i)
    {
        const int timer = session->GetAutoReconnectTimer();
        EXPECT_TRUE(timer == 59 || timer == 60) << timer;
    }
    rig.Configuration()->SetPropertyValue(Properties::CM_PROP_AUTO_RECONNECT_TIMER_DEVIATION, 0, false);
    EXPECT_EQ(session->GetAutoReconnectTimer(), 60);
    rig.Configuration()->SetPropertyValue(Properties::CM_PROP_AUTO_RECONNECT_TIMER_DEVIATION, -5, false);
    EXPECT_EQ(session->GetAutoReconnectTimer(), 60);
}

TEST(SessionStateEventTest, PayloadAndDefaults)
{
    const CommunicatorEvent copy =
        SessionStateEvent(SessionManager::STATE_DISCONNECTED, SessionManager::STATE_REGISTERED,
                          zel::makeCLStatusCode(zel::SC_UNKNOWN));
    EXPECT_EQ(copy.GetType(), SessionStateEvent::EventType);
    EXPECT_EQ(SessionStateEvent::GetState(copy), 1);
    EXPECT_EQ(SessionStateEvent::GetPreviousState(copy), 3);
    EXPECT_EQ(SessionStateEvent::GetStatusCode(copy), zel::makeCLStatusCode(zel::SC_UNKNOWN));

    const CommunicatorEvent bare(SessionStateEvent::EventType);
    EXPECT_EQ(SessionStateEvent::GetState(bare), 0);
    EXPECT_EQ(SessionStateEvent::GetPreviousState(bare), 0);
    EXPECT_EQ(SessionStateEvent::GetStatusCode(bare), zel::makeCLStatusCode(zel::SC_BUG));
    EXPECT_EQ(SessionStateEvent::EventType.GetId()[0], 0xdb);
    EXPECT_EQ(SessionStateEvent::EventType.GetId()[15], 0x0d);
}
