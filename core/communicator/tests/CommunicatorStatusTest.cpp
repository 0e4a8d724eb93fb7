#include "CommunicatorStateChangedEvent.h"
#include "CommunicatorStatusCategory.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(CommunicatorStatusTest, CategoryTextsAndErrorRule)
{
    TempEnvironment environment;
    struct Case
    {
        int code;
        const char* text;
        bool nonError;
    } cases[] = {
        {-13, "LDAP server error (ERR_LDAP_SERVER_FAILED)", false},
        {-5, "Wrong credentials (ERR_LOGIN_FAILED_CREDENTIALS)", false},
        {-1, "Unknown error (ERR_UNKNOWN)", false},
        {-14, "Unknown error (-14)", false},
        {5, "Update is available (WARN_UPDATE_AVAILABLE)", true},
        {6, "Unknown error (6)", true},
    };
    for (const Case& c : cases)
    {
        const CLStatusCode status = zel::makeCLStatusCode(static_cast<zel::CommunicatorStatusCode_e>(c.code));
        EXPECT_EQ(status.getDescription().toStdString(), c.text) << c.code;
        EXPECT_EQ(status.isNonError(), c.nonError) << c.code;
        EXPECT_STREQ(status.category().name(), "CommunicatorLib");
    }
    EXPECT_EQ(zel::makeCLStatusCode(zel::COMMUNICATOR_OK), CLStatusCode());
    EXPECT_EQ(std::string(communicatorCLStatusCategory().errorDescription(0, nullptr)), "Success");
}

TEST(CommunicatorStatusTest, StateEventPayloadAndDefaults)
{
    TempEnvironment environment;
    const CommunicatorStateChangedEvent event(2, -5);
    EXPECT_EQ(event.GetState(), 2);
    EXPECT_EQ(event.GetDiagnosticValue(), -5);
    const CommunicatorEvent empty(CommunicatorStateChangedEvent::EventType);
    EXPECT_EQ(CommunicatorStateChangedEvent::GetState(empty), 7);
    EXPECT_EQ(CommunicatorStateChangedEvent::GetDiagnosticValue(empty), -1);
}

} // namespace
