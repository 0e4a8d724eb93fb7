#include "LdapCacheDatabase.h"
#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "StorageTestEnvironment.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

class LdapCacheDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(environment.Initialize(), CLStatusCode());
        environment.SetLogin("grace");
        ASSERT_EQ(environment.Storage().Start(), CLStatusCode());
        appData = QString::fromStdString(environment.AppData());
    }

    QStringList schema(CLObjectStoreConnection& connection)
    {
        QList<QVector<QVariant>> rows;
        EXPECT_EQ(connection.GetImplementation()->Query("SELECT sql FROM sqlite_master ORDER BY rowid", rows),
                  CLStatusCode());
        QStringList statements;
        for (const QVector<QVariant>& row : rows)
            statements.append(row.value(0).toString());
        return statements;
    }

    StorageTestEnvironment environment;
    QString appData;
};

TEST_F(LdapCacheDatabaseTest, FileNameIsLoginFolderRepositoryAndMilliseconds)
{
    const QString path =
        LdapCacheDatabase::cacheFilePath(&environment.Core(), QStringLiteral("Corporate"), 1767225600123LL)
            .ToQStringFromUtf8();
    EXPECT_EQ(path, appData + QStringLiteral("/grace/Corporate_1767225600123.db3"));
}

TEST_F(LdapCacheDatabaseTest, RepositoryNameCannotLeaveTheLoginFolder)
{
    struct Case
    {
        QString name;
        QString file;
    };
    const Case cases[] = {
        {QStringLiteral("../../etc/x"), QStringLiteral("..%2F..%2Fetc%2Fx_5.db3")},
        {QStringLiteral(".."), QStringLiteral("%2E%2E_5.db3")},
        {QStringLiteral("Vertrieb Süd"), QStringLiteral("Vertrieb%20S%C3%BCd_5.db3")},
    };
    for (const Case& entry : cases)
    {
        const QString path =
            LdapCacheDatabase::cacheFilePath(&environment.Core(), entry.name, 5).ToQStringFromUtf8();
        EXPECT_EQ(path, appData + QStringLiteral("/grace/") + entry.file) << entry.name.toStdString();
    }
}

TEST_F(LdapCacheDatabaseTest, NewCacheHoldsExactlyTheThreeTables)
{
    const CLString path = LdapCacheDatabase::cacheFilePath(&environment.Core(), QStringLiteral("A"), 1);
    CLObjectStoreConnection* connection = LdapCacheDatabase::create(path);
    ASSERT_NE(connection, nullptr);
    const QStringList statements = schema(*connection);
    ASSERT_EQ(statements.size(), 5); // two automatic indexes have no statement
    QStringList created;
    for (const QString& statement : statements)
        if (!statement.isEmpty())
            created.append(statement);
    ASSERT_EQ(created.size(), 3);
    EXPECT_EQ(created[0],
              QStringLiteral("CREATE TABLE DbMetadata (  key           TEXT    PRIMARY KEY NOT NULL,  "
                             "value         TEXT)"));
    EXPECT_EQ(created[1],
              QStringLiteral("CREATE TABLE Contacts (  id            INTEGER PRIMARY KEY NOT NULL,  "
                             "assigned_uid  TEXT    UNIQUE      NOT NULL)"));
    EXPECT_EQ(
        created[2],
        QStringLiteral("CREATE TABLE ContactAttributes (  contact_id    INTEGER             NOT NULL,  key  "
                       "         TEXT                NOT NULL,  type          INTEGER DEFAULT 1   NOT NULL,  "
                       "value         TEXT,  CONSTRAINT FK_ContactAttributes_Contacts    FOREIGN KEY "
                       "(contact_id) REFERENCES Contacts (id))"));
    EXPECT_EQ(StorageTestEnvironment::Mode(path.ToQStringFromUtf8().toStdString()), 0600);
    LdapCacheDatabase::close(connection);
}

TEST_F(LdapCacheDatabaseTest, AnExistingFileIsNeitherReplacedNorLaidOutAgain)
{
    const CLString path = LdapCacheDatabase::cacheFilePath(&environment.Core(), QStringLiteral("A"), 2);
    CLObjectStoreConnection* first = LdapCacheDatabase::create(path);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->ExecuteUpdate(CLString(L"INSERT INTO Contacts (assigned_uid) VALUES ('cn=kept')")));
    CLStatusCode status;
    EXPECT_EQ(LdapCacheDatabase::create(path, &status), nullptr);
    EXPECT_NE(status.code(), 0);
    EXPECT_TRUE(QFile::exists(path.ToQStringFromUtf8()));
    CLStatusCode query;
    EXPECT_EQ(first->querySingleResult(CLString(L"SELECT assigned_uid FROM Contacts"), &query).toString(),
              QStringLiteral("cn=kept"));
    LdapCacheDatabase::close(first);
}

TEST_F(LdapCacheDatabaseTest, OpeningAMissingCacheDoesNotCreateIt)
{
    const CLString path = LdapCacheDatabase::cacheFilePath(&environment.Core(), QStringLiteral("A"), 3);
    EXPECT_EQ(LdapCacheDatabase::open(path), nullptr);
    EXPECT_FALSE(QFile::exists(path.ToQStringFromUtf8()));
    EXPECT_EQ(LdapCacheDatabase::open(CLString()), nullptr);
}

TEST_F(LdapCacheDatabaseTest, DiscardDeletesTheFileAndReopenFindsAKeptOne)
{
    const CLString kept = LdapCacheDatabase::cacheFilePath(&environment.Core(), QStringLiteral("A"), 4);
    LdapCacheDatabase::close(LdapCacheDatabase::create(kept));
    CLObjectStoreConnection* reopened = LdapCacheDatabase::open(kept);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(schema(*reopened).mid(0, 5).filter(QStringLiteral("CREATE TABLE")).size(), 3);
    LdapCacheDatabase::discard(reopened, kept);
    EXPECT_FALSE(QFile::exists(kept.ToQStringFromUtf8()));
}

// A cache written before the search indexes existed gets them when it is opened, over the rows it
// holds; opening it again adds nothing.
TEST_F(LdapCacheDatabaseTest, AnOlderCacheGetsTheSearchIndexesWhenOpened)
{
    const CLString path = LdapCacheDatabase::cacheFilePath(&environment.Core(), QStringLiteral("A"), 5);
    CLObjectStoreConnection* written = LdapCacheDatabase::create(path);
    ASSERT_NE(written, nullptr);
    ASSERT_TRUE(written->ExecuteUpdate(
        CLString(L"INSERT INTO Contacts (id, assigned_uid) VALUES (1, 'cn=a'); INSERT INTO ContactAttributes "
                 L"(contact_id, key, value) VALUES (1, 'sn', 'Zimmermann'), (1, 'mobile', '07700900123')")));
    EXPECT_FALSE(LdapCacheDatabase::hasSearchIndexes(*written));
    LdapCacheDatabase::close(written);

    for (int opening = 0; opening < 2; ++opening)
    {
        CLObjectStoreConnection* cache = LdapCacheDatabase::open(path);
        ASSERT_NE(cache, nullptr);
        EXPECT_TRUE(LdapCacheDatabase::hasSearchIndexes(*cache));
        const QStringList statements = schema(*cache);
        EXPECT_EQ(statements
                      .filter(QStringLiteral("CREATE INDEX ContactAttributesContact ON "
                                             "ContactAttributes (contact_id)"))
                      .size(),
                  1);
        EXPECT_EQ(statements
                      .filter(QStringLiteral("CREATE INDEX ContactAttributesValue ON "
                                             "ContactAttributes (value)"))
                      .size(),
                  1);
        EXPECT_EQ(statements.filter(QStringLiteral("CREATE VIRTUAL TABLE AttributeSearch")).size(), 1);
        CLStatusCode query;
        EXPECT_EQ(
            cache
                ->querySingleResult(
                    CLString(L"SELECT count(*) FROM AttributeSearch WHERE value LIKE '%MERMA%'"), &query)
                .toInt(),
            1);
        EXPECT_EQ(query, CLStatusCode());
        LdapCacheDatabase::close(cache);
    }
}

} // namespace
