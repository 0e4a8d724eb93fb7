#include "PropertyDefaults.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using ValueMap = CLGenericHashMap<CLInteger, CLString>;

std::string Value(const ValueMap& values, Properties::Property id)
{
    const CLString* value = values.Get(CLInteger(id));
    return value != nullptr ? value->ToQString().toStdString() : std::string("<none>");
}
} // namespace

TEST(PropertyDefaultsTest, EachScopePutsOnlyItsNonEmptyDefaults)
{
    struct Case
    {
        Properties::Scope scope;
        int count;
    };
    for (const Case& c : {Case{Properties::SCOPE_APPLICATION, 26}, Case{Properties::SCOPE_OPERATOR, 76},
                          Case{Properties::SCOPE_USER, 48}})
    {
        ValueMap values;
        PropertyDefaults::Load(c.scope, values);
        EXPECT_EQ(values.Count(), c.count) << c.scope;
        for (const CLInteger* id : values.GetKeys())
        {
            EXPECT_FALSE(values.Get(*id)->IsEmpty());
            EXPECT_TRUE(c.scope != Properties::SCOPE_USER ||
                        Properties::IsUserProperty(Properties::Property(id->Value())));
        }
    }
}

TEST(PropertyDefaultsTest, KnownDefaults)
{
    ValueMap values;
    for (Properties::Scope scope :
         {Properties::SCOPE_APPLICATION, Properties::SCOPE_OPERATOR, Properties::SCOPE_USER})
        PropertyDefaults::Load(scope, values);
    struct Case
    {
        Properties::Property id;
        const char* value;
    };
    const Case cases[] = {
        {Properties::CM_PROP_CONFIG_FILE, "operators.cfg"},
        {Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT, "10000"},
        {Properties::CM_PROP_MAC_ADDRESS, "000000000000"},
        {Properties::CM_PROP_NETWORK_PROXY_TYPE_UI, "-1"},
        {Properties::CM_PROP_SIP_CONFIG_PORT, "5060"},
        {Properties::CM_PROP_SIP_MUHG_TRIGGER_REGEX, "^(.*$)"},
        {Properties::CM_PROP_SIP_MUHG_TRIGGER_VALUE, "\\1"},
        {Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH, "^(.*)$"},
        {Properties::CM_PROP_SMS_SUBMIT_SM_SERVICE_TYPE, "${USERNAME}"},
        {Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY, "no"},
        {Properties::CM_PROP_LOG_LEVEL, "31"},
        {Properties::CM_PROP_LOG_MAXSIZE, "50"},
        {Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME, "75"},
        {Properties::CM_PROP_MUHG_VOICEMAIL_SETTINGS_AUDIO_CUSTOM_NOTIFICATION, "sounds/pop.wav"},
        {Properties::CM_PROP_SIP_CONFIG_DOMAIN, "<none>"},
        {Properties::CM_PROP_INSTALATION_UUID, "<none>"},
        {Properties::CM_PROP_LOG_PATH, "<none>"},
        {Properties::CM_PROP_USER_DISPLAY_NAME, "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(values, c.id), c.value) << c.id;
    EXPECT_EQ(Value(values, Properties::CM_PROP_CRASH_REPORT_EMAIL_RCPT_ADDR),
              Value(values, Properties::CM_PROP_DIAGNOSTICS_REPORT_EMAIL_RCPT_ADDR));
    EXPECT_NE(Value(values, Properties::CM_PROP_CALL_SETTINGS_CALL_REPORT_ADDRESS).find('@'),
              std::string::npos);
}

TEST(PropertyDefaultsTest, LoadingReplacesOnlyItsOwnScope)
{
    ValueMap values;
    values.Put(CLInteger(Properties::CM_PROP_SIP_CONFIG_PORT), new CLString(L"5070"));
    values.Put(CLInteger(Properties::CM_PROP_SIP_CONFIG_DOMAIN), new CLString(L"example.net"));
    values.Put(CLInteger(Properties::CM_PROP_CONFIG_FILE), new CLString(L"other.cfg"));
    PropertyDefaults::Load(Properties::SCOPE_OPERATOR, values);
    EXPECT_EQ(Value(values, Properties::CM_PROP_SIP_CONFIG_PORT), "5060");
    EXPECT_EQ(Value(values, Properties::CM_PROP_SIP_CONFIG_DOMAIN), "example.net");
    EXPECT_EQ(Value(values, Properties::CM_PROP_CONFIG_FILE), "other.cfg");
}
