// The presence service's durations and address rewriting from the operator's properties.
#include "PresenceManager.h"

#include "ConfigurationTestRig.h"

#include <gtest/gtest.h>

#include <QString>

namespace
{

class PresenceNormalizationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceManager::SetServiceCreator(
            16, [](ServiceManager& manager) -> Service* { return new PresenceManager(&manager); });
        ASSERT_EQ(rig.Make(), CLStatusCode());
        presence = rig.communicator->Presence();
        ASSERT_NE(presence, nullptr);
    }
    void TearDown() override
    {
        if (presence != nullptr)
            presence->Stop();
    }

    QString Normalized(const wchar_t* address)
    {
        CLString text(address);
        presence->normalizeURI(text);
        return text.ToQString();
    }

    ConfigurationTestRig::Rig rig;
    PresenceManager* presence = nullptr;
};

TEST_F(PresenceNormalizationTest, DefaultsRemoveBlanksOnly)
{
    ASSERT_EQ(presence->Start(), CLStatusCode());
    EXPECT_EQ(Normalized(L" 10 03@sip.test\t"), QStringLiteral("1003@sip.test"));
    EXPECT_EQ(Normalized(L"sip:1003"), QStringLiteral("sip:1003"));
}

TEST_F(PresenceNormalizationTest, TheOperatorsExpressionRewritesTheAddress)
{
    rig.Configuration()->SetPropertyValue(Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH,
                                          CLString(L"^\\+49(\\d+)$"), false);
    rig.Configuration()->SetPropertyValue(Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_RESULT,
                                          CLString(L"0\\1@sip.test"), false);
    ASSERT_EQ(presence->Start(), CLStatusCode());
    EXPECT_EQ(Normalized(L"+49 30 1234"), QStringLiteral("0301234@sip.test"));
    EXPECT_EQ(Normalized(L"1003"), QStringLiteral("1003"));
}

TEST_F(PresenceNormalizationTest, AnInvalidExpressionLeavesTheAddressAlone)
{
    rig.Configuration()->SetPropertyValue(Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH,
                                          CLString(L"(["), false);
    rig.Configuration()->SetPropertyValue(Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_RESULT,
                                          CLString(L"x"), false);
    ASSERT_EQ(presence->Start(), CLStatusCode());
    EXPECT_EQ(Normalized(L" 10 03 "), QStringLiteral(" 10 03 "));
}

TEST_F(PresenceNormalizationTest, AResultWithoutMatchFallsBackToTheDefaults)
{
    rig.Configuration()->SetPropertyValue(Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH,
                                          CLString(L"^1"), false);
    rig.Configuration()->SetPropertyValue(Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_RESULT,
                                          CLString(L""), false);
    ASSERT_EQ(presence->Start(), CLStatusCode());
    EXPECT_EQ(Normalized(L"1 003"), QStringLiteral("1003"));
}

} // namespace
