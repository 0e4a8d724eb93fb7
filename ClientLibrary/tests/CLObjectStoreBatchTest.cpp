#include "CLObjectStoreBatch.h"
#include "CLObjectStore.h"
#include "CLObjectStoreConnection.h"
#include "SqliteStatusCategory.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <string>

namespace
{

// Table P (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, number INTEGER, picture BLOB) and
// table C (p INTEGER, note TEXT) of a fresh database, inspected through SQLite itself.
class CLObjectStoreBatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsValid());
        m_connection = Open("t.db3");
        ASSERT_TRUE(m_connection->ExecuteUpdate(
            CLString(L"CREATE TABLE P (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, number INTEGER, "
                     L"picture BLOB); CREATE TABLE C (p INTEGER, note TEXT);")));
        m_people = std::make_unique<CLObjectStore>(*m_connection, CLString(L"P"));
        m_notes = std::make_unique<CLObjectStore>(*m_connection, CLString(L"C"));
        m_personColumns.Add(new CLString(L"name"));
        m_personColumns.Add(new CLString(L"number"));
        m_personColumns.Add(new CLString(L"picture"));
        m_noteColumns.Add(new CLString(L"p"));
        m_noteColumns.Add(new CLString(L"note"));
    }
    void TearDown() override
    {
        m_people.reset();
        m_notes.reset();
        if (m_connection)
        {
            EXPECT_EQ(m_connection->Disconnect(), CLStatusCode());
        }
    }

    std::unique_ptr<CLObjectStoreConnection> Open(const char* file)
    {
        CLHashMap<CLString> parameters;
        parameters.Put(CLString(L"database"),
                       new CLString(m_folder.File(file).c_str(), CLFixedString::CONVERSION_UTF8));
        auto connection = std::make_unique<CLObjectStoreConnection>(parameters);
        EXPECT_TRUE(connection->Connect(true));
        return connection;
    }

    QVariant Value(const char* sql)
    {
        return m_connection->querySingleResult(CLString(sql, CLFixedString::CONVERSION_UTF8), nullptr);
    }
    long long Count(const char* table)
    {
        return Value((std::string("SELECT COUNT(*) FROM ") + table).c_str()).toLongLong();
    }

    // One person of the batch: the name given, the number as given.
    static CLStatusCode AddPerson(CLObjectStoreBulkInsert& insert, const QString& name, long long number,
                                  long long* id = nullptr)
    {
        insert.SetText(0, name);
        insert.SetInteger(1, number);
        return insert.AddRow(id);
    }

    TestTempFolder m_folder;
    std::unique_ptr<CLObjectStoreConnection> m_connection;
    std::unique_ptr<CLObjectStore> m_people;
    std::unique_ptr<CLObjectStore> m_notes;
    CLList<CLString> m_personColumns;
    CLList<CLString> m_noteColumns;
};

TEST_F(CLObjectStoreBatchTest, RowsGoInByPositionWithTheirOwnIds)
{
    CLObjectStoreBatch batch(*m_connection);
    CLObjectStoreBulkInsert people(batch, *m_people, m_personColumns);
    long long first = 0;
    long long second = 0;
    long long third = 0;
    EXPECT_EQ(AddPerson(people, QStringLiteral("Zo\u00eb"), 1LL << 40, &first), CLStatusCode());
    // Text of code points and text of a QString's UTF-8 bytes are each written as UTF-8 once.
    people.SetText(0, CLString(L"J\u00fcrgen"));
    people.SetBlob(2, QByteArray("\0\1\2", 3));
    EXPECT_EQ(people.AddRow(&second), CLStatusCode());
    people.SetText(0, CLString(QStringLiteral("\u20ac uro")));
    people.SetBlob(2, QByteArray(""));
    EXPECT_EQ(people.AddRow(&third), CLStatusCode());
    // A null QString is empty text, not NULL.
    people.SetText(0, QString());
    EXPECT_EQ(people.AddRow(), CLStatusCode());
    EXPECT_EQ(batch.Commit(), CLStatusCode());

    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
    EXPECT_EQ(Value("SELECT hex(name) FROM P WHERE number = 1099511627776").toString(), "5A6FC3AB");
    EXPECT_EQ(Value("SELECT hex(name) || '/' || hex(picture) || '/' || typeof(number) FROM P WHERE id = 2")
                  .toString(),
              "4AC3BC7267656E/000102/null");
    // Each row starts without values: the earlier row's blob is not carried on.
    EXPECT_EQ(Value("SELECT typeof(picture) || length(picture) FROM P WHERE id = 3").toString(), "blob0");
    EXPECT_EQ(Value("SELECT typeof(picture) FROM P WHERE id = 1").toString(), "null");
    EXPECT_EQ(Value("SELECT typeof(name) || length(name) FROM P WHERE id = 4").toString(), "text0");
}

// A failing row (here a name already taken, then a missing one) fails the whole batch, whether the
// batch is a transaction of its own or runs inside the caller's: every row of the batch is taken
// back, the caller's own rows stay, and the rows after the failure are refused with its status.
TEST_F(CLObjectStoreBatchTest, AFailingRowTakesTheWholeBatchBack)
{
    for (bool insideTransaction : {false, true})
    {
        SCOPED_TRACE(insideTransaction ? "inside the caller's transaction" : "alone");
        ASSERT_TRUE(m_connection->ExecuteUpdate(CLString(L"DELETE FROM P; DELETE FROM C;")));
        if (insideTransaction)
        {
            ASSERT_TRUE(m_connection->StartTransaction());
            ASSERT_TRUE(
                m_connection->ExecuteUpdate(CLString(L"INSERT INTO C (p, note) VALUES (0, 'caller');")));
        }
        const CLStatusCode constraint(19, sqliteCLStatusCategory());
        {
            CLObjectStoreBatch batch(*m_connection);
            CLObjectStoreBulkInsert people(batch, *m_people, m_personColumns);
            CLObjectStoreBulkInsert notes(batch, *m_notes, m_noteColumns);
            long long id = 0;
            EXPECT_EQ(AddPerson(people, QStringLiteral("a"), 1, &id), CLStatusCode());
            notes.SetInteger(0, id);
            notes.SetText(1, QStringLiteral("first"));
            EXPECT_EQ(notes.AddRow(), CLStatusCode());
            EXPECT_EQ(AddPerson(people, QStringLiteral("a"), 2), constraint);
            EXPECT_EQ(batch.Status(), constraint);
            EXPECT_EQ(AddPerson(people, QStringLiteral("b"), 3), constraint);
            EXPECT_EQ(notes.AddRow(), constraint);
            EXPECT_EQ(batch.Commit(), constraint);
            EXPECT_EQ(people.AddRow(), constraint);
        }
        {
            CLObjectStoreBatch batch(*m_connection);
            CLObjectStoreBulkInsert people(batch, *m_people, m_personColumns);
            EXPECT_EQ(AddPerson(people, QStringLiteral("c"), 4), CLStatusCode());
            people.SetInteger(1, 5);
            EXPECT_EQ(people.AddRow(), constraint) << "a name is NOT NULL";
            EXPECT_EQ(batch.Commit(), constraint);
        }
        if (insideTransaction)
        {
            EXPECT_TRUE(m_connection->CommitTransaction());
        }
        EXPECT_EQ(Count("P"), 0);
        EXPECT_EQ(Value("SELECT group_concat(note) FROM C").toString(),
                  insideTransaction ? QStringLiteral("caller") : QString());
    }
}

TEST_F(CLObjectStoreBatchTest, ABatchNeverCommittedIsTakenBackAndAnEndedOneTakesNoRows)
{
    {
        CLObjectStoreBatch batch(*m_connection);
        CLObjectStoreBulkInsert people(batch, *m_people, m_personColumns);
        EXPECT_EQ(AddPerson(people, QStringLiteral("a"), 1), CLStatusCode());
    }
    EXPECT_EQ(Count("P"), 0);

    CLObjectStoreBatch batch(*m_connection);
    CLObjectStoreBulkInsert people(batch, *m_people, m_personColumns);
    EXPECT_EQ(AddPerson(people, QStringLiteral("b"), 2), CLStatusCode());
    EXPECT_EQ(batch.Commit(), CLStatusCode());
    EXPECT_EQ(AddPerson(people, QStringLiteral("c"), 3), zel::makeCLStatusCode(zel::SC_INVALID_OPERATION));
    EXPECT_EQ(batch.Commit(), CLStatusCode());
    EXPECT_EQ(Value("SELECT group_concat(name) FROM P").toString(), "b");
    // The connection is free again: a transaction of its own begins and ends.
    EXPECT_TRUE(m_connection->StartTransaction());
    EXPECT_TRUE(m_connection->CommitTransaction());
}

TEST_F(CLObjectStoreBatchTest, AnInsertThatCannotBeMadeFailsTheBatch)
{
    CLList<CLString> unknown;
    unknown.Add(new CLString(L"no_such_column"));
    const std::unique_ptr<CLObjectStoreConnection> other = Open("other.db3");
    CLObjectStore elsewhere(*other, CLString(L"P"));
    const struct
    {
        const char* label;
        CLObjectStore& store;
        const CLList<CLString>& columns;
        CLStatusCode status;
    } cases[] = {
        {"unknown column", *m_people, unknown, CLStatusCode(1, sqliteCLStatusCategory())},
        {"store of another connection", elsewhere, m_personColumns,
         zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        CLObjectStoreBatch batch(*m_connection);
        CLObjectStoreBulkInsert people(batch, *m_people, m_personColumns);
        EXPECT_EQ(AddPerson(people, QStringLiteral("a"), 1), CLStatusCode());
        CLObjectStoreBulkInsert failing(batch, c.store, c.columns);
        EXPECT_EQ(batch.Status(), c.status);
        failing.SetInteger(0, 1);
        EXPECT_EQ(failing.AddRow(), c.status);
        EXPECT_EQ(AddPerson(people, QStringLiteral("b"), 2), c.status);
        EXPECT_EQ(batch.Commit(), c.status);
        EXPECT_EQ(Count("P"), 0);
    }
    EXPECT_EQ(other->Disconnect(), CLStatusCode());
}

} // namespace
