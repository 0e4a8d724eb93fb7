/*
 * Exercises property values from end to end: built-in defaults, stored settings, the operating
 * company's map, typed reads, change events and the reset at logout. Each test starts with its own
 * Rig, made in SetUp. Calling Make again plays the next program run over the data already stored,
 * while LogIn and LogOut load and drop the user scope. The recorder collects events over a whole
 * test, so the order of calls matters and some tests clear it before the step they look at.
 */
#include "ConfigurationTestRig.h"

#include "CLHashMap.h"

#include <QProcess>
#include <QStringList>

using namespace ConfigurationTestRig;

namespace
{
class ConfigurationManagerTest : public ::testing::Test
{
protected:
    // A failed Make is fatal here, so the test body does not run with a manager that was never set
    // up.
    void SetUp() override { ASSERT_EQ(rig.Make(), CLStatusCode()); }

    // Asks the rig on each call instead of keeping a reference, because some tests call Make again
    // halfway through.
    ConfigurationManager& Manager() { return *rig.Configuration(); }
    // The false keeps the value in memory only: nothing is written to the settings, so the value
    // lasts until its scope is loaded again.
    void Set(Properties::Property id, const wchar_t* value)
    {
        Manager().SetPropertyValue(id, CLString(value), false);
    }

    Rig rig;
};

// A default-constructed status code is the success value, which is also what Make returns when it
// works.
const CLStatusCode OK;
const CLStatusCode NOT_FOUND = zel::makeCLStatusCode(zel::SC_NOT_FOUND);
const CLStatusCode INVALID = zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
} // namespace

TEST_F(ConfigurationManagerTest, DefaultLayersAfterSetupAndLogin)
{
    // Starts as a failure code, so finding OK afterwards proves that getInt wrote the status.
    CLStatusCode status = INVALID;
    EXPECT_EQ(Manager().getInt(Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT, 0, &status), 10000);
    EXPECT_EQ(status, OK);
    CLString text;
    // A property without a default has no entry at all, and the read says so instead of handing
    // back an empty text.
    EXPECT_EQ(Manager().GetPropertyValue(Properties::CM_PROP_CURRENT_OPERATOR, text),
              ConfigurationManager::RESULT_NO_VALUE);
    // A null and an empty QString compare equal in Qt, so only the status tells a missing value
    // from an empty one.
    EXPECT_EQ(Manager().getString(Properties::CM_PROP_INSTALATION_UUID, &status), QString());
    EXPECT_EQ(status, NOT_FOUND);
    EXPECT_EQ(rig.Value(Properties::CM_PROP_CONFIG_FILE), "operators.cfg");
    // Operator-scope defaults are already there before any operating company is chosen. The domain
    // has no default and the volume belongs to the user scope, so both are still absent.
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_PORT), "5060");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_LOG_MAXSIZE), "50");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_DOMAIN), "<none>");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), "<none>");

    rig.LogIn();
    EXPECT_EQ(rig.Value(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), "75");
    rig.LogOut();
    EXPECT_EQ(rig.Value(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), "<none>");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_CONFIG_FILE), "operators.cfg");
    // Loading and unloading whole scopes announces nothing; events come from changes to single
    // properties.
    EXPECT_TRUE(rig.recorder.events.empty());
}

TEST_F(ConfigurationManagerTest, IntegerReadsValidateAndConvertAlike)
{
    struct Case
    {
        const wchar_t* text;
        bool valid;
        int value;
    };
    // A leading space or sign is accepted; an inner space, a hexadecimal prefix, a fraction and an
    // empty text are not. 99999999999 is beyond the 32-bit limit of 2147483647 and is refused, not
    // cut down.
    const Case cases[] = {
        {L"12", true, 12},   {L" 42", true, 42}, {L"+42", true, 42},         {L"-7", true, -7},
        {L"abc", false, 0},  {L"4 2", false, 0}, {L"99999999999", false, 0}, {L"", false, 0},
        {L"0x10", false, 0}, {L"1.5", false, 0},
    };
    for (const Case& c : cases)
    {
        const std::string label = CLString(c.text).ToQString().toStdString();
        Set(Properties::CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, c.text);
        // No case converts to -99, so finding it afterwards shows that a failed read leaves the
        // caller's variable untouched.
        int value = -99;
        EXPECT_EQ(Manager().GetPropertyValue(Properties::CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, value),
                  c.valid ? ConfigurationManager::RESULT_OK : ConfigurationManager::RESULT_INVALID_VALUE)
            << label;
        EXPECT_EQ(value, c.valid ? c.value : -99) << label;
        CLStatusCode status;
        // Unlike GetPropertyValue, getInt returns the fallback on failure: "abc" gives -1 with
        // INVALID, "12" gives 12 with OK.
        EXPECT_EQ(Manager().getInt(Properties::CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, -1, &status),
                  c.valid ? c.value : -1)
            << label;
        EXPECT_EQ(status, c.valid ? OK : INVALID) << label;
        // The status pointer is optional; a null one must not change the returned value.
        EXPECT_EQ(Manager().getInt(Properties::CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, -1, nullptr),
                  c.valid ? c.value : -1)
            << label;
    }
    CLStatusCode status;
    // A property without a value reports NOT_FOUND, where a text that is not a number reports
    // INVALID. The fallback is returned in both cases.
    EXPECT_EQ(Manager().getInt(Properties::CM_PROP_INSTALATION_UUID, 5, &status), 5);
    EXPECT_EQ(status, NOT_FOUND);
}

TEST_F(ConfigurationManagerTest, BooleanAndTextReads)
{
    struct Case
    {
        const wchar_t* text;
        ConfigurationManager::Result result;
        bool value;
    };
    // Letter case does not matter, but only the words true and false count: "1" and "yes" are
    // invalid, not true.
    const Case cases[] = {
        {L"TRUE", ConfigurationManager::RESULT_OK, true},
        {L"False", ConfigurationManager::RESULT_OK, false},
        {L"1", ConfigurationManager::RESULT_INVALID_VALUE, false},
        {L"yes", ConfigurationManager::RESULT_INVALID_VALUE, false},
    };
    for (const Case& c : cases)
    {
        Set(Properties::CM_PROP_NAB_DISCARD_FAVS, c.text);
        // Starting from true makes both outcomes visible: "False" must overwrite it, and "yes"
        // must leave it as it was.
        bool value = true;
        EXPECT_EQ(Manager().GetPropertyValue(Properties::CM_PROP_NAB_DISCARD_FAVS, value), c.result);
        EXPECT_EQ(value, c.result == ConfigurationManager::RESULT_OK ? c.value : true);
        CLStatusCode status;
        EXPECT_EQ(Manager().getBool(Properties::CM_PROP_NAB_DISCARD_FAVS, true, &status),
                  c.result == ConfigurationManager::RESULT_OK ? c.value : true);
        EXPECT_EQ(status, c.result == ConfigurationManager::RESULT_OK ? OK : INVALID);
    }
    Set(Properties::CM_PROP_CURRENT_LANGUAGE, L"fr\u00e9");
    CLStatusCode status;
    // The wide-character text must arrive as the same letter that the two UTF-8 bytes c3 a9 decode
    // to, and the fallback "en" must not be used.
    EXPECT_EQ(Manager().getString(Properties::CM_PROP_CURRENT_LANGUAGE, QStringLiteral("en"), &status),
              QString::fromUtf8("fr\xc3\xa9"));
    EXPECT_EQ(Manager().getString(Properties::CM_PROP_INSTALATION_UUID, QStringLiteral("en"), &status),
              QStringLiteral("en"));
    EXPECT_EQ(status, NOT_FOUND);
}

TEST_F(ConfigurationManagerTest, ChangesAreAnnounced)
{
    // Setting the value a property already holds is no change and is not announced.
    Manager().SetPropertyValue(Properties::CM_PROP_CONFIG_FILE, CLString(L"operators.cfg"), false);
    EXPECT_TRUE(rig.recorder.events.empty());
    // Going from no value to an empty text does count as a change. Its event has hadOldValue
    // false, which tells it apart from a change of an empty text.
    Manager().SetPropertyValue(Properties::CM_PROP_INSTALATION_UUID, CLString(), false);
    Manager().SetPropertyValue(Properties::CM_PROP_CURRENT_FONTSIZE, 3, false);
    Manager().SetPropertyValue(Properties::CM_PROP_LOGIN_WINDOWS_STARTUP, true, false);
    Manager().RemoveProperty(Properties::CM_PROP_CURRENT_LANGUAGE, false);
    Manager().RemoveProperty(Properties::CM_PROP_CURRENT_FONTSIZE, false);
    // Six calls were made, but the first one changed nothing, so five events are expected, in call
    // order.
    const auto& events = rig.recorder.events;
    ASSERT_EQ(events.size(), 5u);
    struct Expected
    {
        int kind;
        int id;
        bool hasRecord;
        bool hadOldValue;
        const char* oldValue;
        const char* newValue;
    };
    // Old and new values are compared as text, so 3 appears as "3" and true as "true". A removal
    // carries no record: the last row shows no old value although the property held 3 just before.
    const Expected expected[] = {
        {ConfigurationManagerEvent::PROPERTY_UPDATED, 2, true, false, "", ""},
        {ConfigurationManagerEvent::PROPERTY_UPDATED, 5, true, true, "0", "3"},
        {ConfigurationManagerEvent::PROPERTY_UPDATED, 8, true, true, "false", "true"},
        {ConfigurationManagerEvent::PROPERTY_REMOVED, 4, false, false, "", ""},
        {ConfigurationManagerEvent::PROPERTY_REMOVED, 5, false, false, "", ""},
    };
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].id, expected[i].id) << i;
        EXPECT_EQ(events[i].hasRecord, expected[i].hasRecord) << i;
        EXPECT_EQ(events[i].hadOldValue, expected[i].hadOldValue) << i;
        EXPECT_EQ(events[i].oldValue, expected[i].oldValue) << i;
        EXPECT_EQ(events[i].newValue, expected[i].newValue) << i;
    }
    EXPECT_EQ(rig.Value(Properties::CM_PROP_LOGIN_WINDOWS_STARTUP), "true");
}

TEST_F(ConfigurationManagerTest, StoredSettingsOverrideDefaultsInTheNextRun)
{
    // The last argument, true, also writes the value to the settings, which is what lets it
    // outlive this run.
    EXPECT_EQ(Manager().SetPropertyValue(Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT, 250, true),
              ConfigurationManager::RESULT_OK);
    EXPECT_EQ(Manager().SetPropertyValue(Properties::CM_PROP_INSTALATION_UUID, CLString(L"7f0c"), true),
              ConfigurationManager::RESULT_OK);
    // User-scope values can be stored only while a user is logged in, because the user database is
    // closed otherwise.
    rig.LogIn();
    EXPECT_EQ(Manager().SetPropertyValue(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME, 30, true),
              ConfigurationManager::RESULT_OK);
    rig.LogOut();

    // Starts the next run. Stored values are laid over the defaults, so the limit reads 250 and
    // not 10000.
    ASSERT_EQ(rig.Make(), CLStatusCode());
    EXPECT_EQ(rig.Value(Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT), "250");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_INSTALATION_UUID), "7f0c");
    rig.LogIn();
    // The stored volume of 30 replaces the default of 75 once login has loaded the user scope.
    EXPECT_EQ(rig.Value(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), "30");

    // Removing the stored setting does not bring the default back before the scope loads again.
    EXPECT_EQ(Manager().RemoveProperty(Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT, true),
              ConfigurationManager::RESULT_OK);
    EXPECT_EQ(rig.Value(Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT), "<none>");
    rig.LogOut();
    // With the stored setting gone, this setup finds nothing to lay over the default, and 10000 is
    // back.
    ASSERT_EQ(rig.Make(), CLStatusCode());
    EXPECT_EQ(rig.Value(Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT), "10000");
}

TEST_F(ConfigurationManagerTest, StoringThatFailsIsReportedAndStillAnnounced)
{
    // No operating company is current: an operator-scope value cannot be stored.
    EXPECT_EQ(Manager().SetPropertyValue(Properties::CM_PROP_SIP_CONFIG_PORT, 5080, true),
              ConfigurationManager::RESULT_NO_OPERATOR);
    // Memory is changed even though storing failed, so the running program uses 5080 until the
    // operator scope is loaded again.
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_PORT), "5080");
    EXPECT_EQ(Manager().RemoveProperty(Properties::CM_PROP_SIP_CONFIG_REALM, true),
              ConfigurationManager::RESULT_NO_OPERATOR);
    // Removal works the same way: the value is gone from memory although the stored side could not
    // be reached.
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_REALM), "<none>");
    CLHashMap<CLString> stored;
    // Load succeeds and finds nothing, which confirms that the refused calls left no row without
    // an operating company.
    ASSERT_TRUE(rig.Settings()->Load(SettingsManager::SETTING_OPERATOR, stored));
    EXPECT_EQ(stored.Count(), 0);

    // No user is logged in: the user database is closed.
    EXPECT_EQ(Manager().SetPropertyValue(Properties::CM_PROP_USER_CLIP_ID, CLString(L"X"), true),
              ConfigurationManager::RESULT_STORAGE_ERROR);
    EXPECT_EQ(rig.Value(Properties::CM_PROP_USER_CLIP_ID), "X");

    // An id that is not a property has no stored name.
    EXPECT_EQ(Manager().SetPropertyValue(static_cast<Properties::Property>(300), 1, true),
              ConfigurationManager::RESULT_INVALID_VALUE);
    // The same id is accepted when nothing is stored, since the value in memory is kept by number
    // and needs no name.
    EXPECT_EQ(Manager().SetPropertyValue(static_cast<Properties::Property>(300), 1, false),
              ConfigurationManager::RESULT_OK);

    const auto& events = rig.recorder.events;
    // Five calls give four events: the last one sets id 300 to the 1 it already holds. The failed
    // stores before it were announced like any other change.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].id, Properties::CM_PROP_SIP_CONFIG_PORT);
    EXPECT_EQ(events[1].kind, ConfigurationManagerEvent::PROPERTY_REMOVED);
    EXPECT_EQ(events[2].id, Properties::CM_PROP_USER_CLIP_ID);
    EXPECT_EQ(events[3].id, 300);
}

TEST_F(ConfigurationManagerTest, OperatingCompanyLayer)
{
    SettingsManager& settings = *rig.Settings();
    // Both companies store a value under the same property name, so the load below has to pick the
    // row by company. The row with an unknown name must be passed over without failing the load.
    ASSERT_TRUE(settings.SetString(SettingsManager::SETTING_OPERATOR, CLString(L"CM_PROP_SIP_CONFIG_DOMAIN"),
                                   CLString(L"ZO-RU"), CLString(L"one.example")));
    ASSERT_TRUE(settings.SetString(SettingsManager::SETTING_OPERATOR, CLString(L"CM_PROP_SIP_CONFIG_DOMAIN"),
                                   CLString(L"KV-UK"), CLString(L"two.example")));
    ASSERT_TRUE(settings.SetString(SettingsManager::SETTING_OPERATOR, CLString(L"NOT_A_PROPERTY"),
                                   CLString(L"KV-UK"), CLString(L"x")));
    // This value exists in memory only. The load must discard it, which the later check for the
    // default 5060 proves.
    Set(Properties::CM_PROP_SIP_CONFIG_PORT, L"9999");
    Set(Properties::CM_PROP_CURRENT_OPERATOR, L"ZO-RU");

    // Stands for the values read from the operating company's file, keyed by property id. Id 300
    // is no property and must not reach the loaded values.
    ConfigurationManager::PropertyMap company;
    company.Put(CLInteger(Properties::CM_PROP_SIP_CONFIG_REALM), new CLString(L"quillon"));
    company.Put(CLInteger(Properties::CM_PROP_DNS_UI_CONFIGURABLE), new CLString(L"true"));
    company.Put(CLInteger(300), new CLString(L"ignored"));
    // KV-UK becomes current while CM_PROP_CURRENT_OPERATOR still names ZO-RU.
    EXPECT_TRUE(Manager().LoadOperatorConfiguration(company, CLString(L"KV-UK")));
    // The company passed to the call decides which stored rows are used, not
    // CM_PROP_CURRENT_OPERATOR; otherwise this would read "one.example".
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_DOMAIN), "two.example");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_REALM), "quillon");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_DNS_UI_CONFIGURABLE), "true");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_PORT), "5060");
    EXPECT_EQ(rig.Value(static_cast<Properties::Property>(300)), "<none>");

    // Persisting goes to the company that CM_PROP_CURRENT_OPERATOR names, under its id text.
    Set(Properties::CM_PROP_CURRENT_OPERATOR, L"KV-UK");
    EXPECT_EQ(Manager().SetPropertyValue(Properties::CM_PROP_SIP_CONFIG_ALTPORT, 5062, true),
              ConfigurationManager::RESULT_OK);
    CLString stored;
    EXPECT_TRUE(settings.GetString(SettingsManager::SETTING_OPERATOR, CLString(L"CM_PROP_SIP_CONFIG_ALTPORT"),
                                   CLString(L"KV-UK"), stored));
    EXPECT_TRUE(stored == CLString(L"5062"));

    // With an empty map only defaults and stored rows remain. The load starts over from the
    // defaults, so "quillon" gives way to "*", and the 5062 stored for KV-UK does not show up
    // under ZO-RU.
    ConfigurationManager::PropertyMap none;
    EXPECT_TRUE(Manager().LoadOperatorConfiguration(none, CLString(L"ZO-RU")));
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_DOMAIN), "one.example");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_ALTPORT), "5060");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_REALM), "*");

    // What was stored for KV-UK comes back with it.
    EXPECT_TRUE(Manager().LoadOperatorConfiguration(none, CLString(L"KV-UK")));
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_ALTPORT), "5062");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_DOMAIN), "two.example");
}

TEST_F(ConfigurationManagerTest, CredentialResetAtLogout)
{
    // Login history is kept per operating company, so one must be set before an entry can be
    // added.
    Set(Properties::CM_PROP_CURRENT_OPERATOR, L"1");
    rig.LogIn();
    ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(L"alice"), CLString(L"pw")),
              ConfigurationManager::RESULT_OK);
    Manager().SetPropertyValue(Properties::CM_PROP_LOGIN_LAST_QUEUE_USER, CLString(L"agent"), true);
    // "yes" is no valid boolean, so the first logout must behave as if no reset had been asked
    // for.
    Manager().SetPropertyValue(Properties::CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, CLString(L"yes"), false);
    // The calls above were announced too; clearing leaves only what the logout itself causes.
    rig.recorder.events.clear();
    rig.LogOut();
    EXPECT_TRUE(rig.recorder.events.empty());
    CLList<ConfigurationManager::LoginRecord> records;
    EXPECT_EQ(Manager().GetLoginHistory(records, 10), ConfigurationManager::RESULT_OK);
    // The history can still be read after logout, and alice's entry is still there.
    EXPECT_EQ(records.Count(), 1);

    rig.LogIn();
    // The queue user was stored, and the first logout left it alone, so it returns with the user
    // scope.
    EXPECT_EQ(rig.Value(Properties::CM_PROP_LOGIN_LAST_QUEUE_USER), "agent");
    Manager().SetPropertyValue(Properties::CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, true, false);
    rig.recorder.events.clear();
    rig.LogOut();
    std::vector<int> removed;
    for (const RecordedEvent& event : rig.recorder.events)
    {
        EXPECT_EQ(event.kind, ConfigurationManagerEvent::PROPERTY_REMOVED);
        removed.push_back(event.id);
    }
    // The ids are compared in the order of removal, in which 10 comes before 9. Changing that
    // order in the logout code fails here even if the same properties are removed.
    EXPECT_EQ(removed, (std::vector<int>{7, 8, 10, 9, 11}));
    CLList<ConfigurationManager::LoginRecord> after;
    EXPECT_EQ(Manager().GetLoginHistory(after, 10), ConfigurationManager::RESULT_OK);
    EXPECT_EQ(after.Count(), 0);
    rig.LogIn();
    // The reset also deletes the stored value; clearing memory alone would bring "agent" back at
    // this login.
    EXPECT_EQ(rig.Value(Properties::CM_PROP_LOGIN_LAST_QUEUE_USER), "<none>");
    rig.LogOut();
}

TEST_F(ConfigurationManagerTest, UnreadableApplicationSettingsFailTheSetup)
{
    // The path is read first because Drop takes the rig's objects down. Dropping also lets go of
    // the database before another process changes it.
    const CLString folder = rig.communicator->GetAppDataPath();
    const QString database = folder.ToQStringFromUtf8() + QStringLiteral("/global.db3");
    rig.Drop();
    // Needs the sqlite3 command-line tool on the search path; without it the wait below fails the
    // test.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), QStringList{database, QStringLiteral("DROP TABLE Settings;")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    // The database still exists but has lost its Settings table. Setup must report this, not carry
    // on with defaults alone.
    EXPECT_EQ(rig.Make(), zel::makeCLStatusCode(zel::SC_UNKNOWN));
}
