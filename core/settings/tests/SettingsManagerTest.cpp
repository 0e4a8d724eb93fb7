#include "ErrorLogEvents.h"
#include "EventDispatcher.h"
#include "StorageTestEnvironment.h"

#include <gtest/gtest.h>

namespace
{

class SettingsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
        m_settings = m_environment.Core().Settings();
        ASSERT_NE(m_settings, nullptr);
    }
    void LogIn(const char* login)
    {
        m_environment.SetLogin(login);
        ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode());
    }

    StorageTestEnvironment m_environment;
    SettingsManager* m_settings = nullptr;
};

TEST_F(SettingsManagerTest, SettingTwiceKeepsOneRowWithTheLastValue)
{
    const CLString key(L"CM_PROP_LANGUAGE");
    EXPECT_TRUE(m_settings->SetString(SettingsManager::SETTING_APPLICATION, key, CLString(L"de")));
    EXPECT_TRUE(m_settings->SetString(SettingsManager::SETTING_APPLICATION, key, CLString(L"it's")));
    CLString value;
    ASSERT_TRUE(m_settings->GetString(SettingsManager::SETTING_APPLICATION, key, value));
    EXPECT_TRUE(value == L"it's");
    SqliteFile file(m_environment.GlobalPath());
    EXPECT_EQ(file.Texts("SELECT value FROM Settings"), std::vector<std::string>{"it's"});
}

// A value typed in the user interface reaches the core as its UTF-8 bytes one per unit; it is
// stored as UTF-8 once, the same bytes as the code points give, and read back as code points.
TEST_F(SettingsManagerTest, TextFromTheUserInterfaceIsStoredAsUtf8Once)
{
    const CLString key(L"CM_PROP_USER_NAME");
    ASSERT_TRUE(m_settings->SetString(SettingsManager::SETTING_APPLICATION, key,
                                      CLString(QString::fromUtf8("J\xC3\xBCrgen"))));
    SqliteFile file(m_environment.GlobalPath());
    EXPECT_EQ(file.Texts("SELECT hex(value) FROM Settings"), std::vector<std::string>{"4AC3BC7267656E"});
    CLString value;
    ASSERT_TRUE(m_settings->GetString(SettingsManager::SETTING_APPLICATION, key, value));
    EXPECT_TRUE(value == CLString(L"J\u00FCrgen"));

    ASSERT_TRUE(m_settings->SetString(SettingsManager::SETTING_APPLICATION, key, CLString(L"J\u00FCrgen")));
    EXPECT_EQ(file.Texts("SELECT hex(value) FROM Settings"), std::vector<std::string>{"4AC3BC7267656E"});
}

TEST_F(SettingsManagerTest, BooleansAndIntegersAsText)
{
    const auto type = SettingsManager::SETTING_APPLICATION;
    EXPECT_TRUE(m_settings->SetBoolean(type, CLString(L"flag"), false));
    EXPECT_TRUE(m_settings->SetInt(type, CLString(L"number"), -42));
    SqliteFile file(m_environment.GlobalPath());
    EXPECT_EQ(file.Texts("SELECT value FROM Settings ORDER BY key"),
              (std::vector<std::string>{"false", "-42"}));

    const struct
    {
        const wchar_t* stored;
        bool readsAsBoolean;
        bool isNumber;
        int number;
    } cases[] = {
        {L"TRUE", true, false, 0}, {L"true", true, false, 0}, {L"yes", false, false, 0},
        {L"17", false, true, 17},  {L" 8 ", false, true, 8},  {L"12abc", false, false, 0},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(m_settings->SetString(type, CLString(L"probe"), CLString(c.stored)));
        bool flag = !c.readsAsBoolean;
        EXPECT_TRUE(m_settings->GetBoolean(type, CLString(L"probe"), flag));
        EXPECT_EQ(flag, c.readsAsBoolean) << CLString(c.stored).ToQString().toStdString();
        int number = 99;
        EXPECT_EQ(m_settings->GetInt(type, CLString(L"probe"), number), c.isNumber);
        EXPECT_EQ(number, c.isNumber ? c.number : 99);
    }
    int untouched = 5;
    EXPECT_FALSE(m_settings->GetInt(type, CLString(L"missing"), untouched));
    EXPECT_EQ(untouched, 5);
    EXPECT_FALSE(m_settings->HasSetting(type, CLString(L"missing")));
    EXPECT_TRUE(m_settings->DeleteSetting(type, CLString(L"probe")));
    EXPECT_FALSE(m_settings->HasSetting(type, CLString(L"probe")));
}

TEST_F(SettingsManagerTest, OperatorSettingsByCompany)
{
    const auto type = SettingsManager::SETTING_OPERATOR;
    EXPECT_TRUE(m_settings->SetString(type, CLString(L"k1"), CLString(L"KV-UK"), CLString(L"uk-1")));
    EXPECT_TRUE(m_settings->SetString(type, CLString(L"k2"), CLString(L"KV-UK"), CLString(L"uk-2")));
    EXPECT_TRUE(m_settings->SetString(type, CLString(L"k1"), CLString(L"KV-ES"), CLString(L"es-1")));
    EXPECT_TRUE(m_settings->SetString(type, CLString(L"k1"), CLString(L"KV-ES"), CLString(L"es-1b")));

    CLHashMap<CLString> spain;
    ASSERT_TRUE(m_settings->Load(type, spain, CLString(L"KV-ES")));
    EXPECT_EQ(spain.Count(), 1);
    EXPECT_TRUE(*spain.Get(CLString(L"k1")) == L"es-1b");

    CLHashMap<CLString> all;
    ASSERT_TRUE(m_settings->Load(type, all));
    EXPECT_EQ(all.Count(), 2);
    CLString value;
    EXPECT_TRUE(m_settings->GetString(type, CLString(L"k2"), CLString(L"KV-UK"), value));
    EXPECT_TRUE(value == L"uk-2");
    EXPECT_FALSE(m_settings->HasSetting(type, CLString(L"k2"), CLString(L"KV-ES")));
    EXPECT_TRUE(m_settings->DeleteSetting(type, CLString(L"k1"), CLString(L"KV-UK")));
    EXPECT_FALSE(m_settings->HasSetting(type, CLString(L"k1"), CLString(L"KV-UK")));
    EXPECT_TRUE(m_settings->HasSetting(type, CLString(L"k1"), CLString(L"KV-ES")));
}

// User settings exist only while a user is logged in; a write that cannot be stored says so.
TEST_F(SettingsManagerTest, UserSettingsNeedALogin)
{
    const auto type = SettingsManager::SETTING_USER;
    CLHashMap<CLString> loaded;
    EXPECT_FALSE(m_settings->Load(type, loaded));
    EXPECT_FALSE(m_settings->SetString(type, CLString(L"key"), CLString(L"value")));
    EXPECT_FALSE(m_settings->SetInt(type, CLString(L"key"), 1));

    LogIn("frank");
    EXPECT_TRUE(m_settings->SetBoolean(type, CLString(L"key"), true));
    ASSERT_TRUE(m_settings->Load(type, loaded));
    EXPECT_TRUE(*loaded.Get(CLString(L"key")) == L"true");
    EXPECT_EQ(m_environment.Storage().Stop(), CLStatusCode());
    bool flag = false;
    EXPECT_FALSE(m_settings->GetBoolean(type, CLString(L"key"), flag));
    SqliteFile file(m_environment.UserPath("frank"));
    EXPECT_EQ(file.Texts("SELECT key || '=' || value FROM Settings"), std::vector<std::string>{"key=true"});
}

TEST_F(SettingsManagerTest, RefusedWritesAreReported)
{
    SqliteFile file(m_environment.GlobalPath());
    ASSERT_TRUE(file.Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON Settings BEGIN SELECT RAISE(ABORT, 'no'); END;"
        "CREATE TRIGGER refuseUpdate BEFORE UPDATE ON Settings BEGIN SELECT RAISE(ABORT, 'no'); END;"));
    EXPECT_FALSE(m_settings->SetString(SettingsManager::SETTING_APPLICATION, CLString(L"k"), CLString(L"v")));
    ASSERT_TRUE(file.Exec("DROP TRIGGER refuse"));
    EXPECT_TRUE(m_settings->SetString(SettingsManager::SETTING_APPLICATION, CLString(L"k"), CLString(L"v")));
    EXPECT_FALSE(m_settings->SetString(SettingsManager::SETTING_APPLICATION, CLString(L"k"), CLString(L"w")));
    CLString value;
    ASSERT_TRUE(m_settings->GetString(SettingsManager::SETTING_APPLICATION, CLString(L"k"), value));
    EXPECT_TRUE(value == L"v");
}

// The error log's new entries.
class EntryRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        entries.push_back(AddErrorLogEntryEvent::GetErrorEntry(event));
    }
    std::vector<ErrorLogEntry> entries;
};

// A setting lost because its database cannot be written (here another program holds it locked) is
// said in the user's error log with SQLite's reason.
TEST_F(SettingsManagerTest, ASettingThatCannotBeStoredIsAnErrorLogEntry)
{
    LogIn("gina");
    ErrorLogManager* errors = m_environment.Core().ErrorLog();
    ASSERT_EQ(errors->Start(), CLStatusCode());
    EntryRecorder recorder;
    m_environment.Core().Events().ConnectEvent(&recorder, AddErrorLogEntryEvent::EventType);
    SqliteFile other(m_environment.GlobalPath());
    ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));
    EXPECT_FALSE(m_settings->SetString(SettingsManager::SETTING_APPLICATION, CLString(L"k"), CLString(L"v")));
    ASSERT_TRUE(other.Exec("ROLLBACK"));
    EXPECT_TRUE(m_settings->SetString(SettingsManager::SETTING_APPLICATION, CLString(L"k"), CLString(L"v")));
    m_environment.Core().Events().DisconnectEvent(&recorder, AddErrorLogEntryEvent::EventType);
    ASSERT_EQ(recorder.entries.size(), 1u);
    EXPECT_EQ(recorder.entries[0].GetDescription().ToQString(),
              QStringLiteral("The setting 'k' (type 0) could not be stored: database is locked"));
    EXPECT_EQ(recorder.entries[0].GetCode(), SQLITE_BUSY);
    EXPECT_EQ(recorder.entries[0].GetPerformedAction(), ErrorLogEntry::ACTION_NONE);
    EXPECT_EQ(errors->Stop(), CLStatusCode());
}

} // namespace
