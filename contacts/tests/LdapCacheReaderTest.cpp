#include "LdapCacheReader.h"
#include "AttributesHandler.h"
#include "CLContactDetails.h"
#include "CLObjectStoreConnection.h"
#include "ContactAttributeManager.h"
#include "LdapCacheDatabase.h"
#include "LdapFavoritesStore.h"
#include "StorageTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{

using Values = std::vector<std::pair<QString, QString>>;

const QString uri = QStringLiteral("ts:ldap:Corp");

class LdapCacheReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(environment.Initialize(), CLStatusCode());
        environment.SetLogin("grace");
        ASSERT_EQ(environment.Storage().Start(), CLStatusCode());
        ASSERT_TRUE(
            environment.Storage()
                .GetConnection(StorageManager::DATABASE_USER)
                ->ExecuteUpdate(CLString(
                    L"INSERT INTO SynchedRepositories (id, repository_uid, schema_version, type) VALUES "
                    L"(7, 'ts:ldap:Corp', '1', 0)")));
        cache = download(1);
    }
    void TearDown() override
    {
        for (CLObjectStoreConnection* connection : connections)
            LdapCacheDatabase::close(connection);
    }

    // A cache file holding the directory below, as a download writes it.
    CLObjectStoreConnection* download(qint64 stamp)
    {
        CLObjectStoreConnection* connection = LdapCacheDatabase::create(
            LdapCacheDatabase::cacheFilePath(&environment.Core(), QStringLiteral("Corp"), stamp));
        EXPECT_NE(connection, nullptr);
        connections.push_back(connection);
        AttributesHandler handler(*connection);
        handler.setCatalogue(catalogue);
        const std::vector<std::pair<QString, Values>> entries = {
            {QStringLiteral("cn=obrien"),
             {{QStringLiteral("sn"), QStringLiteral("O'Brien")},
              {QStringLiteral("mobile"), QStringLiteral("+44123456789")},
              {QStringLiteral("fixedTelephoneNumber"), QStringLiteral("0201")}}},
            {QStringLiteral("cn=abc"),
             {{QStringLiteral("sn"), QStringLiteral("abc")},
              {QStringLiteral("mobile"), QStringLiteral("0123456789")}}},
            {QStringLiteral("cn=zeros"),
             {{QStringLiteral("sn"), QStringLiteral("100% a\\c")},
              {QStringLiteral("mobile"), QStringLiteral("000000000")}}},
            {QStringLiteral("cn=other"),
             {{QStringLiteral("sn"), QStringLiteral("Other")},
              {QStringLiteral("ou"), QStringLiteral("Vertrieb Süd")},
              {QStringLiteral("mobile"), QStringLiteral("1000000000")}}},
            {QStringLiteral("cn=bare"), {}},
        };
        EXPECT_TRUE(connection->StartTransaction());
        for (const auto& entry : entries)
        {
            EXPECT_TRUE(handler.entryStarted(entry.first));
            for (const auto& value : entry.second)
                handler.attributeValue(value.first, value.second.toUtf8());
            EXPECT_TRUE(handler.entryFinished(entry.first));
        }
        EXPECT_EQ(handler.searchFinished(), CLStatusCode());
        EXPECT_TRUE(connection->CommitTransaction());
        return connection;
    }

    QStringList found(const ContactFilter& filter)
    {
        LdapCacheReader reader(*cache, uri, catalogue, aborted);
        QList<CLContact> contacts;
        EXPECT_EQ(reader.search(contacts, filter, {}), CLStatusCode());
        return uids(contacts);
    }

    static QStringList uids(const QList<CLContact>& contacts)
    {
        QStringList names;
        for (const CLContact& contact : contacts)
            names.append(contact.detailFieldValue(CLContactUuid::FieldUuid));
        std::sort(names.begin(), names.end());
        return names;
    }

    static const CLContact* byUid(const QList<CLContact>& contacts, const QString& uid)
    {
        for (const CLContact& contact : contacts)
            if (contact.detailFieldValue(CLContactUuid::FieldUuid) == uid)
                return &contact;
        return nullptr;
    }

    StorageTestEnvironment environment;
    ContactAttributeManager catalogue;
    std::atomic<bool> aborted{false};
    std::vector<CLObjectStoreConnection*> connections;
    CLObjectStoreConnection* cache = nullptr;
};

// The same answers from a cache scanned value by value and from one with the search indexes: the
// trigram index only narrows the rows the exact pattern looks at.
TEST_F(LdapCacheReaderTest, SearchCasesWithAndWithoutTheSearchIndexes)
{
    struct Case
    {
        ContactFilter::Scope scope;
        QString text;
        QStringList uids;
    };
    const ContactFilter::Scope phone = ContactFilter::SCOPE_PHONE_NUMBER;
    const ContactFilter::Scope text = ContactFilter::SCOPE_TEXT;
    const std::vector<Case> cases = {
        {phone, QStringLiteral("0123456789"), {QStringLiteral("cn=abc"), QStringLiteral("cn=obrien")}},
        {phone, QStringLiteral("000000000"), {QStringLiteral("cn=zeros")}},
        {phone, QStringLiteral("+44123456789"), {QStringLiteral("cn=obrien")}},
        {phone, QStringLiteral("0201"), {QStringLiteral("cn=obrien")}},
        {phone, QStringLiteral("020"), {}},
        {text, QStringLiteral("o'b"), {QStringLiteral("cn=obrien")}},
        {text, QStringLiteral("BRIEN"), {QStringLiteral("cn=obrien")}},
        {text, QStringLiteral("a_c"), {}},
        {text, QStringLiteral("0%"), {QStringLiteral("cn=zeros")}},
        {text, QStringLiteral("100% a"), {QStringLiteral("cn=zeros")}},
        {text, QStringLiteral("a\\c"), {QStringLiteral("cn=zeros")}},
        {text, QStringLiteral("') OR 1=1 --"), {}},
        {text, QStringLiteral("süd"), {QStringLiteral("cn=other")}},
        // Letter case counts outside ASCII, as in SQLite's LIKE.
        {text, QStringLiteral("SÜD"), {}},
        {text, QStringLiteral("eb s"), {QStringLiteral("cn=other")}},
        {text, QStringLiteral("23456"), {QStringLiteral("cn=abc"), QStringLiteral("cn=obrien")}},
        {text,
         QString(),
         {QStringLiteral("cn=abc"), QStringLiteral("cn=obrien"), QStringLiteral("cn=other"),
          QStringLiteral("cn=zeros")}},
    };
    for (const bool indexed : {false, true})
    {
        if (indexed)
        {
            ASSERT_EQ(LdapCacheDatabase::addSearchIndexes(*cache), CLStatusCode());
        }
        ASSERT_EQ(LdapCacheDatabase::hasSearchIndexes(*cache), indexed);
        for (const Case& test : cases)
        {
            ContactFilter filter;
            filter.setSearchScope(test.scope);
            filter.setSearchString(test.text);
            EXPECT_EQ(found(filter), test.uids) << test.text.toStdString() << (indexed ? " indexed" : "");
        }
    }
}

TEST_F(LdapCacheReaderTest, ListingHoldsEveryEntryWithItsDetails)
{
    LdapCacheReader reader(*cache, uri, catalogue, aborted);
    QList<CLContact> contacts;
    ASSERT_EQ(reader.listContacts(contacts, {}), CLStatusCode());
    EXPECT_EQ(uids(contacts),
              QStringList({QStringLiteral("cn=abc"), QStringLiteral("cn=bare"), QStringLiteral("cn=obrien"),
                           QStringLiteral("cn=other"), QStringLiteral("cn=zeros")}));
    const CLContact* obrien = byUid(contacts, QStringLiteral("cn=obrien"));
    ASSERT_NE(obrien, nullptr);
    EXPECT_EQ(obrien->id().managerUri(), uri);
    EXPECT_EQ(obrien->details<CLContactPhoneNumber>().size(), 2);
    QList<CLContactId> ids;
    ASSERT_EQ(reader.listContactIds(ids), CLStatusCode());
    EXPECT_EQ(ids.size(), 5);
    QString uid;
    CLStatusCode status;
    const CLContact single = reader.getContact(obrien->id(), uid, status);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_EQ(uid, QStringLiteral("cn=obrien"));
    EXPECT_EQ(single.detail(CLContactName::DefinitionName).value(CLContactName::FieldLastName),
              QStringLiteral("O'Brien"));
    CLContactId missing;
    missing.setLocalId(999);
    missing.setManagerUri(uri);
    EXPECT_TRUE(reader.getContact(missing, uid, status).isEmpty());
    EXPECT_EQ(status, zel::makeCLStatusCode(zel::SC_NOT_FOUND));
}

TEST_F(LdapCacheReaderTest, AnAbortedListingAppendsNothing)
{
    aborted = true;
    LdapCacheReader reader(*cache, uri, catalogue, aborted);
    QList<CLContact> contacts;
    EXPECT_EQ(reader.listContacts(contacts, {}), zel::makeCLStatusCode(zel::SC_ABORTED));
    EXPECT_TRUE(contacts.isEmpty());
}

TEST_F(LdapCacheReaderTest, FavouritesAndPreferredNumbersKeepEachOtherAndSurviveADownload)
{
    LdapFavoritesStore store(environment.Storage());
    ASSERT_TRUE(store.setPreferred(7, QStringLiteral("cn=obrien"), QStringLiteral("0201"), QString()));
    ASSERT_TRUE(store.setFavorite(7, QStringLiteral("cn=obrien"), true));
    ASSERT_TRUE(store.setFavorite(7, QStringLiteral("cn=abc"), true));
    ASSERT_TRUE(store.setFavorite(7, QStringLiteral("cn=abc"), false));
    LdapFavoritesStore::Row row;
    ASSERT_TRUE(store.row(7, QStringLiteral("cn=obrien"), row));
    EXPECT_TRUE(row.favorite);
    EXPECT_EQ(row.preferredNumber, QStringLiteral("0201"));
    // A second preference keeps the first one and the mark.
    ASSERT_TRUE(
        store.setPreferred(7, QStringLiteral("cn=obrien"), QString(), QStringLiteral("+44123456789")));
    ASSERT_TRUE(store.row(7, QStringLiteral("cn=obrien"), row));
    EXPECT_TRUE(row.favorite);
    EXPECT_EQ(row.preferredNumber, QStringLiteral("0201"));
    EXPECT_EQ(row.preferredBlf, QStringLiteral("+44123456789"));
    ASSERT_TRUE(store.row(7, QStringLiteral("cn=abc"), row));
    EXPECT_TRUE(row.hasFlag);
    EXPECT_FALSE(row.favorite);

    LdapFavorites favorites;
    ASSERT_TRUE(store.favorites(7, favorites));
    EXPECT_EQ(favorites.keys(), QList<QString>({QStringLiteral("cn=obrien")}));
    // A new download gives new local ids; the mark follows the distinguished name.
    cache = download(2);
    LdapCacheReader reader(*cache, uri, catalogue, aborted);
    QList<CLContact> contacts;
    ASSERT_EQ(reader.listContacts(contacts, favorites), CLStatusCode());
    const CLContact* obrien = byUid(contacts, QStringLiteral("cn=obrien"));
    ASSERT_NE(obrien, nullptr);
    EXPECT_TRUE(obrien->detail(CLContactFavorite::DefinitionName)
                    .variantValue(CLContactFavorite::FieldFavorite)
                    .toBool());
    EXPECT_EQ(obrien->preferredDetail(QStringLiteral("voiceCall")).value(CLContactPhoneNumber::FieldNumber),
              QStringLiteral("0201"));
    EXPECT_EQ(obrien->preferredDetail(QStringLiteral("busyLamp")).value(CLContactPhoneNumber::FieldNumber),
              QStringLiteral("+44123456789"));
    const CLContact* abc = byUid(contacts, QStringLiteral("cn=abc"));
    ASSERT_NE(abc, nullptr);
    EXPECT_TRUE(abc->detail(CLContactFavorite::DefinitionName).isEmpty());
}

} // namespace
