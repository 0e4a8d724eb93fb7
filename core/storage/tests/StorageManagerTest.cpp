#include "CLObjectStore.h"
#include "CLObjectStoreConnection.h"
#include "DatabaseSchema.h"
#include "FileLogger.h"
#include "Logger.h"
#include "StorageTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (; *text != 0; ++text)
        narrow.push_back(static_cast<char>(*text));
    return narrow;
}

std::string Statement(int table)
{
    return Narrow(DatabaseSchema::tableQueries[table]);
}

std::string Without(std::string text, const std::string& piece)
{
    const std::size_t at = text.find(piece);
    if (at != std::string::npos)
        text.erase(at, piece.size());
    return text;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The user database as an older version of the program left it, built from that version's
// statements, with its VERSION row.
void BuildOldUserDatabase(const std::string& path, int version)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SqliteFile file(path);
    ASSERT_TRUE(file.IsOpen());
    for (int table = DatabaseSchema::FirstUserTable; table <= DatabaseSchema::LastUserTable; ++table)
    {
        std::string sql = Statement(table);
        if (table == StorageManager::TABLE_CONTACTS)
            sql = Without(sql, "  avatar_image         BLOB,  avatar_url           TEXT,");
        if (table == StorageManager::TABLE_SYNCHED_REPOSITORY_FAVORITES && version == 2)
            sql = Without(sql, "  preferred_number  TEXT,  preferred_blf     TEXT,");
        if (table == StorageManager::TABLE_INTEGRATION_PLUGINS && version < 257)
            continue;
        ASSERT_TRUE(file.Exec(sql)) << sql;
    }
    ASSERT_TRUE(file.Exec("INSERT INTO VERSION VALUES (" + std::to_string(version) + ")"));
}

std::vector<std::string> Tables(SqliteFile& file)
{
    return file.Texts("SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
}

// Ends the process when the guarded steps have not finished in time, so a deadlock fails the
// test instead of hanging the run.
class Watchdog
{
public:
    Watchdog(int seconds, const char* what)
        : m_thread(
              [this, seconds, what]
              {
                  std::unique_lock<std::mutex> lock(m_mutex);
                  if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; }))
                  {
                      std::fprintf(stderr, "Deadlock: %s did not finish within %d s\n", what, seconds);
                      std::_Exit(EXIT_FAILURE);
                  }
              })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

CLObjectHashMap* QueueRow(const wchar_t* key)
{
    auto* row = new CLObjectHashMap();
    row->Put(CLString(L"key"), new CLString(key));
    row->Put(CLString(L"monitor"), new CLInteger(1));
    row->Put(CLString(L"display_name"), new CLString(key));
    return row;
}

void WaitForStage(const std::atomic<int>& stage, int wanted)
{
    while (stage.load() < wanted)
        std::this_thread::yield();
}

class StorageManagerTest : public ::testing::Test
{
protected:
    StorageTestEnvironment m_environment;
};

TEST_F(StorageManagerTest, FirstRunCreatesTheGlobalDatabase)
{
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    const std::string path = m_environment.GlobalPath();
    EXPECT_EQ(StorageTestEnvironment::Mode(path), 0600);
    SqliteFile file(path);
    std::vector<std::string> expected;
    for (int table = 0; table <= DatabaseSchema::LastGlobalTable; ++table)
        expected.push_back(Statement(table));
    EXPECT_EQ(Tables(file), expected);
    EXPECT_EQ(file.Texts("SELECT VERSION FROM VERSION"), std::vector<std::string>{"258"});
    EXPECT_EQ(file.Number("PRAGMA user_version"), 0);
    EXPECT_EQ(file.Number("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 0);
}

TEST_F(StorageManagerTest, LoginCreatesItsFolderAndUserDatabase)
{
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    m_environment.SetLogin("alice@example.com");
    ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode());
    const std::string path = m_environment.UserPath("alice@example.com");
    EXPECT_EQ(StorageTestEnvironment::Mode(m_environment.AppData() + "/alice@example.com"), 0700);
    EXPECT_EQ(StorageTestEnvironment::Mode(path), 0600);
    {
        SqliteFile file(path);
        std::vector<std::string> expected;
        for (int table = DatabaseSchema::FirstUserTable; table <= DatabaseSchema::LastUserTable; ++table)
            expected.push_back(Statement(table));
        EXPECT_EQ(Tables(file), expected);
        EXPECT_EQ(file.Texts("SELECT VERSION FROM VERSION"), std::vector<std::string>{"258"});
        EXPECT_EQ(file.Number("PRAGMA user_version"), 0);
    }
    int version = 0;
    EXPECT_TRUE(m_environment.Storage().GetDatabaseVersion(StorageManager::DATABASE_USER, version));
    EXPECT_EQ(version, 258);
    EXPECT_EQ(m_environment.Storage().Stop(), CLStatusCode());
    EXPECT_EQ(m_environment.Storage().Stop().code(), zel::SC_UNKNOWN);
    CLList<CLString> columns;
    columns.Add(new CLString(L"key"));
    CLList<CLObjectHashMap> rows;
    EXPECT_FALSE(m_environment.Storage().GetList(StorageManager::TABLE_USER_SETTINGS, columns, rows));
    EXPECT_EQ(m_environment.Storage().GetObjectStore(StorageManager::TABLE_QUEUES), nullptr);
}

TEST_F(StorageManagerTest, OlderGlobalDatabaseGetsTheNewVersionInItsHeader)
{
    const std::string path = m_environment.AppData() + "/global.db3";
    {
        SqliteFile file(path);
        for (int table = 0; table <= DatabaseSchema::LastGlobalTable; ++table)
            ASSERT_TRUE(file.Exec(Statement(table)));
        ASSERT_TRUE(file.Exec("INSERT INTO VERSION VALUES (2)"));
    }
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    SqliteFile file(path);
    EXPECT_EQ(file.Number("PRAGMA user_version"), 258);
    EXPECT_EQ(file.Texts("SELECT VERSION FROM VERSION"), std::vector<std::string>{"2"});
}

TEST_F(StorageManagerTest, OlderUserDatabasesAreUpgraded)
{
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    m_environment.SetLogin("fresh");
    ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode());
    ASSERT_EQ(m_environment.Storage().Stop(), CLStatusCode());
    SqliteFile fresh(m_environment.UserPath("fresh"));

    for (int version : {2, 256, 257})
    {
        const std::string login = "v" + std::to_string(version);
        BuildOldUserDatabase(m_environment.UserPath(login), version);
        m_environment.SetLogin(login);
        ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode()) << version;
        ASSERT_EQ(m_environment.Storage().Stop(), CLStatusCode());

        SqliteFile upgraded(m_environment.UserPath(login));
        EXPECT_EQ(upgraded.Number("PRAGMA user_version"), 258) << version;
        EXPECT_EQ(upgraded.Texts("SELECT VERSION FROM VERSION"),
                  std::vector<std::string>{std::to_string(version)});
        for (const char* table :
             {"Settings", "Queues", "ERROR_LOG", "History", "HISTORY_DEST", "HISTORY_SMS", "ContactPhones",
              "ContactEmails", "SynchedRepositories", "SynchedRepositoryFavorites", "IntegrationPlugins"})
            EXPECT_EQ(upgraded.Columns(table), fresh.Columns(table)) << version << " " << table;
        std::vector<std::string> contacts = upgraded.Columns("Contacts");
        ASSERT_EQ(contacts.size(), fresh.Columns("Contacts").size());
        EXPECT_EQ(std::vector<std::string>(contacts.end() - 2, contacts.end()),
                  (std::vector<std::string>{"avatar_image", "avatar_url"}));
        std::vector<std::string> sortedFresh = fresh.Columns("Contacts");
        std::sort(contacts.begin(), contacts.end());
        std::sort(sortedFresh.begin(), sortedFresh.end());
        EXPECT_EQ(contacts, sortedFresh);
    }
}

TEST_F(StorageManagerTest, VersionsItCannotUpgradeAreRefusedAndKept)
{
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    const struct
    {
        int version;
        bool accepted;
    } cases[] = {{300, true}, {512, false}, {1, false}, {0, false}, {255, false}};
    for (const auto& c : cases)
    {
        const std::string login = "at" + std::to_string(c.version);
        const std::string path = m_environment.UserPath(login);
        BuildOldUserDatabase(path, 257);
        {
            SqliteFile file(path);
            ASSERT_TRUE(file.Exec("UPDATE VERSION SET VERSION = " + std::to_string(c.version)));
        }
        const std::string before = FileBytes(path);
        m_environment.SetLogin(login);
        const CLStatusCode status = m_environment.Storage().Start();
        if (c.accepted)
        {
            EXPECT_EQ(status, CLStatusCode()) << c.version;
            EXPECT_EQ(m_environment.Storage().Stop(), CLStatusCode());
        }
        else
        {
            EXPECT_EQ(status.code(), zel::SC_UNKNOWN) << c.version;
        }
        EXPECT_EQ(FileBytes(path), before) << c.version;
    }
}

// A step that fails takes the steps before it back with it: the old version stays intact and a
// later login tries again.
TEST_F(StorageManagerTest, FailedUpgradeLeavesTheOldVersionForTheNextLogin)
{
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    const std::string path = m_environment.UserPath("bob");
    BuildOldUserDatabase(path, 2);
    {
        SqliteFile file(path);
        ASSERT_TRUE(file.Exec("CREATE TABLE IntegrationPlugins (id INTEGER)"));
    }
    m_environment.SetLogin("bob");
    EXPECT_EQ(m_environment.Storage().Start().code(), zel::SC_UNKNOWN);
    {
        SqliteFile file(path);
        EXPECT_EQ(file.Number("PRAGMA user_version"), 0);
        EXPECT_EQ(file.Columns("SynchedRepositoryFavorites"),
                  (std::vector<std::string>{"repository_id", "contact_uid", "is_favorite"}));
        ASSERT_TRUE(file.Exec("DROP TABLE IntegrationPlugins"));
    }
    ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode());
    EXPECT_EQ(m_environment.Storage().Stop(), CLStatusCode());
    SqliteFile file(path);
    EXPECT_EQ(file.Number("PRAGMA user_version"), 258);
}

// Only a file that does not exist is new: one that cannot be opened as a database is kept, and
// called damaged.
TEST_F(StorageManagerTest, AnUnreadableGlobalDatabaseIsKept)
{
    const std::string path = m_environment.AppData() + "/global.db3";
    {
        std::ofstream file(path, std::ios::binary);
        file << std::string(4096, 'x');
    }
    const std::string before = FileBytes(path);
    EXPECT_EQ(m_environment.Initialize(),
              zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_DATABASE_DAMAGED));
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(FileBytes(path), before);
}

// A file whose creation was cut short before its schema (no table at all) is given its tables.
TEST_F(StorageManagerTest, AnEmptyDatabaseFileIsCompleted)
{
    const std::string path = m_environment.UserPath("carol");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path).close();
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    m_environment.SetLogin("carol");
    ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode());
    EXPECT_EQ(m_environment.Storage().Stop(), CLStatusCode());
    SqliteFile file(path);
    EXPECT_EQ(file.Number("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 13);
    EXPECT_EQ(file.Texts("SELECT VERSION FROM VERSION"), std::vector<std::string>{"258"});
}

TEST(StorageManagerModesTest, WidenedModesOfExistingDatabasesAndFolderAreTightened)
{
    const struct
    {
        int global;
        int folder;
        int user;
    } cases[] = {{0644, 0755, 0644}, {0666, 0777, 0666}, {0640, 0750, 0604}, {0600, 0700, 0600}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.global) + " " + std::to_string(c.folder) + " " +
                     std::to_string(c.user));
        StorageTestEnvironment environment;
        const std::string folder = environment.AppData() + "/dave";
        std::filesystem::create_directories(folder);
        std::ofstream(environment.GlobalPath()).close();
        std::ofstream(environment.UserPath("dave")).close();
        ASSERT_EQ(chmod(environment.GlobalPath().c_str(), c.global), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
        ASSERT_EQ(chmod(environment.UserPath("dave").c_str(), c.user), 0);

        ASSERT_EQ(environment.Initialize(), CLStatusCode());
        environment.SetLogin("dave");
        ASSERT_EQ(environment.Storage().Start(), CLStatusCode());
        EXPECT_EQ(StorageTestEnvironment::Mode(environment.GlobalPath()), 0600);
        EXPECT_EQ(StorageTestEnvironment::Mode(folder), 0700);
        EXPECT_EQ(StorageTestEnvironment::Mode(environment.UserPath("dave")), 0600);
        EXPECT_EQ(environment.Storage().Stop(), CLStatusCode());
    }
}

TEST_F(StorageManagerTest, LoginNamesStayInsideTheApplicationDataFolder)
{
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    const std::string appData = m_environment.AppData();
    const struct
    {
        const char* login;
        const char* folder;
    } cases[] = {
        {"../../escape", "..%2F..%2Fescape"},           {"..", "%2E%2E"}, {".", "%2E"}, {"a/b", "a%2Fb"},
        {"j\xC3\xBCrgen 100%", "j%C3%BCrgen%20100%25"},
    };
    for (const auto& c : cases)
    {
        m_environment.SetLogin(c.login);
        ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode()) << c.login;
        EXPECT_EQ(m_environment.Storage().Stop(), CLStatusCode());
        EXPECT_TRUE(std::filesystem::exists(m_environment.UserPath(c.folder))) << c.login;
    }
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(appData))
        entries += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(entries, std::size(cases));
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(appData).parent_path().parent_path() / "escape"));
    m_environment.SetLogin("");
    EXPECT_EQ(m_environment.Storage().Start().code(), zel::SC_UNKNOWN);
}

// The application-data folder comes from Qt as UTF-8 bytes; the databases are made in it and a path
// named in the log is written as those bytes, not encoded again.
TEST_F(StorageManagerTest, PathsKeepTheirCharactersOnDiskAndInTheLog)
{
    const std::string data = std::string(std::getenv("HOME")) + "/d\xC3\xA4ta";
    ASSERT_EQ(::setenv("XDG_DATA_HOME", data.c_str(), 1), 0);
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    const std::string appData = m_environment.AppData();
    ASSERT_EQ(appData.rfind(data + "/", 0), 0u) << appData;
    EXPECT_TRUE(std::filesystem::exists(appData + "/global.db3"));

    std::ofstream(appData + "/bob") << "a file where the folder belongs";
    const std::string logPath = std::string(std::getenv("HOME")) + "/brevon.log";
    auto* sink = new FileLogger(CLString(logPath.c_str(), CLFixedString::CONVERSION_LATIN1), 1u << 20);
    ASSERT_TRUE(Logger::Instance()->AttachLogger(sink));
    m_environment.SetLogin("bob");
    EXPECT_EQ(m_environment.Storage().Start().code(), zel::SC_UNKNOWN);
    ASSERT_TRUE(Logger::Instance()->DetachLogger(sink));
    delete sink;
    std::ifstream in(logPath, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("| Cannot create the folder '" + appData + "/bob'\n"), std::string::npos) << log;
}

TEST_F(StorageManagerTest, TruncateHandsBackTheSurplusOnly)
{
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    m_environment.SetLogin("dave");
    ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode());
    StorageManager& storage = m_environment.Storage();
    CLList<CLString> columns;
    columns.Add(new CLString(L"ERROR_TIME"));
    for (int second = 130; second >= 1; --second)
    {
        CLObjectHashMap row;
        row.Put(CLString(L"ERROR_TIME"), new CLInteger(second));
        ASSERT_TRUE(storage.Add(StorageManager::TABLE_ERROR_LOG, row));
        if (second == 31)
        {
            CLList<CLObjectHashMap> none;
            EXPECT_FALSE(storage.Truncate(StorageManager::TABLE_ERROR_LOG, 100, CLString(L"ERROR_TIME"),
                                          columns, none));
            EXPECT_EQ(none.Count(), 0);
        }
    }
    CLList<CLObjectHashMap> surplus;
    ASSERT_TRUE(
        storage.Truncate(StorageManager::TABLE_ERROR_LOG, 100, CLString(L"ERROR_TIME"), columns, surplus));
    ASSERT_EQ(surplus.Count(), 30);
    EXPECT_EQ(*surplus.Get(0)->Get(CLString(L"ERROR_TIME")), CLInteger(1));
    EXPECT_EQ(*surplus.Get(29)->Get(CLString(L"ERROR_TIME")), CLInteger(30));

    CLList<CLObjectHashMap> selected;
    ASSERT_TRUE(storage.GetList(StorageManager::DATABASE_USER,
                                CLString(L"SELECT MAX(ERROR_TIME) AS ERROR_TIME FROM ERROR_LOG"), columns,
                                selected));
    ASSERT_EQ(selected.Count(), 1);
    EXPECT_EQ(*selected.Get(0)->Get(CLString(L"ERROR_TIME")), CLInteger(130));
    EXPECT_EQ(storage.Stop(), CLStatusCode());
    EXPECT_FALSE(storage.GetList(StorageManager::DATABASE_USER, CLString(L"SELECT 1"), columns, selected));
}

// One thread rolls its transaction back while another thread writes to the same database: the
// other thread's row is kept.
TEST_F(StorageManagerTest, ConcurrentWritersWithOneRollingBack)
{
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    m_environment.SetLogin("erin");
    ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode());
    StorageManager& storage = m_environment.Storage();
    auto queue = [](const wchar_t* key)
    {
        auto* row = new CLObjectHashMap();
        row->Put(CLString(L"key"), new CLString(key));
        row->Put(CLString(L"monitor"), new CLInteger(1));
        row->Put(CLString(L"display_name"), new CLString(key));
        return row;
    };
    std::atomic<bool> open{false};
    std::thread rollingBack(
        [&]
        {
            ASSERT_TRUE(storage.StartTransaction(StorageManager::DATABASE_USER));
            std::unique_ptr<CLObjectHashMap> row(queue(L"discarded"));
            EXPECT_TRUE(storage.Add(StorageManager::TABLE_QUEUES, *row));
            open = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(storage.RollbackTransaction(StorageManager::DATABASE_USER));
        });
    std::thread writing(
        [&]
        {
            while (!open)
                std::this_thread::yield();
            for (const wchar_t* key : {L"kept-1", L"kept-2"})
            {
                std::unique_ptr<CLObjectHashMap> row(queue(key));
                EXPECT_TRUE(storage.Add(StorageManager::TABLE_QUEUES, *row));
            }
        });
    rollingBack.join();
    writing.join();
    ASSERT_EQ(storage.Stop(), CLStatusCode());
    SqliteFile file(m_environment.UserPath("erin"));
    EXPECT_EQ(file.Texts("SELECT key FROM Queues ORDER BY key"),
              (std::vector<std::string>{"kept-1", "kept-2"}));
}

// While one thread has a transaction open, Stop waits to close the database (with or without
// another thread's write waiting for the connection); the transaction's next statement and its
// commit still go through, and Stop closes the database afterwards.
TEST_F(StorageManagerTest, StopWaitsForAnOpenTransactionOfAnotherThread)
{
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    StorageManager& storage = m_environment.Storage();
    const struct
    {
        const char* login;
        bool otherWriter;
    } cases[] = {{"frank", true}, {"grace", false}};
    for (const auto& c : cases)
    {
        m_environment.SetLogin(c.login);
        ASSERT_EQ(storage.Start(), CLStatusCode()) << c.login;
        std::atomic<int> stage{0};
        std::atomic<bool> otherAdded{false};
        {
            Watchdog watchdog(60, "a transaction with Stop waiting");
            std::thread transaction(
                [&]
                {
                    ASSERT_TRUE(storage.StartTransaction(StorageManager::DATABASE_USER));
                    std::unique_ptr<CLObjectHashMap> first(QueueRow(L"first"));
                    EXPECT_TRUE(storage.Add(StorageManager::TABLE_QUEUES, *first));
                    stage = 1;
                    WaitForStage(stage, 3);
                    // Stop is waiting by now.
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                    std::unique_ptr<CLObjectHashMap> second(QueueRow(L"second"));
                    EXPECT_TRUE(storage.Add(StorageManager::TABLE_QUEUES, *second));
                    EXPECT_TRUE(storage.CommitTransaction(StorageManager::DATABASE_USER));
                });
            std::thread writer(
                [&]
                {
                    WaitForStage(stage, 1);
                    stage = 2;
                    if (!c.otherWriter)
                        return;
                    std::unique_ptr<CLObjectHashMap> other(QueueRow(L"other"));
                    otherAdded = storage.Add(StorageManager::TABLE_QUEUES, *other);
                });
            std::thread stopper(
                [&]
                {
                    WaitForStage(stage, 2);
                    // The other writer is waiting for the connection by now.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    stage = 3;
                    EXPECT_EQ(storage.Stop(), CLStatusCode());
                });
            transaction.join();
            writer.join();
            stopper.join();
        }
        EXPECT_EQ(storage.GetConnection(StorageManager::DATABASE_USER), nullptr) << c.login;
        std::vector<std::string> expected{"first", "second"};
        if (otherAdded)
            expected.insert(expected.begin() + 1, "other");
        SqliteFile file(m_environment.UserPath(c.login));
        EXPECT_EQ(file.Texts("SELECT key FROM Queues ORDER BY key"), expected) << c.login;
    }
}

// The thread with a transaction open cannot close the database under it.
TEST_F(StorageManagerTest, StopInsideTheCallersOwnTransactionIsRefused)
{
    ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
    m_environment.SetLogin("heidi");
    StorageManager& storage = m_environment.Storage();
    ASSERT_EQ(storage.Start(), CLStatusCode());
    ASSERT_TRUE(storage.StartTransaction(StorageManager::DATABASE_USER));
    EXPECT_NE(storage.Stop(), CLStatusCode());
    std::unique_ptr<CLObjectHashMap> row(QueueRow(L"kept"));
    EXPECT_TRUE(storage.Add(StorageManager::TABLE_QUEUES, *row));
    EXPECT_TRUE(storage.CommitTransaction(StorageManager::DATABASE_USER));
    EXPECT_EQ(storage.Stop(), CLStatusCode());
    SqliteFile file(m_environment.UserPath("heidi"));
    EXPECT_EQ(file.Texts("SELECT key FROM Queues"), (std::vector<std::string>{"kept"}));
}

TEST(StorageStatusCategoryTest, Texts)
{
    EXPECT_EQ(zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_OUTDATED_DATA_MODEL).getDescription(),
              QStringLiteral("Data model outdated (ERR_OUTDATED_DATA_MODEL)"));
    EXPECT_EQ(
        zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_GLOBAL_DATABASE_NOT_FOUND).getDescription(),
        QStringLiteral("Settings DB not found (ERR_GLOBAL_DATABASE_NOT_FOUND)"));
    EXPECT_EQ(zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_DATABASE_DAMAGED).getDescription(),
              QStringLiteral("Database damaged (ERR_DATABASE_DAMAGED)"));
    EXPECT_EQ(zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_DISK_FULL).getDescription(),
              QStringLiteral("Disk full (ERR_DISK_FULL)"));
    EXPECT_EQ(zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_DATABASE_READ_ONLY).getDescription(),
              QStringLiteral("Database read-only (ERR_DATABASE_READ_ONLY)"));
    EXPECT_EQ(zel::manager_sc::makeCLStatusCode(zel::manager_sc::STORAGE_OK), CLStatusCode());
    EXPECT_STREQ(storageManagerCLStatusCategory().name(), "storage_mngr");
    EXPECT_TRUE(storageManagerCLStatusCategory().isNonError(4));
    EXPECT_FALSE(storageManagerCLStatusCategory().isNonError(-2));
}

} // namespace
