#include "CLObjectStoreConnection.h"
#include "CLBoolean.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "CLObjectStore.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "SqliteStatusCategory.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sqlite3.h>
#include <thread>

namespace
{

class CLObjectStoreConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.IsValid()); }

    static std::unique_ptr<CLObjectStoreConnection> ConnectionFor(const std::string& path)
    {
        CLHashMap<CLString> parameters;
        parameters.Put(CLString(L"database"), new CLString(path.c_str(), CLFixedString::CONVERSION_UTF8));
        return std::make_unique<CLObjectStoreConnection>(parameters);
    }

    std::string Path() const { return m_folder.File("store.db3"); }

    TestTempFolder m_folder;
};

CLList<CLString>* Columns(std::initializer_list<const wchar_t*> names)
{
    auto* list = new CLList<CLString>();
    for (const wchar_t* name : names)
        list->Add(new CLString(name));
    return list;
}

TEST_F(CLObjectStoreConnectionTest, OpenWithoutCreateRefusesMissingFileThenCreateMakesIt)
{
    auto owned = ConnectionFor(Path());
    CLObjectStoreConnection& connection = *owned;
    const CLStatusCode refused = connection.Open(false);
    EXPECT_EQ(refused.code(), SQLITE_CANTOPEN);
    EXPECT_STREQ(refused.category().name(), "sqlite");
    EXPECT_EQ(connection.GetImplementation()->Handle(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Path()));

    EXPECT_EQ(connection.Open(true), CLStatusCode());
    EXPECT_TRUE(std::filesystem::exists(Path()));
    EXPECT_EQ(connection.Disconnect(), CLStatusCode());
    EXPECT_EQ(connection.Disconnect(), CLStatusCode());
}

// Paths reach the core as their UTF-8 bytes one per unit, as the library's files take them; the
// database must land in that very folder, not in a twice-encoded twin.
TEST_F(CLObjectStoreConnectionTest, PathBytesAreNotEncodedTwice)
{
    const std::string folder = m_folder.File("gr\xC3\xBCn");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string path = folder + "/store.db3";
    CLHashMap<CLString> parameters;
    parameters.Put(CLString(L"database"), new CLString(path.c_str(), CLFixedString::CONVERSION_LATIN1));
    CLObjectStoreConnection connection(parameters);
    ASSERT_TRUE(connection.Connect(true));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(connection.Disconnect(), CLStatusCode());
}

TEST_F(CLObjectStoreConnectionTest, ConnectFailsInAMissingFolder)
{
    auto connection = ConnectionFor(m_folder.File("missing/store.db3"));
    EXPECT_FALSE(connection->Connect(true));
}

TEST_F(CLObjectStoreConnectionTest, SingleResultNeedsExactlyOneValue)
{
    auto owned = ConnectionFor(Path());
    CLObjectStoreConnection& connection = *owned;
    ASSERT_TRUE(connection.Connect(true));
    CLStatusCode status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
    const QVariant version = connection.querySingleResult(CLString(L"PRAGMA user_version;"), &status);
    EXPECT_EQ(version.type(), QVariant::Int);
    EXPECT_EQ(version.toInt(), 0);
    EXPECT_EQ(status, CLStatusCode());

    struct Case
    {
        const wchar_t* sql;
        int code;
        const char* category;
    };
    const Case cases[] = {
        {L"SELECT 1 UNION ALL SELECT 2;", zel::SC_INVALID_OPERATION, "default"},
        {L"SELECT 1, 2;", zel::SC_INVALID_OPERATION, "default"},
        {L"SELECT FROM nothing;", SQLITE_ERROR, "sqlite"},
    };
    for (const Case& c : cases)
    {
        status.clear();
        EXPECT_FALSE(connection.querySingleResult(CLString(c.sql), &status).isValid());
        EXPECT_EQ(status.code(), c.code);
        EXPECT_STREQ(status.category().name(), c.category);
    }
    connection.Disconnect();
}

TEST_F(CLObjectStoreConnectionTest, IntegersAreReadWithAllSixtyFourBits)
{
    auto owned = ConnectionFor(Path());
    CLObjectStoreConnection& connection = *owned;
    ASSERT_TRUE(connection.Connect(true));
    ASSERT_TRUE(connection.ExecuteUpdate(CLString(L"CREATE TABLE T (A INTEGER, B TEXT); "
                                                  L"INSERT INTO T VALUES (4294967297, NULL);")));

    std::unique_ptr<CLList<CLString>> columns(Columns({L"A", L"B"}));
    CLObjectHashMap row;
    ASSERT_TRUE(connection.GetImplementation()->Query(CLString(L"SELECT A, B FROM T;"), *columns, row));
    auto* big = dynamic_cast<CLInt64*>(row.Get(CLString(L"A")));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->Value(), 4294967297LL);
    EXPECT_EQ(row.Get(CLString(L"B")), nullptr);
    EXPECT_EQ(row.Count(), 1);

    const QVariant value = connection.querySingleResult(CLString(L"SELECT A FROM T;"), nullptr);
    EXPECT_EQ(value.type(), QVariant::LongLong);
    EXPECT_EQ(value.toLongLong(), 4294967297LL);

    const QVariant small = connection.querySingleResult(CLString(L"SELECT -5;"), nullptr);
    EXPECT_EQ(small.type(), QVariant::Int);
    connection.Disconnect();
}

TEST_F(CLObjectStoreConnectionTest, RecordQueryWithoutRowLeavesTheRecordAlone)
{
    auto owned = ConnectionFor(Path());
    CLObjectStoreConnection& connection = *owned;
    ASSERT_TRUE(connection.Connect(true));
    ASSERT_TRUE(connection.ExecuteUpdate(CLString(L"CREATE TABLE T (A INTEGER);")));
    std::unique_ptr<CLList<CLString>> columns(Columns({L"A"}));
    CLObjectHashMap row;
    row.Put(CLString(L"A"), new CLInteger(9));
    EXPECT_FALSE(connection.GetImplementation()->Query(CLString(L"SELECT A FROM T;"), *columns, row));
    EXPECT_EQ(*row.Get(CLString(L"A")), CLInteger(9));
    connection.Disconnect();
}

// The statements prepared for reads are kept for the next read of the same text, hold no lock on
// the file between reads, and go when the connection closes.
TEST_F(CLObjectStoreConnectionTest, ReadsReuseTheirStatementsWithoutHoldingTheFile)
{
    auto owned = ConnectionFor(Path());
    CLObjectStoreConnection& connection = *owned;
    ASSERT_TRUE(connection.Connect(true));
    ASSERT_TRUE(
        connection.ExecuteUpdate(CLString(L"CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1), (2);")));
    CLObjectStore store(connection, CLString(L"T"));
    std::unique_ptr<CLList<CLString>> columns(Columns({L"A"}));
    sqlite3* handle = connection.GetImplementation()->Handle();
    const auto prepared = [handle]
    {
        int count = 0;
        for (sqlite3_stmt* statement = sqlite3_next_stmt(handle, nullptr); statement != nullptr;
             statement = sqlite3_next_stmt(handle, statement))
            ++count;
        return count;
    };
    for (int value : {1, 2, 1})
    {
        CLObjectHashMap where;
        where.Put(CLString(L"A"), new CLInteger(value));
        CLList<CLObjectHashMap> rows;
        ASSERT_TRUE(store.GetList(*columns, rows, where, -1));
        ASSERT_EQ(rows.Count(), 1);
        EXPECT_EQ(*rows.Get(0)->Get(CLString(L"A")), CLInteger(value));
    }
    EXPECT_EQ(prepared(), 1) << "one statement for the three reads of one text";
    CLList<CLObjectHashMap> all;
    ASSERT_TRUE(store.GetList(*columns, all, -1));
    EXPECT_EQ(prepared(), 2);

    // Another connection writes to the file, and this one changes the table, between the reads.
    auto other = ConnectionFor(Path());
    ASSERT_TRUE(other->Connect(false));
    EXPECT_TRUE(other->ExecuteUpdate(CLString(L"BEGIN IMMEDIATE; INSERT INTO T VALUES (3); COMMIT;")));
    EXPECT_EQ(other->Disconnect(), CLStatusCode());
    EXPECT_TRUE(connection.ExecuteUpdate(CLString(L"ALTER TABLE T ADD COLUMN B TEXT;")));
    CLList<CLObjectHashMap> again;
    ASSERT_TRUE(store.GetList(*columns, again, -1));
    EXPECT_EQ(again.Count(), 3);
    EXPECT_EQ(connection.Disconnect(), CLStatusCode());
}

TEST(CLObjectStoreConnectionLiteralTest, LiteralsOfValues)
{
    CLString out(L"unchanged");
    const CLString quoted(L"it's");
    EXPECT_TRUE(CLObjectStoreConnectionImplementation::AsQueryString(&quoted, &out));
    EXPECT_TRUE(out == L"'it''s'");
    const CLInteger minusFive(-5);
    EXPECT_TRUE(CLObjectStoreConnectionImplementation::AsQueryString(&minusFive, &out));
    EXPECT_TRUE(out == L"-5");
    const CLInt64 big(4294967297LL);
    EXPECT_TRUE(CLObjectStoreConnectionImplementation::AsQueryString(&big, &out));
    EXPECT_TRUE(out == L"4294967297");
    const CLBoolean flag(true);
    EXPECT_FALSE(CLObjectStoreConnectionImplementation::AsQueryString(&flag, &out));
    EXPECT_TRUE(out == L"4294967297");
    EXPECT_FALSE(CLObjectStoreConnectionImplementation::AsQueryString(nullptr, &out));
}

TEST_F(CLObjectStoreConnectionTest, NestedBeginIsRefusedAndTransactionsPair)
{
    auto owned = ConnectionFor(Path());
    CLObjectStoreConnection& connection = *owned;
    ASSERT_TRUE(connection.Connect(true));
    ASSERT_TRUE(connection.ExecuteUpdate(CLString(L"CREATE TABLE T (A INTEGER);")));
    EXPECT_TRUE(connection.StartTransaction());
    EXPECT_FALSE(connection.StartTransaction());
    EXPECT_EQ(connection.BeginTransaction().code(), SQLITE_ERROR);
    EXPECT_TRUE(connection.ExecuteUpdate(CLString(L"INSERT INTO T VALUES (1);")));
    EXPECT_TRUE(connection.RollbackTransaction());
    EXPECT_FALSE(connection.RollbackTransaction());
    EXPECT_EQ(connection.querySingleResult(CLString(L"SELECT COUNT(*) FROM T;"), nullptr).toInt(), 0);
    EXPECT_TRUE(connection.StartTransaction());
    EXPECT_TRUE(connection.ExecuteUpdate(CLString(L"INSERT INTO T VALUES (2);")));
    EXPECT_TRUE(connection.CommitTransaction());
    EXPECT_FALSE(connection.CommitTransaction());
    EXPECT_EQ(connection.querySingleResult(CLString(L"SELECT COUNT(*) FROM T;"), nullptr).toInt(), 1);
    connection.Disconnect();
}

// One thread writes inside a transaction it then rolls back, while another thread writes through
// the same connection: the second thread's row must survive the first one's rollback.
TEST_F(CLObjectStoreConnectionTest, RollbackOnOneThreadKeepsTheOtherThreadsWrite)
{
    auto owned = ConnectionFor(Path());
    CLObjectStoreConnection& connection = *owned;
    ASSERT_TRUE(connection.Connect(true));
    ASSERT_TRUE(connection.ExecuteUpdate(CLString(L"CREATE TABLE T (NAME TEXT);")));
    CLObjectStore store(connection, CLString(L"T"));

    std::atomic<bool> transactionOpen{false};
    std::atomic<bool> otherAdded{false};
    std::thread rollingBack(
        [&]
        {
            ASSERT_TRUE(connection.StartTransaction());
            CLObjectHashMap row;
            row.Put(CLString(L"NAME"), new CLString(L"discarded"));
            EXPECT_TRUE(store.Add(row));
            transactionOpen = true;
            // A window for the other thread to try its write while the transaction is open.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(connection.RollbackTransaction());
        });
    std::thread writing(
        [&]
        {
            while (!transactionOpen)
                std::this_thread::yield();
            CLObjectHashMap row;
            row.Put(CLString(L"NAME"), new CLString(L"kept"));
            EXPECT_TRUE(store.Add(row));
            otherAdded = true;
        });
    rollingBack.join();
    writing.join();
    ASSERT_TRUE(otherAdded);

    std::unique_ptr<CLList<CLString>> columns(Columns({L"NAME"}));
    CLList<CLObjectHashMap> rows;
    ASSERT_TRUE(store.GetList(*columns, rows, -1));
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_TRUE(*static_cast<CLString*>(rows.Get(0)->Get(CLString(L"NAME"))) == L"kept");
    connection.Disconnect();
}

TEST_F(CLObjectStoreConnectionTest, StatusTextsComeFromSqlite)
{
    const CLStatusCode busy(SQLITE_BUSY, sqliteCLStatusCategory());
    EXPECT_EQ(busy.getDescription(), QString::fromUtf8(sqlite3_errstr(SQLITE_BUSY)));
    EXPECT_STREQ(zel_sql::sqliteCLStatusCategory().name(), "sqlite3");
    EXPECT_NE(&zel_sql::sqliteCLStatusCategory(), &sqliteCLStatusCategory());
    EXPECT_FALSE(busy.isNonError());
}

} // namespace
