#include "LdapCacheDownload.h"
#include "CLObjectStoreConnection.h"
#include "CLOpenLdapSession.h"
#include "LDAPConfig.h"
#include "LDAPContactRepository.h"
#include "LdapCLStatusCategory.h"
#include "LdapCacheDatabase.h"
#include "SlapdServer.h"
#include "StorageTestEnvironment.h"
#include "TempEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>

namespace
{

const QString bindDn = QStringLiteral("cn=directory,dc=example,dc=test");

// A directory of `count` people under ou=people, with the bind account of the fixture.
std::string writeDirectory(const std::string& path, int count)
{
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream out(&file);
    out << SlapdServer::BaseEntries();
    for (int i = 0; i < count; ++i)
        out << QStringLiteral(
                   "dn: uid=p%1,ou=people,dc=example,dc=test\nobjectClass: inetOrgPerson\nuid: p%1\n"
                   "cn: Person %1\nsn: Surname%1\nmobile: 07700%2\n\n")
                   .arg(i)
                   .arg(i, 6, 10, QLatin1Char('0'));
    return path;
}

class LdapCacheDownloadTest : public ::testing::Test
{
protected:
    void Start(int entries)
    {
        ASSERT_EQ(environment.Initialize(), CLStatusCode());
        environment.SetLogin("grace");
        ASSERT_EQ(environment.Storage().Start(), CLStatusCode());
        SlapdServer::Options options;
        options.ldifPath = writeDirectory(temp.MakeDirectory("ldif") + "/people.ldif", entries);
        ASSERT_TRUE(server.Start(options, temp.MakeDirectory("slapd"))) << server.LogText();

        LDAPConfig config;
        config.setHostname(CLString(L"127.0.0.1"));
        config.setPort(CLInteger(server.LdapPort()));
        repository = std::make_unique<LDAPContactRepository>(config, &environment.Core());
        repository->setRepositoryName(CLString(L"Corp"));
        repository->setBaseDN(CLString(L"ou=people,dc=example,dc=test"));
        repository->setSearchFilter(CLString(L"(objectClass=inetOrgPerson)"));
        repository->setUpdateAttributeName(CLString(L"modifyTimestamp"));
        for (const wchar_t* attribute : {L"cn", L"sn", L"mobile"})
            ASSERT_TRUE(repository->addAttribute(CLString(attribute), ContactAttributeDef::ATTRIBUTE_STRING));

        session = std::make_unique<CLOpenLdapSession>(CLLdapSession::url(
            QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(server.LdapPort()), false));
        ASSERT_EQ(session->bind(bindDn, QStringLiteral("directorypw")), CLStatusCode());
    }

    QStringList cacheFiles()
    {
        QDir folder(QString::fromStdString(environment.AppData()) + QStringLiteral("/grace"));
        return folder.entryList({QStringLiteral("Corp_*")}, QDir::Files);
    }

    static int contactRows(CLObjectStoreConnection& connection)
    {
        CLStatusCode status;
        return connection.querySingleResult(CLString(L"SELECT count(*) FROM Contacts"), &status).toInt();
    }

    TempEnvironment temp;
    StorageTestEnvironment environment;
    SlapdServer server;
    std::unique_ptr<LDAPContactRepository> repository;
    std::unique_ptr<CLOpenLdapSession> session;
};

TEST_F(LdapCacheDownloadTest, SyncValueAndAFullDownload)
{
    Start(50);
    LdapCacheDownload download(&environment.Core(), *repository);
    QString syncValue;
    ASSERT_EQ(download.querySyncValue(*session, syncValue), CLStatusCode());
    EXPECT_TRUE(syncValue.endsWith(QLatin1Char('Z'))) << syncValue.toStdString();
    ASSERT_EQ(download.download(*session, QString(), nullptr), CLStatusCode());
    EXPECT_EQ(download.entries(), 50u);
    CLObjectStoreConnection* cache = download.takeConnection();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(contactRows(*cache), 50);
    CLStatusCode status;
    EXPECT_EQ(cache
                  ->querySingleResult(
                      CLString(L"SELECT count(*) FROM ContactAttributes WHERE key = 'mobile'"), &status)
                  .toInt(),
              50);
    // The search indexes come with the download, over every row of it.
    EXPECT_TRUE(LdapCacheDatabase::hasSearchIndexes(*cache));
    EXPECT_EQ(cache
                  ->querySingleResult(
                      CLString(L"SELECT count(*) FROM AttributeSearch WHERE value LIKE '%07700%'"), &status)
                  .toInt(),
              50);
    EXPECT_TRUE(
        download.path().ToQStringFromUtf8().contains(QRegExp(QStringLiteral("/grace/Corp_\\d{13}\\.db3$"))));
    EXPECT_EQ(cacheFiles().size(), 1);
    LdapCacheDatabase::close(cache);
}

TEST_F(LdapCacheDownloadTest, MoreEntriesThanTheSearchLimitLeaveNoFile)
{
    Start(50);
    repository->setSearchLimit(10);
    LdapCacheDownload download(&environment.Core(), *repository);
    const CLStatusCode status = download.download(*session, QString(), nullptr);
    EXPECT_EQ(status, zel::makeCLStatusCode(static_cast<zel::LdapResult_e>(4)));
    EXPECT_EQ(download.takeConnection(), nullptr);
    EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(LdapCacheDownloadTest, AStoppedDownloadEndsWithoutAFile)
{
    Start(50);
    std::atomic<bool> stop{true};
    LdapCacheDownload download(&environment.Core(), *repository);
    EXPECT_EQ(download.download(*session, QString(), &stop), zel::makeCLStatusCode(zel::SC_ABORTED));
    EXPECT_EQ(download.entries(), 0u);
    EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(LdapCacheDownloadTest, TwentyThousandEntriesDownloadWhole)
{
    Start(20000);
    LdapCacheDownload download(&environment.Core(), *repository);
    ASSERT_EQ(download.download(*session, QString(), nullptr), CLStatusCode());
    CLObjectStoreConnection* cache = download.takeConnection();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(contactRows(*cache), 20000);
    LdapCacheDatabase::close(cache);
}

TEST_F(LdapCacheDownloadTest, ALimitOverflowBeyondTenThousandEntriesLeavesNoFileEither)
{
    Start(10050);
    repository->setSearchLimit(10001);
    LdapCacheDownload download(&environment.Core(), *repository);
    EXPECT_EQ(download.download(*session, QString(), nullptr),
              zel::makeCLStatusCode(static_cast<zel::LdapResult_e>(4)));
    EXPECT_TRUE(cacheFiles().isEmpty());
}

} // namespace
