#include "AttributesHandler.h"
#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "ContactAttributeManager.h"
#include "LdapCacheDatabase.h"
#include "StorageTestEnvironment.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

using Values = std::vector<std::pair<QString, QString>>;

class AttributesHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(environment.Initialize(), CLStatusCode());
        environment.SetLogin("grace");
        ASSERT_EQ(environment.Storage().Start(), CLStatusCode());
        path = LdapCacheDatabase::cacheFilePath(&environment.Core(), QStringLiteral("Corp"), 1);
        connection = LdapCacheDatabase::create(path);
        ASSERT_NE(connection, nullptr);
    }
    void TearDown() override { LdapCacheDatabase::close(connection); }

    void define(const wchar_t* definition)
    {
        ASSERT_TRUE(catalogue.addAttribute(CLString(definition), ContactAttributeDef::ATTRIBUTE_STRING));
    }

    // One entry through the handler as the directory session delivers it.
    bool deliver(AttributesHandler& handler, const QString& dn, const Values& values)
    {
        if (!handler.entryStarted(dn))
            return false;
        for (const auto& value : values)
            handler.attributeValue(value.first, value.second.toUtf8());
        return handler.entryFinished(dn);
    }

    // "key=value" of every attribute row, in insertion order.
    QStringList attributeRows()
    {
        QList<QVector<QVariant>> rows;
        EXPECT_EQ(connection->GetImplementation()->Query(
                      "SELECT key, value, type FROM ContactAttributes ORDER BY rowid", rows),
                  CLStatusCode());
        QStringList texts;
        for (const QVector<QVariant>& row : rows)
        {
            EXPECT_EQ(row.value(2).toInt(), 1);
            texts.append(row.value(0).toString() + QLatin1Char('=') + row.value(1).toString());
        }
        return texts;
    }

    StorageTestEnvironment environment;
    ContactAttributeManager catalogue;
    CLString path;
    CLObjectStoreConnection* connection = nullptr;
};

TEST_F(AttributesHandlerTest, RequestedAttributesTakeTheFirstWordOfExpressionsWithoutDuplicates)
{
    define(L"givenName");
    define(L"~|surname|sn");
    define(L"~|lastName|sn");
    define(L"~|publicFX|${cf.terminalpublicnumber(FX)}");
    define(L"~|publicMB|${CF.terminalpublicnumber(MB,2)}");
    define(L"~|broken|$terminal");
    EXPECT_EQ(AttributesHandler::requestedAttributes(catalogue),
              QStringList({QStringLiteral("givenName"), QStringLiteral("sn"),
                           QStringLiteral("terminalpublicnumber")}));
    ContactAttributeManager empty;
    EXPECT_TRUE(AttributesHandler::requestedAttributes(empty).isEmpty());
}

TEST_F(AttributesHandlerTest, ValuesAreStoredUnderTheirCatalogueNamesWithRewrites)
{
    define(L"~|surname|sn");
    define(L"~|family|sn");
    define(L"~|fixedTelephoneNumber|telephoneNumber|^0|00");
    AttributesHandler handler(*connection);
    handler.setCatalogue(catalogue);
    ASSERT_TRUE(connection->StartTransaction());
    EXPECT_TRUE(deliver(handler, QStringLiteral("cn=O'Brien,dc=test"),
                        {{QStringLiteral("sn"), QStringLiteral("  O'Brien ")},
                         {QStringLiteral("telephoneNumber"), QStringLiteral("0123456789")},
                         {QStringLiteral("telephoneNumber"), QStringLiteral("4420")},
                         {QStringLiteral("description"), QStringLiteral(" Zürich office ")}}));
    EXPECT_EQ(handler.searchFinished(), CLStatusCode());
    ASSERT_TRUE(connection->CommitTransaction());
    EXPECT_EQ(handler.entries(), 1u);
    EXPECT_EQ(attributeRows(),
              QStringList({QStringLiteral("surname=O'Brien"), QStringLiteral("family=O'Brien"),
                           QStringLiteral("fixedTelephoneNumber=00123456789"),
                           QStringLiteral("description=Zürich office")}));
}

TEST_F(AttributesHandlerTest, TerminalAttributesGiveComputedKeys)
{
    struct Case
    {
        QString countryCode;
        Values values;
        QStringList computed;
    };
    const Values fixed = {{QStringLiteral("typeofterminal"), QStringLiteral("FX_0123456789")},
                          {QStringLiteral("terminalpublicnumber"), QStringLiteral("0123456789")},
                          {QStringLiteral("terminalshortnumber"), QStringLiteral("1234_0123456789")}};
    const std::vector<Case> cases = {
        {QStringLiteral("44"),
         fixed,
         {QStringLiteral("cfTerminalShortNumberFX=1234"),
          QStringLiteral("cfTerminalPublicNumberFX=0123456789")}},
        {QStringLiteral("01"),
         fixed,
         {QStringLiteral("cfTerminalShortNumberFX=1234"),
          QStringLiteral("cfTerminalPublicNumberFX=+0123456789")}},
        // Without a country code no number gets a "+".
        {QString(),
         fixed,
         {QStringLiteral("cfTerminalShortNumberFX=1234"),
          QStringLiteral("cfTerminalPublicNumberFX=0123456789")}},
        {QStringLiteral("44"),
         {{QStringLiteral("typeofterminal"), QStringLiteral("PC_0999")},
          {QStringLiteral("terminalpublicnumber"), QStringLiteral("0999")},
          {QStringLiteral("terminalshortnumber"), QStringLiteral("0_0999")},
          {QStringLiteral("terminalshortnumber"), QStringLiteral("77_5555")}},
         {QStringLiteral("otherCfTerminalShortNumber=77"),
          QStringLiteral("otherCfTerminalPublicNumberPC=0999")}},
        // Numbers without terminal types give nothing computed.
        {QStringLiteral("44"), {{QStringLiteral("terminalpublicnumber"), QStringLiteral("0123456789")}}, {}},
    };
    define(L"typeofterminal");
    define(L"terminalpublicnumber");
    define(L"terminalshortnumber");
    int entry = 0;
    for (const Case& test : cases)
    {
        ASSERT_TRUE(connection->ExecuteUpdate(CLString(L"DELETE FROM ContactAttributes")));
        AttributesHandler handler(*connection);
        handler.setCatalogue(catalogue);
        handler.setCountryCode(test.countryCode);
        EXPECT_TRUE(deliver(handler, QStringLiteral("cn=%1").arg(++entry), test.values));
        QStringList computed;
        for (const QString& row : attributeRows())
            if (row.contains(QLatin1String("fTerminal")))
                computed.append(row);
        EXPECT_EQ(computed, test.computed) << "case " << entry;
    }
}

TEST_F(AttributesHandlerTest, UnmappedTerminalAttributesAreStoredRawWithoutComputedRows)
{
    AttributesHandler handler(*connection);
    handler.setCatalogue(catalogue);
    EXPECT_TRUE(deliver(handler, QStringLiteral("cn=raw"),
                        {{QStringLiteral("typeofterminal"), QStringLiteral("FX_0123456789")},
                         {QStringLiteral("terminalpublicnumber"), QStringLiteral("0123456789")}}));
    EXPECT_EQ(attributeRows(), QStringList({QStringLiteral("typeofterminal=FX_0123456789"),
                                            QStringLiteral("terminalpublicnumber=0123456789")}));
}

TEST_F(AttributesHandlerTest, ASecondEntryWithTheSameNameFailsTheDownload)
{
    AttributesHandler handler(*connection);
    handler.setCatalogue(catalogue);
    EXPECT_TRUE(
        deliver(handler, QStringLiteral("cn=twice"), {{QStringLiteral("sn"), QStringLiteral("first")}}));
    EXPECT_FALSE(handler.entryStarted(QStringLiteral("cn=twice")));
    EXPECT_NE(handler.searchFinished().code(), 0);
    // The first entry keeps its row and its attributes.
    CLStatusCode status;
    EXPECT_EQ(connection->querySingleResult(CLString(L"SELECT count(*) FROM Contacts"), &status).toInt(), 1);
    EXPECT_EQ(attributeRows(), QStringList({QStringLiteral("sn=first")}));
    // Nothing later is accepted.
    EXPECT_FALSE(handler.entryStarted(QStringLiteral("cn=other")));
}

TEST_F(AttributesHandlerTest, AFailedAttributeInsertFailsTheDownload)
{
    AttributesHandler handler(*connection);
    handler.setCatalogue(catalogue);
    ASSERT_TRUE(connection->ExecuteUpdate(CLString(L"DROP TABLE ContactAttributes")));
    EXPECT_TRUE(handler.entryStarted(QStringLiteral("cn=a")));
    handler.attributeValue(QStringLiteral("sn"), QByteArray("a"));
    EXPECT_FALSE(handler.entryFinished(QStringLiteral("cn=a")));
    EXPECT_NE(handler.searchFinished().code(), 0);
    EXPECT_EQ(handler.entries(), 0u);
}

TEST_F(AttributesHandlerTest, TheStopFlagEndsTheWalkBetweenEntries)
{
    std::atomic<bool> stop{false};
    AttributesHandler handler(*connection);
    handler.setCatalogue(catalogue);
    handler.setStopFlag(&stop);
    EXPECT_TRUE(deliver(handler, QStringLiteral("cn=1"), {{QStringLiteral("sn"), QStringLiteral("one")}}));
    stop = true;
    EXPECT_FALSE(handler.entryStarted(QStringLiteral("cn=2")));
    EXPECT_EQ(handler.searchFinished(), zel::makeCLStatusCode(zel::SC_ABORTED));
    EXPECT_EQ(handler.entries(), 1u);
}

} // namespace
