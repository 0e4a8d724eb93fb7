/*
 * Checks the login history: one row per login and operating company, encrypted passwords, newest
 * first, and the removal of passwords or whole rows. Calls go through ConfigurationManager, while
 * StoredRow and SetLoginDate go straight to the table to look at the stored bytes and to set dates
 * that fix the order. The current operating company, 1 unless a test selects another, decides
 * which rows a call sees, and the key in force at the time of a call decides whether a password
 * can be read.
 */
#include "ConfigurationTestRig.h"

#include "CLBuffer.h"
#include "CLInt64.h"
#include "CLObjectHashMap.h"
#include "LoginHistory.h"

#include <cstdlib>
#include <cstring>

using namespace ConfigurationTestRig;

namespace
{
class LoginHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Environment variables belong to the whole process, so a key left by the surrounding
        // shell or another test would change the encryption here. TearDown clears it again for the
        // tests that follow.
        unsetenv(LoginHistory::KEY_ENVIRONMENT_VARIABLE);
        ASSERT_EQ(rig.Make(), CLStatusCode());
        SelectOperator(L"1");
    }
    void TearDown() override { unsetenv(LoginHistory::KEY_ENVIRONMENT_VARIABLE); }

    ConfigurationManager& Manager() { return *rig.Configuration(); }
    // Changes the selection in memory only; later history calls follow it at once.
    void SelectOperator(const wchar_t* id)
    {
        Manager().SetPropertyValue(Properties::CM_PROP_CURRENT_OPERATOR, CLString(id), false);
    }

    // login and clear password of each record, newest first.
    std::vector<std::pair<std::wstring, std::wstring>> History(int max = 10)
    {
        CLList<ConfigurationManager::LoginRecord> records;
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded and the list is returned as it is.
        EXPECT_EQ(Manager().GetLoginHistory(records, max), ConfigurationManager::RESULT_OK);
        std::vector<std::pair<std::wstring, std::wstring>> out;
        for (const ConfigurationManager::LoginRecord* record : records)
            out.emplace_back(record->login.ToUnicode(), record->password.ToUnicode());
        return out;
    }

    // The stored row of the login under operating company 1.
    bool StoredRow(const wchar_t* login, CLObjectHashMap& row)
    {
        CLList<CLString> columns;
        columns.Add(new CLString(L"password"));
        columns.Add(new CLString(L"login_date"));
        CLObjectHashMap where;
        where.Put(CLString(L"login"), new CLString(login));
        where.Put(CLString(L"operator_id"), new CLString(L"1"));
        return rig.communicator->Storage()->Get(StorageManager::TABLE_LOGIN_HISTORY, columns, row, where);
    }

    void SetLoginDate(const wchar_t* login, long long seconds)
    {
        CLObjectHashMap row;
        row.Put(CLString(L"login"), new CLString(login));
        row.Put(CLString(L"operator_id"), new CLString(L"1"));
        row.Put(CLString(L"login_date"), new CLInt64(seconds));
        // Login and operator_id pick the row, which leaves login_date as the only column that
        // changes.
        CLList<CLString> keys;
        keys.Add(new CLString(L"login"));
        keys.Add(new CLString(L"operator_id"));
        // A failure here ends only this helper; the calling test carries on.
        ASSERT_TRUE(rig.communicator->Storage()->Update(StorageManager::TABLE_LOGIN_HISTORY, keys, row));
    }

    Rig rig;
};

using Records = std::vector<std::pair<std::wstring, std::wstring>>;
} // namespace

TEST_F(LoginHistoryTest, NothingWithoutAnOperatingCompany)
{
    // An empty id counts as no operating company. Each history call must then refuse with
    // RESULT_NO_OPERATOR.
    SelectOperator(L"");
    CLList<ConfigurationManager::LoginRecord> records;
    EXPECT_EQ(Manager().GetLoginHistory(records, 10), ConfigurationManager::RESULT_NO_OPERATOR);
    EXPECT_EQ(Manager().AddLoginHistoryEntry(CLString(L"a"), CLString(L"b")),
              ConfigurationManager::RESULT_NO_OPERATOR);
    EXPECT_EQ(Manager().RemoveLoginPassword(CLString(L"a")), ConfigurationManager::RESULT_NO_OPERATOR);
    EXPECT_EQ(Manager().RemoveHistoryEntry(CLString(L"a")), ConfigurationManager::RESULT_NO_OPERATOR);
    EXPECT_EQ(Manager().RemoveHistoryEntries(), ConfigurationManager::RESULT_NO_OPERATOR);
}

TEST_F(LoginHistoryTest, OneRowPerLoginAndOperatingCompany)
{
    ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(L"alice"), CLString(L"first")),
              ConfigurationManager::RESULT_OK);
    ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(L"alice"), CLString(L"second")),
              ConfigurationManager::RESULT_OK);
    // The second entry replaced the password of the first instead of adding a row.
    EXPECT_EQ(History(), (Records{{L"alice", L"second"}}));
    SelectOperator(L"2");
    ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(L"alice"), CLString(L"other")),
              ConfigurationManager::RESULT_OK);
    EXPECT_EQ(History(), (Records{{L"alice", L"other"}}));
    // Removes only the rows of company 2; alice's row under company 1 must survive, as the last
    // check shows.
    EXPECT_EQ(Manager().RemoveHistoryEntries(), ConfigurationManager::RESULT_OK);
    EXPECT_TRUE(History().empty());
    SelectOperator(L"1");
    EXPECT_EQ(History(), (Records{{L"alice", L"second"}}));
}

TEST_F(LoginHistoryTest, PasswordsAreStoredEncryptedAndComeBackExactly)
{
    // Covers characters of two and three bytes in UTF-8, both ways of building a CLString, and a
    // text of exactly 16 characters, which fills one AES block.
    const CLString passwords[] = {CLString(L"p\u00e4ssw\u00f6rd \u20ac"),
                                  CLString(QString::fromUtf8("\xc3\xa9t\xc3\xa9")),
                                  CLString(L"sixteen-chars!!!")};
    for (const CLString& password : passwords)
    {
        ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(L"bob"), password),
                  ConfigurationManager::RESULT_OK);
        const Records records = History();
        // The same login is used for each password, so every round replaces the row and one record
        // remains.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].second, std::wstring(password.ToUnicode()));

        CLObjectHashMap row;
        ASSERT_TRUE(StoredRow(L"bob", row));
        // The cast gives null when the column is missing or holds another type, so the check below
        // covers both.
        const auto* stored = dynamic_cast<const CLBuffer*>(row.Get(CLString(L"password")));
        ASSERT_NE(stored, nullptr);
        // The stored form is 16 leading bytes followed by whole 16-byte blocks. Lengths of 0 and
        // 16 would pass this check too, so the next one demands at least one block.
        EXPECT_EQ((stored->GetPosition() - 16) % 16, 0u);
        EXPECT_GT(stored->GetPosition(), 16u);
        const QByteArray clear = password.ToQString().toUtf8();
        const QByteArray bytes(reinterpret_cast<const char*>(stored->GetData()),
                               static_cast<int>(stored->GetPosition()));
        // The password's UTF-8 bytes must not appear anywhere in the stored data.
        EXPECT_FALSE(bytes.contains(clear));
        EXPECT_NE(row.Get(CLString(L"login_date")), nullptr);
    }
}

TEST_F(LoginHistoryTest, NewestFirstUpToTheLimit)
{
    for (int i = 0; i < 12; ++i)
    {
        const std::wstring login = L"user" + std::to_wstring(i);
        ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(login.c_str()), CLString(L"pw")),
                  ConfigurationManager::RESULT_OK);
        // Sets dates a minute apart, because entries added in a quick loop could share a time:
        // user0 gets 1700000000 and user11 gets 1700000660.
        SetLoginDate(login.c_str(), 1700000000LL + i * 60);
    }
    const Records records = History(10);
    ASSERT_EQ(records.size(), 10u);
    // Of twelve rows the newest ten come back, user11 down to user2; user0 and user1 fall outside
    // the limit.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(records[static_cast<std::size_t>(i)].first, L"user" + std::to_wstring(11 - i));
    // A limit of 0 means no records, not an unlimited list, and the call still succeeds.
    EXPECT_TRUE(History(0).empty());
}

TEST_F(LoginHistoryTest, ForgettingPasswordsAndRows)
{
    // Forgetting the password of an unknown login reports that there was none.
    EXPECT_EQ(Manager().RemoveLoginPassword(CLString(L"nobody")), ConfigurationManager::RESULT_NO_VALUE);
    ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(L"carol"), CLString(L"secret")),
              ConfigurationManager::RESULT_OK);
    ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(L"dave"), CLString()), ConfigurationManager::RESULT_OK);
    // Makes carol the newer of the two, so the order of the expected lists is certain.
    SetLoginDate(L"carol", 2000);
    SetLoginDate(L"dave", 1000);
    EXPECT_EQ(History(), (Records{{L"carol", L"secret"}, {L"dave", L""}}));
    EXPECT_EQ(Manager().RemoveLoginPassword(CLString(L"carol")), ConfigurationManager::RESULT_OK);
    // Only the password is gone: carol's row stays, keeps its place and reads like dave's, which
    // was saved with an empty one.
    EXPECT_EQ(History(), (Records{{L"carol", L""}, {L"dave", L""}}));
    EXPECT_EQ(Manager().RemoveHistoryEntry(CLString(L"carol")), ConfigurationManager::RESULT_OK);
    EXPECT_EQ(History(), (Records{{L"dave", L""}}));
}

TEST_F(LoginHistoryTest, TheKeyIsASettingWithTheBuiltInDefault)
{
    ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(L"erin"), CLString(L"built-in")),
              ConfigurationManager::RESULT_OK);

    // An installation's own key, from the environment: rows written with it need it to be read.
    setenv(LoginHistory::KEY_ENVIRONMENT_VARIABLE, "8charKey", 1);
    // Reading with another key does not fail the call, since History expects RESULT_OK, but the
    // original password does not come back.
    EXPECT_NE(History(), (Records{{L"erin", L"built-in"}}));
    ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(L"erin"), CLString(L"own key")),
              ConfigurationManager::RESULT_OK);
    EXPECT_EQ(History(), (Records{{L"erin", L"own key"}}));

    // A key of a length that makes no AES key is ignored for the built-in one.
    setenv(LoginHistory::KEY_ENVIRONMENT_VARIABLE, "short", 1);
    ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(L"erin"), CLString(L"fallback")),
              ConfigurationManager::RESULT_OK);
    // The row was written while the unusable key was set. Reading it with no key set shows that
    // the built-in one had been used.
    unsetenv(LoginHistory::KEY_ENVIRONMENT_VARIABLE);
    EXPECT_EQ(History(), (Records{{L"erin", L"fallback"}}));

    // The application setting.
    ASSERT_TRUE(rig.Settings()->SetString(SettingsManager::SETTING_APPLICATION,
                                          CLString(LoginHistory::KEY_SETTING),
                                          CLString(L"Sixteen-char-key")));
    ASSERT_EQ(Manager().AddLoginHistoryEntry(CLString(L"erin"), CLString(L"setting")),
              ConfigurationManager::RESULT_OK);
    // The key is looked up again for later calls, so the new setting works without making the rig
    // again.
    EXPECT_EQ(History(), (Records{{L"erin", L"setting"}}));
    ASSERT_TRUE(rig.Settings()->DeleteSetting(SettingsManager::SETTING_APPLICATION,
                                              CLString(LoginHistory::KEY_SETTING)));
    // Without the setting the built-in key applies again, and the row written with the other key
    // no longer reads as "setting".
    EXPECT_NE(History(), (Records{{L"erin", L"setting"}}));
}
