#include "CLObjectStore.h"
#include "CLBoolean.h"
#include "CLBuffer.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "CLObjectStoreConnection.h"
#include "SqliteStatusCategory.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <sqlite3.h>
#include <string>

namespace
{

// A store on table T (A TEXT, B INTEGER) of a fresh database, inspected through SQLite itself.
class CLObjectStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsValid());
        CLHashMap<CLString> parameters;
        parameters.Put(CLString(L"database"),
                       new CLString(m_folder.File("t.db3").c_str(), CLFixedString::CONVERSION_UTF8));
        m_connection = std::make_unique<CLObjectStoreConnection>(parameters);
        ASSERT_TRUE(m_connection->Connect(true));
        ASSERT_TRUE(m_connection->ExecuteUpdate(CLString(L"CREATE TABLE T (id INTEGER PRIMARY KEY, A TEXT, B "
                                                         L"INTEGER, C BLOB, D TEXT NOT NULL DEFAULT '');")));
        m_store = std::make_unique<CLObjectStore>(*m_connection, CLString(L"T"));
    }
    void TearDown() override
    {
        m_store.reset();
        if (m_connection)
        {
            EXPECT_EQ(m_connection->Disconnect(), CLStatusCode());
        }
    }

    static std::unique_ptr<CLList<CLString>> Columns(std::initializer_list<const wchar_t*> names)
    {
        auto list = std::make_unique<CLList<CLString>>();
        for (const wchar_t* name : names)
            list->Add(new CLString(name));
        return list;
    }
    static CLObjectHashMap* Row(const wchar_t* a, int b)
    {
        auto* row = new CLObjectHashMap();
        row->Put(CLString(L"A"), new CLString(a));
        row->Put(CLString(L"B"), new CLInteger(b));
        return row;
    }
    void Fill(int count)
    {
        for (int i = 1; i <= count; ++i)
        {
            std::unique_ptr<CLObjectHashMap> row(Row(L"x", i));
            ASSERT_TRUE(m_store->Add(*row));
        }
    }
    long long Count(const char* where = "1")
    {
        const std::string sql = std::string("SELECT COUNT(*) FROM T WHERE ") + where;
        return m_connection->querySingleResult(CLString(sql.c_str(), CLFixedString::CONVERSION_UTF8), nullptr)
            .toLongLong();
    }
    static const CLString& Text(const CLObjectHashMap& row, const wchar_t* column)
    {
        return *static_cast<const CLString*>(row.Get(CLString(column)));
    }

    TestTempFolder m_folder;
    std::unique_ptr<CLObjectStoreConnection> m_connection;
    std::unique_ptr<CLObjectStore> m_store;
};

TEST_F(CLObjectStoreTest, GetListLimits)
{
    Fill(3);
    const auto columns = Columns({L"B"});
    const struct
    {
        int limit;
        int rows;
    } cases[] = {{0, 3}, {-1, 3}, {1, 1}, {2, 2}};
    for (const auto& c : cases)
    {
        CLList<CLObjectHashMap> rows;
        EXPECT_TRUE(m_store->GetList(*columns, rows, c.limit));
        EXPECT_EQ(rows.Count(), c.rows) << c.limit;
    }
}

TEST_F(CLObjectStoreTest, GetListOrdersWithAndWithoutDirection)
{
    Fill(3);
    const auto columns = Columns({L"B"});
    CLList<CLObjectHashMap> ascending;
    ASSERT_TRUE(m_store->GetList(*columns, ascending, CLObjectHashMap(), CLString(L"B"), CLString(), -1));
    CLList<CLObjectHashMap> descending;
    ASSERT_TRUE(
        m_store->GetList(*columns, descending, CLObjectHashMap(), CLString(L"B"), CLString(L"DESC"), 2));
    ASSERT_EQ(ascending.Count(), 3);
    ASSERT_EQ(descending.Count(), 2);
    EXPECT_EQ(*ascending.Get(0)->Get(CLString(L"B")), CLInteger(1));
    EXPECT_EQ(*descending.Get(0)->Get(CLString(L"B")), CLInteger(3));
    EXPECT_EQ(*descending.Get(1)->Get(CLString(L"B")), CLInteger(2));
}

// Values travel as parameters: quotes and SQL in a value are plain text.
TEST_F(CLObjectStoreTest, ValuesAreNeverReadAsSql)
{
    const wchar_t* const hostile[] = {L"it's", L"x'); DROP TABLE T; --", L"' OR '1'='1"};
    for (const wchar_t* text : hostile)
    {
        std::unique_ptr<CLObjectHashMap> row(Row(text, 1));
        ASSERT_TRUE(m_store->Add(*row));
    }
    EXPECT_EQ(Count(), 3);
    const auto columns = Columns({L"A"});
    for (const wchar_t* text : hostile)
    {
        CLObjectHashMap conditions;
        conditions.Put(CLString(L"A"), new CLString(text));
        CLObjectHashMap row;
        ASSERT_TRUE(m_store->Get(*columns, row, conditions));
        EXPECT_TRUE(Text(row, L"A") == text);
    }
    CLObjectHashMap noMatch;
    noMatch.Put(CLString(L"A"), new CLString(L"' OR '1'='1' --"));
    EXPECT_TRUE(m_store->Delete(noMatch));
    EXPECT_EQ(Count(), 3);
}

TEST_F(CLObjectStoreTest, ValuesOfOtherKindsRunNothing)
{
    Fill(1);
    const auto columns = Columns({L"A"});
    CLObjectHashMap flag;
    flag.Put(CLString(L"B"), new CLBoolean(true));
    CLObjectHashMap row;
    EXPECT_FALSE(m_store->Get(*columns, row, flag));
    EXPECT_FALSE(m_store->Add(flag));
    EXPECT_FALSE(m_store->Update(CLString(), flag));
    EXPECT_FALSE(m_store->Delete(flag));
    CLObjectHashMap buffer;
    buffer.Put(CLString(L"C"), new CLBuffer("ab", 2));
    EXPECT_FALSE(m_store->Delete(buffer));
    EXPECT_EQ(Count(), 1);
}

TEST_F(CLObjectStoreTest, InsertNumbersRowsFromTheFirstId)
{
    CLList<CLObjectHashMap> rows;
    rows.Add(Row(L"a", 1));
    rows.Add(Row(L"b", 2));
    auto* partial = new CLObjectHashMap();
    partial->Put(CLString(L"A"), new CLString(L"c"));
    partial->Put(CLString(L"B"), new CLBoolean(true));
    rows.Add(partial);
    const auto columns = Columns({L"A", L"B"});
    ASSERT_TRUE(m_connection->ExecuteUpdate(CLString(L"INSERT INTO T (id, D) VALUES (40, 'seed');")));
    long long first = -1;
    EXPECT_EQ(m_store->Insert(*columns, rows, &first), CLStatusCode());
    EXPECT_EQ(first, 41);
    EXPECT_EQ(Count("id = 42 AND A = 'b'"), 1);
    EXPECT_EQ(Count("id = 43 AND A = 'c' AND B IS NULL"), 1);
    long long untouched = -1;
    CLList<CLObjectHashMap> none;
    EXPECT_EQ(m_store->Insert(*columns, none, &untouched), CLStatusCode());
    EXPECT_EQ(untouched, -1);
}

TEST_F(CLObjectStoreTest, InsertStopsAtTheFailingRow)
{
    CLList<CLObjectHashMap> rows;
    auto* good = Row(L"a", 1);
    good->Put(CLString(L"id"), new CLInteger(1));
    auto* clash = Row(L"b", 2);
    clash->Put(CLString(L"id"), new CLInteger(1));
    rows.Add(good);
    rows.Add(clash);
    long long first = -1;
    const auto columns = Columns({L"id", L"A", L"B"});
    const CLStatusCode status = m_store->Insert(*columns, rows, &first);
    EXPECT_EQ(status.code(), SQLITE_CONSTRAINT);
    EXPECT_STREQ(status.category().name(), "sqlite");
    EXPECT_EQ(first, -1);
    EXPECT_EQ(Count("A = 'a'"), 1);
}

TEST_F(CLObjectStoreTest, AddStoresBuffersAsTheirWrittenBytes)
{
    CLObjectHashMap row;
    auto* buffer = new CLBuffer(static_cast<std::size_t>(16));
    buffer->Write("a\0b", 3);
    row.Put(CLString(L"C"), buffer);
    row.Put(CLString(L"A"), new CLString(L"blob"));
    CLInteger id;
    ASSERT_TRUE(m_store->Add(row, id));
    EXPECT_EQ(id.Value(), 1);
    EXPECT_EQ(row.Get(CLString(L"C")), buffer);
    EXPECT_EQ(buffer->GetPosition(), 3u);
    EXPECT_EQ(Count("length(C) = 3 AND hex(C) = '610062'"), 1);

    const auto columns = Columns({L"C"});
    CLObjectHashMap read;
    ASSERT_TRUE(m_store->Get(*columns, read));
    EXPECT_EQ(*read.Get(CLString(L"C")), *buffer);
}

TEST_F(CLObjectStoreTest, RowIdsAreSixtyFourBits)
{
    CLObjectHashMap big;
    big.Put(CLString(L"id"), new CLInt64(5000000000LL));
    big.Put(CLString(L"A"), new CLString(L"big"));
    CLInteger narrow(7);
    EXPECT_FALSE(m_store->Add(big, narrow));
    EXPECT_EQ(narrow.Value(), 7);
    EXPECT_EQ(Count(), 0);

    CLInt64 wide;
    ASSERT_TRUE(m_store->Add(big, wide));
    EXPECT_EQ(wide.Value(), 5000000000LL);
    const auto columns = Columns({L"rowid", L"id"});
    CLObjectHashMap read;
    ASSERT_TRUE(m_store->Get(*columns, read));
    EXPECT_EQ(*read.Get(CLString(L"rowid")), CLInt64(5000000000LL));
    EXPECT_EQ(*read.Get(CLString(L"id")), CLInt64(5000000000LL));
}

TEST_F(CLObjectStoreTest, AddRefusesIncompleteRows)
{
    ASSERT_TRUE(m_connection->ExecuteUpdate(CLString(L"CREATE TABLE N (X TEXT NOT NULL, Y TEXT);")));
    CLObjectStore strict(*m_connection, CLString(L"N"));
    CLObjectHashMap onlyY;
    onlyY.Put(CLString(L"Y"), new CLString(L"y"));
    EXPECT_FALSE(strict.Add(onlyY));

    CLList<CLObjectHashMap> rows;
    rows.Add(Row(L"a", 1));
    auto* lacking = new CLObjectHashMap();
    lacking->Put(CLString(L"A"), new CLString(L"b"));
    rows.Add(lacking);
    const auto columns = Columns({L"A", L"B"});
    EXPECT_FALSE(m_store->Add(*columns, rows));
    EXPECT_EQ(Count(), 0);
    EXPECT_FALSE(m_store->Add(*columns, CLList<CLObjectHashMap>()));
    EXPECT_FALSE(m_store->Add(CLObjectHashMap()));

    lacking->Put(CLString(L"B"), new CLInteger(2));
    EXPECT_TRUE(m_store->Add(*columns, rows));
    EXPECT_EQ(Count(), 2);
}

TEST_F(CLObjectStoreTest, UpdateByKeysAndReportsFailures)
{
    Fill(3);
    CLObjectHashMap all;
    all.Put(CLString(L"A"), new CLString(L"every"));
    EXPECT_TRUE(m_store->Update(CLString(), all));
    EXPECT_EQ(Count("A = 'every'"), 3);

    EXPECT_FALSE(m_store->Update(CLString(L"B"), all));

    CLObjectHashMap one;
    one.Put(CLString(L"B"), new CLInteger(2));
    one.Put(CLString(L"A"), new CLString(L"two"));
    EXPECT_TRUE(m_store->Update(CLString(L"B"), one));
    EXPECT_EQ(Count("A = 'two' AND B = 2"), 1);

    const auto keys = Columns({L"A", L"B"});
    EXPECT_TRUE(m_store->Update(*keys, one));
    EXPECT_FALSE(m_store->Update(CLList<CLString>(), one));

    // A write that SQLite refuses is a failure, not a silent success.
    CLObjectHashMap clash;
    clash.Put(CLString(L"id"), new CLInteger(1));
    clash.Put(CLString(L"B"), new CLInteger(2));
    EXPECT_FALSE(m_store->Update(CLString(L"B"), clash));
    EXPECT_EQ(Count("id = 2 AND B = 2"), 1);
}

TEST_F(CLObjectStoreTest, DeletesNeedTheirConditions)
{
    Fill(4);
    EXPECT_FALSE(m_store->Delete(CLObjectHashMap()));
    EXPECT_FALSE(m_store->Delete(CLString(L"B"), CLObjectList()));
    EXPECT_FALSE(m_store->Delete(*Columns({L"B"}), CLList<CLString>()));
    EXPECT_EQ(Count(), 4);

    EXPECT_TRUE(m_store->Delete(CLString(L"B"), CLInteger(1)));
    CLObjectList values;
    values.Add(new CLInteger(2));
    values.Add(new CLInt64(3));
    EXPECT_TRUE(m_store->Delete(CLString(L"B"), values));
    EXPECT_EQ(Count(), 1);

    CLList<CLString> texts;
    texts.Add(new CLString(L"SELECT MAX(B) FROM T"));
    EXPECT_TRUE(m_store->Delete(*Columns({L"B"}), texts));
    EXPECT_EQ(Count(), 0);
}

TEST_F(CLObjectStoreTest, CountAllAndDeleteAll)
{
    unsigned int count = 99;
    EXPECT_TRUE(m_store->CountAll(count));
    EXPECT_EQ(count, 0u);
    Fill(5);
    EXPECT_TRUE(m_store->CountAll(count));
    EXPECT_EQ(count, 5u);
    EXPECT_TRUE(m_store->DeleteAll());
    EXPECT_EQ(Count(), 0);
}

TEST_F(CLObjectStoreTest, StoreOverAQueryReadsTheQuery)
{
    CLObjectStore query(*m_connection, CLString(L"Q"), CLString(L"SELECT 1 AS A UNION ALL SELECT 2"));
    const auto columns = Columns({L"A"});
    CLList<CLObjectHashMap> rows;
    ASSERT_TRUE(query.GetList(*columns, rows, CLString(L"A"), -1));
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(*rows.Get(1)->Get(CLString(L"A")), CLInteger(2));
    EXPECT_FALSE(query.DeleteAll());
}

TEST_F(CLObjectStoreTest, TextRoundTripsThroughUtf8)
{
    const wchar_t text[] = {L'G', 0x00FC, L'n', 0x0434, 0x1F600, 0};
    CLObjectHashMap row;
    row.Put(CLString(L"A"), new CLString(text));
    ASSERT_TRUE(m_store->Add(row));
    EXPECT_EQ(Count("A = 'G\xC3\xBCn\xD0\xB4\xF0\x9F\x98\x80'"), 1);
    const auto columns = Columns({L"A"});
    CLObjectHashMap read;
    ASSERT_TRUE(m_store->Get(*columns, read));
    EXPECT_EQ(Text(read, L"A").ToQString(), CLString(text).ToQString());
}

} // namespace
