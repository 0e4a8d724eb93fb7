/*
 * Exercises an SQLite connection wrapper and its SQL text helpers on a database file in a
 * temporary folder. The fixture opens the connection before each test and closes it afterwards,
 * and the tests run statements whose rows go to a collecting handler. They pin down how a string
 * of several statements is worked through, how a handler stops a query, how Qt values map to
 * SQLite storage and back, and what close and the transaction calls return in unusual states.
 */
#include "CLSqlLiteDbConnection.h"
#include "SqliteStatusCategory.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <sqlite3.h>

namespace
{

// Keeps every row it is handed; answers `keepGoing`.
class Collector : public CLSqlResultHandler
{
public:
    explicit Collector(bool keepGoing = true) : m_keepGoing(keepGoing) {}
    bool handleRow(const QVector<QString>& columnNames, const QVector<QVariant>& values) override
    {
        // The names are replaced on each row while the rows pile up, so a query without rows
        // leaves names empty.
        names = columnNames;
        rows.append(values);
        return m_keepGoing;
    }
    QVector<QString> names;
    QVector<QVector<QVariant>> rows;

private:
    bool m_keepGoing;
};

class CLSqlLiteDbConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsValid());
        // The file name contains a u umlaut in UTF-8, so each test also covers opening a path
        // outside ASCII.
        m_connection.setDatabaseName(QString::fromStdString(m_folder.File("q\xC3\xBC.db3")));
        ASSERT_EQ(m_connection.open(), CLStatusCode());
    }
    // Closing must succeed even if a test has closed the connection already, which the wrapper
    // allows.
    void TearDown() override { EXPECT_EQ(m_connection.close(), CLStatusCode()); }

    // Members are destroyed in reverse order, so the connection goes before the folder that holds
    // its file.
    TestTempFolder m_folder;
    CLSqlLiteDbConnection m_connection;
};

TEST(CLSqlTextTest, QuotingAndEscaping)
{
    // A null QString becomes the SQL keyword NULL, while an empty one becomes a quoted empty text.
    // Apostrophes are doubled: it's turns into it''s, with outer quotes added only by quotedText.
    const struct
    {
        QString text;
        const char* quoted;
        const char* escaped;
    } cases[] = {
        {QString(), "NULL", ""},
        {QStringLiteral(""), "''", ""},
        {QStringLiteral("it's"), "'it''s'", "it''s"},
        {QString::fromUtf8("\xC3\xBC'"), "'\xC3\xBC'''", "\xC3\xBC''"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(zel_sql::quotedText(c.text), QString::fromUtf8(c.quoted));
        EXPECT_EQ(zel_sql::escapedText(c.text), QString::fromUtf8(c.escaped));
    }
}

TEST_F(CLSqlLiteDbConnectionTest, RestCarriesTheFollowingStatements)
{
    QString rest;
    Collector first;
    ASSERT_EQ(m_connection.executeQuery(QStringLiteral("SELECT 1 AS one; SELECT 2"), &first, &rest),
              CLStatusCode());
    ASSERT_EQ(first.rows.size(), 1);
    EXPECT_EQ(first.rows[0][0], QVariant(1));
    EXPECT_EQ(first.names, QVector<QString>{QStringLiteral("one")});
    // Only the first statement ran. The rest begins after its semicolon, with the blank in between
    // removed.
    EXPECT_EQ(rest, QStringLiteral("SELECT 2"));

    Collector second;
    // The same string serves as input and as output, so the call must not overwrite it while it
    // still needs the SQL. A null rest afterwards is the signal to end a loop over statements.
    ASSERT_EQ(m_connection.executeQuery(rest, &second, &rest), CLStatusCode());
    EXPECT_EQ(second.rows[0][0], QVariant(2));
    EXPECT_TRUE(rest.isNull());

    Collector none;
    // Text that holds only blanks and a comment yields no statement, and this is reported as an
    // error rather than as an empty success.
    const CLStatusCode empty = m_connection.executeQuery(QStringLiteral("  -- nothing"), &none, nullptr);
    EXPECT_EQ(empty.code(), SQLITE_MISUSE);
    EXPECT_STREQ(empty.category().name(), "sqlite3");
}

TEST_F(CLSqlLiteDbConnectionTest, HandlerStopsTheQuery)
{
    Collector stopping(false);
    const CLStatusCode status =
        m_connection.executeQuery(QStringLiteral("SELECT 1 UNION ALL SELECT 2"), &stopping, nullptr);
    // The handler refuses after row 1 of 2, so the second row is never delivered and the stop
    // appears as SQLITE_ABORT.
    EXPECT_EQ(status, CLStatusCode(SQLITE_ABORT, zel_sql::sqliteCLStatusCategory()));
    EXPECT_EQ(stopping.rows.size(), 1);
}

TEST_F(CLSqlLiteDbConnectionTest, ParametersRoundTrip)
{
    // Columns a to f have no declared type, so SQLite converts nothing on insert and typeof shows
    // what was really bound.
    ASSERT_EQ(m_connection.executeStatements(
                  QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, a, b, c, d, e, f)")),
              CLStatusCode());
    // Before any insert the id is an invalid QVariant, not 0.
    EXPECT_FALSE(m_connection.lastInsertedId().isValid());
    const QByteArray bytes("x\0y", 3);
    // The values cover null, int, text, a blob with an inner zero byte, bool and 2 to the power of
    // 40, which does not fit in 32 bits.
    const QVector<QVariant> values{QVariant(), QVariant(7),    QString::fromUtf8("gr\xC3\xBC\xC3\x9F"),
                                   bytes,      QVariant(true), QVariant(qlonglong(1) << 40)};
    Collector unused;
    ASSERT_EQ(m_connection.executeQuery(
                  QStringLiteral("INSERT INTO T (a, b, c, d, e, f) VALUES (?, ?, ?, ?, ?, ?)"), values,
                  &unused, nullptr),
              CLStatusCode());
    EXPECT_EQ(m_connection.numAffectedRows(), 1);
    EXPECT_EQ(m_connection.lastInsertedId(), QVariant(qlonglong(1)));

    Collector read;
    ASSERT_EQ(m_connection.executeQuery(QStringLiteral("SELECT a, b, c, d, e, f, typeof(e) FROM T"), &read,
                                        nullptr),
              CLStatusCode());
    ASSERT_EQ(read.rows.size(), 1);
    const QVector<QVariant>& row = read.rows[0];
    EXPECT_FALSE(row[0].isValid());
    EXPECT_EQ(row[1], QVariant(7));
    EXPECT_EQ(row[2].toString(), values[2].toString());
    EXPECT_EQ(row[3].toByteArray(), bytes);
    // A bool is bound as the text true, not as 1; typeof(e) confirms this below.
    EXPECT_EQ(row[4].toString(), QStringLiteral("true"));
    EXPECT_EQ(row[5].type(), QVariant::LongLong);
    EXPECT_EQ(row[5].toLongLong(), qlonglong(1) << 40);
    EXPECT_EQ(row[6].toString(), QStringLiteral("text"));

    const CLStatusCode tooFew = m_connection.executeQuery(QStringLiteral("SELECT ?, ?"),
                                                          QVector<QVariant>{QVariant(1)}, &unused, nullptr);
    // Two placeholders and one value: the count is checked instead of leaving the second
    // placeholder NULL.
    EXPECT_EQ(tooFew.code(), SQLITE_RANGE);
}

TEST_F(CLSqlLiteDbConnectionTest, CloseTwiceAndTransactions)
{
    ASSERT_EQ(m_connection.executeStatements(QStringLiteral("CREATE TABLE T (a)")), CLStatusCode());
    ASSERT_EQ(m_connection.beginTransaction(), CLStatusCode());
    ASSERT_EQ(m_connection.executeStatements(QStringLiteral("INSERT INTO T VALUES (1)")), CLStatusCode());
    ASSERT_EQ(m_connection.rollbackTransaction(), CLStatusCode());
    Collector count;
    ASSERT_EQ(m_connection.executeQuery(QStringLiteral("SELECT COUNT(*) FROM T"), &count, nullptr),
              CLStatusCode());
    // The table was created before the transaction and survives, while the row inserted inside it
    // is gone.
    EXPECT_EQ(count.rows[0][0], QVariant(0));
    // The rollback ended the transaction, so SQLite has nothing to commit and answers with an
    // error.
    EXPECT_EQ(m_connection.commitTransaction().code(), SQLITE_ERROR);

    EXPECT_EQ(m_connection.close(), CLStatusCode());
    EXPECT_FALSE(m_connection.isValid());
    EXPECT_EQ(m_connection.unsafeHandle(), nullptr);
    EXPECT_EQ(m_connection.close(), CLStatusCode());
    // The database name outlives close, so open needs no new setup.
    ASSERT_EQ(m_connection.open(), CLStatusCode());
    EXPECT_TRUE(m_connection.isValid());
}

} // namespace
