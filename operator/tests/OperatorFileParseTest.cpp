#include "CLBuffer.h"
#include "ContactRepository.h"
#include "LDAPContactRepository.h"
#include "OperatorFile.h"
#include "OperatorTestRig.h"
#include "OutsideXml.h"
#include "PeerFiles.h"
#include "XMLLimits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

using namespace OperatorTestRig;

namespace
{

CLBuffer Bytes(const std::string& text)
{
    return CLBuffer(text.data(), text.size());
}

std::string Property(const Operator& reading, Properties::Property id)
{
    const CLString* value = reading.GetConfiguration().Get(CLInteger(id));
    return value == nullptr ? "<none>" : value->ToQString().toStdString();
}

const char* const XINCLUDE = R"(xmlns="http://www.w3.org/2001/XInclude")";

class OperatorFileParseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(rig.Run({"-config", OperatorFile::ShippedFile()}), CLStatusCode());
        manager = std::make_unique<OperatorManager>(rig.communicator.get(), CLString(), CLString());
    }

    bool Parse(const std::string& xml)
    {
        // Given in two pieces, as the file reader hands its chunks.
        const std::size_t half = xml.size() / 2;
        EXPECT_TRUE(manager->Parse(Bytes(xml.substr(0, half)), false));
        return manager->Parse(Bytes(xml.substr(half)), true);
    }

    std::string AppData() { return rig.communicator->GetAppDataPath().ToQStringFromUtf8().toStdString(); }

    Rig rig;
    std::unique_ptr<OperatorManager> manager;
};

TEST_F(OperatorFileParseTest, OperatorsAndTheirAttributes)
{
    ASSERT_TRUE(Parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<Operators>
  <OPERATOR id="vo-zu" name="First" language="it_IT" Config="LOCAL" default="TRUE">
    <SipConfig><SipProps><Domain>first.test</Domain><Port></Port><Route resolve_type="">r.test</Route></SipProps></SipConfig>
  </OPERATOR>
  <operator id="KV-ES" name="Remote" language="es_ES" config="Remote" configurl="https://127.0.0.1:1/es">
    <sipconfig><sipprops><domain>remote.test</domain></sipprops></sipconfig>
  </operator>
  <operator id="VO-ZU" name="Second" language="it_IT" config="local"/>
  <operator id="KV-UK" name="No URL" language="en_GB" config="remote"><sipconfig><sipprops><domain>x</domain></sipprops></sipconfig></operator>
  <operator id="KV-UK" language="en_GB" config="local"/>
</Operators>)"));
    ASSERT_EQ(manager->GetNumberOfAvailableOperators(), 3);
    const Operator* first = manager->GetOperator(OperatorManager::OPERATOR_VO_ZU);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Utf8(first->GetName()), "First") << "the first of a duplicate id counts";
    EXPECT_EQ(Utf8(first->GetId()), "vo-zu");
    EXPECT_EQ(OperatorManager::GetId(first->GetId()), OperatorManager::OPERATOR_VO_ZU);
    EXPECT_TRUE(first->IsDefault());
    EXPECT_FALSE(first->HasRemoteConfiguration());
    EXPECT_EQ(Property(*first, Properties::CM_PROP_SIP_CONFIG_DOMAIN), "first.test");
    EXPECT_EQ(Property(*first, Properties::CM_PROP_SIP_CONFIG_PORT), "<none>")
        << "an empty element sets nothing";
    EXPECT_EQ(Property(*first, Properties::CM_PROP_SIP_CONFIG_ROUTE_RESOLVE_TYPE), "")
        << "an empty attribute sets empty text";
    EXPECT_EQ(Property(*first, Properties::CM_PROP_SIP_CONFIG_ROUTE), "r.test");

    const Operator* remote = manager->GetOperator(OperatorManager::OPERATOR_KV_ES);
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(remote->HasRemoteConfiguration());
    EXPECT_EQ(Utf8(remote->GetRemoteConfigurationURL()), "https://127.0.0.1:1/es");
    EXPECT_EQ(Property(*remote, Properties::CM_PROP_SIP_CONFIG_DOMAIN), "remote.test");
    EXPECT_EQ(manager->GetOperator(OperatorManager::OPERATOR_KV_UK), nullptr)
        << "rejected operators are skipped";

    const struct
    {
        const wchar_t* text;
        OperatorManager::OperatorId id;
    } ids[] = {
        {L"ZO-RU", OperatorManager::OPERATOR_ZO_RU}, {L"kv-uk", OperatorManager::OPERATOR_KV_UK},
        {L"Kv-Es", OperatorManager::OPERATOR_KV_ES}, {L"vo-zu", OperatorManager::OPERATOR_VO_ZU},
        {L"VO-ZU ", OperatorManager::OPERATOR_NONE}, {L"", OperatorManager::OPERATOR_NONE},
    };
    for (const auto& c : ids)
        EXPECT_EQ(OperatorManager::GetId(CLString(c.text)), c.id)
            << QString::fromWCharArray(c.text).toStdString();
    EXPECT_EQ(OperatorManager::GetId(CLString(L"XX")), OperatorManager::OPERATOR_NONE);
}

TEST_F(OperatorFileParseTest, AnOperatorWithAnUnknownConfigIsSkippedAndTheNextOneIsRead)
{
    ASSERT_TRUE(Parse(R"(<operators>
  <operator id="ZO-RU" name="Good one" language="pt_PT" config="local"><sipconfig><sipprops><domain>one.test</domain></sipprops></sipconfig></operator>
  <operator id="KV-UK" name="Bad" language="en_GB" config="elsewhere"><sipconfig><sipprops><domain>bad.test</domain></sipprops></sipconfig></operator>
  <operator id="KV-ES" name="Good two" language="es_ES" config="local"><sipconfig><sipprops><domain>two.test</domain></sipprops></sipconfig></operator>
</operators>)"));
    ASSERT_EQ(manager->GetNumberOfAvailableOperators(), 2);
    EXPECT_EQ(manager->GetOperator(OperatorManager::OPERATOR_KV_UK), nullptr);
    const Operator* second = manager->GetOperator(OperatorManager::OPERATOR_KV_ES);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Property(*second, Properties::CM_PROP_SIP_CONFIG_DOMAIN), "two.test");
    EXPECT_EQ(Property(*manager->GetOperator(OperatorManager::OPERATOR_ZO_RU),
                       Properties::CM_PROP_SIP_CONFIG_DOMAIN),
              "one.test");
}

TEST_F(OperatorFileParseTest, IncludedFilesSetPropertiesFromTheirBasePath)
{
    ASSERT_TRUE(WriteTextFile(AppData() + "/ldap-server.xml",
                              "<server>\n<address>ldap.test</address>\n<port>1389</port>\n</server>\n"));
    ASSERT_TRUE(WriteTextFile(AppData() + "/sip.xml", R"(<sipprops><domain>inc.test</domain><include )" +
                                                          std::string(XINCLUDE) +
                                                          R"( href="${AppDataDir}/other.xml"/></sipprops>)"));
    ASSERT_TRUE(WriteTextFile(AppData() + "/other.xml", "<sipprops><realm>never</realm></sipprops>"));
    LogCapture log(L"OperatorManager");
    ASSERT_TRUE(
        Parse(std::string(R"(<operators><operator id="KV-UK" name="UK" language="en_GB" config="local">
  <include )") +
              XINCLUDE + R"( href="${appdatadir}/ldap-server.xml" base_path="/operators/operator/ldap"/>
  <sipconfig><include )" +
              XINCLUDE + R"( href="${AppDataDir}/sip.xml"/></sipconfig>
  <include )" +
              XINCLUDE + R"( href="${AppDataDir}/missing.xml"/>
  <include xmlns="urn:other" href="${AppDataDir}/sip.xml"><sipconfig><sipprops><altport>5070</altport></sipprops></sipconfig></include>
  <include )" +
              XINCLUDE + R"( href=""/>
</operator></operators>)"));
    const Operator* uk = manager->GetOperator(OperatorManager::OPERATOR_KV_UK);
    ASSERT_NE(uk, nullptr) << "a missing include keeps the operator";
    EXPECT_EQ(Property(*uk, Properties::CM_PROP_LDAP_SERVER), "\n")
        << "the root's own text after its last child";
    EXPECT_EQ(Property(*uk, Properties::CM_PROP_SIP_CONFIG_DOMAIN), "inc.test");
    EXPECT_EQ(Property(*uk, Properties::CM_PROP_SIP_CONFIG_REALM), "<none>")
        << "a nested include is ordinary";
    EXPECT_EQ(Property(*uk, Properties::CM_PROP_SIP_CONFIG_ALTPORT), "<none>")
        << "an include of another namespace is an ordinary element";
    EXPECT_TRUE(log.Has("W Include file does not exist! File name is: " + AppData() + "/missing.xml"));
    EXPECT_TRUE(log.Has("D Including file '" + AppData() + "/ldap-server.xml'"));
}

// An included file past a bound of outside XML is refused with an error in the log; the operator
// that includes it stays, with what came before the include.
TEST_F(OperatorFileParseTest, IncludedFilesPastTheXmlBoundsAreRefused)
{
    const struct
    {
        const char* file;
        std::string content;
        const char* reason;
    } includes[] = {
        {"deep.xml", "<sipprops>" + OutsideXml::Nested(OutsideXml::kDeepLevels) + "</sipprops>",
         XMLLimits::kTooDeep},
        {"large.xml", OutsideXml::Padded(OutsideXml::kLargeBytes, "<sipprops>", "</sipprops>"),
         XMLLimits::kTooLarge},
    };
    for (const auto& include : includes)
    {
        SCOPED_TRACE(include.file);
        SetUp();
        const std::string path = AppData() + "/" + include.file;
        ASSERT_TRUE(WriteTextFile(path, include.content));
        LogCapture log(L"OperatorManager");
        ASSERT_TRUE(
            Parse(std::string(R"(<operators><operator id="KV-UK" name="UK" language="en_GB" config="local">
  <sipconfig><sipprops><domain>kept.test</domain></sipprops><include )") +
                  XINCLUDE + R"( href="${AppDataDir}/)" + include.file + R"("/></sipconfig>
</operator></operators>)"));
        const Operator* uk = manager->GetOperator(OperatorManager::OPERATOR_KV_UK);
        ASSERT_NE(uk, nullptr);
        EXPECT_EQ(Property(*uk, Properties::CM_PROP_SIP_CONFIG_DOMAIN), "kept.test");
        EXPECT_TRUE(log.Has("E Include file '" + path + "' refused: " + include.reason));
    }
}

TEST_F(OperatorFileParseTest, IncludedServerBlockReachesTheRepository)
{
    ASSERT_TRUE(WriteTextFile(AppData() + "/server.xml",
                              "<server>\n<address>ldap.test</address>\n<port>1389</port>\n</server>\n"));
    ASSERT_TRUE(
        Parse(std::string(R"(<operators><operator id="KV-UK" name="UK" language="en_GB" config="local">
  <ldap>
    <include )") +
              XINCLUDE + R"( href="${AppDataDir}/server.xml"/>
    <repository name="Corporate" base_dn="dc=test">
      <attributes><string>cn</string></attributes>
    </repository>
  </ldap>
</operator></operators>)"));
    const Operator* uk = manager->GetOperator(OperatorManager::OPERATOR_KV_UK);
    ASSERT_NE(uk, nullptr);
    ASSERT_EQ(uk->GetRepositories().Count(), 1);
    const auto* repository = dynamic_cast<const LDAPContactRepository*>(uk->GetRepositories().Get(0));
    ASSERT_NE(repository, nullptr);
    EXPECT_EQ(Utf8(&repository->getHostname()), "ldap.test");
    EXPECT_EQ(repository->getPort().Value(), 1389);
    EXPECT_EQ(Utf8(&repository->getBaseDN()), "dc=test");
}

TEST_F(OperatorFileParseTest, RepositoriesOfACompactDocumentStayApart)
{
    ASSERT_TRUE(Parse(
        R"(<operators><operator id="KV-UK" name="UK" language="en_GB" config="local">)"
        R"(<ldap config_source="local"><server><address>ldap.test</address><port>389</port></server>)"
        R"(<repository name="First" base_dn="dc=one"><attributes><string>cn</string></attributes></repository>)"
        R"(<repository name="Second" base_dn="dc=two"><attributes><string>cn</string></attributes></repository>)"
        R"(</ldap></operator></operators>)"));
    const Operator* uk = manager->GetOperator(OperatorManager::OPERATOR_KV_UK);
    ASSERT_NE(uk, nullptr);
    ASSERT_EQ(uk->GetRepositories().Count(), 2);
    std::set<std::string> baseDns;
    for (int i = 0; i < 2; ++i)
    {
        const auto* repository = dynamic_cast<const LDAPContactRepository*>(uk->GetRepositories().Get(i));
        ASSERT_NE(repository, nullptr);
        baseDns.insert(Utf8(&repository->getBaseDN()));
    }
    EXPECT_EQ(baseDns, (std::set<std::string>{"dc=one", "dc=two"}));
}

TEST_F(OperatorFileParseTest, TheDisplayNameKeepsItsCharactersUnderTheCLocale)
{
    const char* saved = std::getenv("LANG");
    const std::string old = saved != nullptr ? saved : "";
    ::setenv("LANG", "C", 1);
    ::unsetenv("LC_ALL");
    const bool parsed = Parse("<operators><operator id=\"KV-ES\" name=\"Korvane Espa\xc3\xb1"
                              "a\" language=\"es_ES\" config=\"local\"/></operators>");
    if (old.empty())
        ::unsetenv("LANG");
    else
        ::setenv("LANG", old.c_str(), 1);
    ASSERT_TRUE(parsed);
    const CLFixedString* name = manager->GetOperator(OperatorManager::OPERATOR_KV_ES)->GetName();
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(*name == L"Korvane Espa\u00f1a");
}

TEST_F(OperatorFileParseTest, NothingUsableGivesFalse)
{
    EXPECT_FALSE(Parse("<operators><operator id=\"KV-UK\" name=\"UK\" config=\"local\"/></operators>"));
    EXPECT_FALSE(Parse("not XML at all"));
    EXPECT_FALSE(Parse(""));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
