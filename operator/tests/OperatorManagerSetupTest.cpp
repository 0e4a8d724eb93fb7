#include "OperatorFile.h"
#include "OperatorStatusCategory.h"
#include "OperatorTestRig.h"
#include "OutsideXml.h"
#include "PeerFiles.h"
#include "XMLLimits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <string>
#include <vector>

using namespace OperatorTestRig;

namespace
{

const CLStatusCode invalidConfig = zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_INVALID_CONFIG);

std::vector<std::string> Ids(OperatorManager& operators)
{
    CLList<OperatorManager::OperatorItem> items;
    operators.ListAllOperators(items);
    std::vector<std::string> ids;
    for (const OperatorManager::OperatorItem* item : items)
        ids.push_back(std::to_string(item->id) + " " + item->name.ToQString().toStdString());
    return ids;
}

std::string CurrentId(OperatorManager& operators)
{
    return operators.GetCurrentOperator() == nullptr ? "<none>"
                                                     : Utf8(operators.GetCurrentOperator()->GetId());
}

// One operator without the given attribute left out.
std::string OneOperator(const std::string& attributes)
{
    return "<operators><operator " + attributes +
           "><sipconfig><sipprops><domain>d.test</domain></sipprops>"
           "</sipconfig></operator></operators>";
}

class ScopedVariable
{
public:
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old.empty())
            ::unsetenv(m_name);
        else
            ::setenv(m_name, m_old.c_str(), 1);
    }

private:
    const char* m_name;
    std::string m_old;
};

class OperatorManagerSetupTest : public ::testing::Test
{
protected:
    Rig rig;
};

TEST_F(OperatorManagerSetupTest, TheShippedFileListsFourCompaniesAndForcedOneStaysCurrent)
{
    ASSERT_EQ(rig.Run({"-config", OperatorFile::ShippedFile(), "-opCo", "kv-uk"}), CLStatusCode());
    OperatorManager& operators = *rig.Operators();
    EXPECT_EQ(Ids(operators), (std::vector<std::string>{"0 Korvane Portugal", "1 Korvane UK",
                                                        "2 Korvane España", "3 Korvane Italia"}));
    EXPECT_EQ(CurrentId(operators), "KV-UK");
    EXPECT_EQ(rig.recorder.events, (std::vector<int>{OperatorEvent::OPERATOR_SET}));
    EXPECT_EQ(rig.StoredOperator(), "KV-UK");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_DOMAIN), "sip.kv-uk.korvane.example");
    const PhoneNumberComparator comparator = operators.GetCurrentOperator()->GetPhoneNumberComparator();
    EXPECT_EQ(Utf8(&comparator.countryCode), "44");
    EXPECT_EQ(Utf8(&comparator.nationalPrefix), "0");
    EXPECT_EQ(Utf8(&comparator.internationalPrefix), "00");
    EXPECT_TRUE(operators.GetOperator(OperatorManager::OPERATOR_KV_ES)->HasRemoteConfiguration());
    EXPECT_EQ(operators.GetCurrentOperator()->GetRepositories().Count(), 1);

    // The next run without "-opCo" takes the stored company; the file is found by its bare name in
    // the resource folder.
    ASSERT_EQ(rig.Run({}), CLStatusCode());
    EXPECT_EQ(CurrentId(*rig.Operators()), "KV-UK");
    EXPECT_EQ(rig.recorder.events, (std::vector<int>{OperatorEvent::OPERATOR_SET}));
    EXPECT_EQ(rig.Operators()->GetNumberOfAvailableOperators(), 4);
}

TEST_F(OperatorManagerSetupTest, SetUpFailuresForgetTheStoredCompany)
{
    const std::string dir = rig.environment.MakeDirectory("files");
    const auto otherKey = OperatorFile::FromXml(dir, ReadTextFile(OperatorFile::ShippedSource()),
                                                "another-key-0123", "other-key.cfg");
    const auto noLanguage = OperatorFile::FromXml(dir, OneOperator(R"(id="KV-UK" name="UK" config="local")"),
                                                  "", "no-language.cfg");
    // The shipped companies, then one more past a bound of outside XML: none of them is kept.
    std::string shipped = ReadTextFile(OperatorFile::ShippedSource());
    const std::size_t end = shipped.rfind("</operators>");
    ASSERT_NE(end, std::string::npos);
    const std::string last = R"(<operator id="KV-ES" name="ES" language="es_ES" config="local">)";
    const auto deep =
        OperatorFile::FromXml(dir,
                              shipped.substr(0, end) + last + OutsideXml::Nested(OutsideXml::kDeepLevels) +
                                  "</operator></operators>",
                              "", "deep.cfg");
    const auto large = OperatorFile::FromXml(
        dir,
        OutsideXml::Padded(OutsideXml::kLargeBytes, shipped.substr(0, end) + last, "</operator></operators>"),
        "", "large.cfg");
    ASSERT_TRUE(otherKey && noLanguage && deep && large);
    const std::string missing = dir + "/missing.cfg";

    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        bool emptyConfiguredFile;
        std::string message;
    } cases[] = {
        {"no path", {}, true, "E Configuration file not set!"},
        {"missing file",
         {"-config", missing},
         false,
         "E Configuration file does not exist! File name is: " + missing},
        {"another key",
         {"-config", otherKey->Path()},
         false,
         "E Parsed failed. No available operators parsed!"},
        {"no language",
         {"-config", noLanguage->Path()},
         false,
         "E Parsed failed. No available operators parsed!"},
        {"30,000 levels",
         {"-config", deep->Path()},
         false,
         std::string("E The operator file is refused: ") + XMLLimits::kTooDeep},
        {"1 MiB",
         {"-config", large->Path()},
         false,
         std::string("E The operator file is refused: ") + XMLLimits::kTooLarge},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(rig.Run({"-config", OperatorFile::ShippedFile(), "-opCo", "KV-UK"}), CLStatusCode());
        if (c.emptyConfiguredFile)
        {
            ASSERT_EQ(
                rig.Configuration()->SetPropertyValue(Properties::CM_PROP_CONFIG_FILE, CLString(), true),
                ConfigurationManager::RESULT_OK);
        }
        ASSERT_EQ(rig.StoredOperator(), "KV-UK");
        LogCapture log(L"OperatorManager");
        EXPECT_EQ(rig.Run(c.arguments), invalidConfig) << c.what;
        EXPECT_TRUE(log.Has(c.message)) << c.what;
        EXPECT_EQ(rig.StoredOperator(), "<none>") << c.what;
        EXPECT_EQ(rig.Operators()->GetCurrentOperator(), nullptr) << c.what;
        if (c.emptyConfiguredFile)
            rig.communicator->Settings()->DeleteSetting(SettingsManager::SETTING_APPLICATION,
                                                        CLString(L"CM_PROP_CONFIG_FILE"));
    }
    EXPECT_EQ(invalidConfig.getDescription().toStdString(), "Invalid configuration (ERR_INVALID_CONFIG)");
}

TEST_F(OperatorManagerSetupTest, UnknownForcedOrStoredCompanies)
{
    ASSERT_EQ(rig.Run({"-config", OperatorFile::ShippedFile(), "-opCo", "VO-ZU"}), CLStatusCode());
    {
        LogCapture log(L"OperatorManager");
        ASSERT_EQ(rig.Run({"-config", OperatorFile::ShippedFile(), "-opCo", "XX"}), CLStatusCode());
        EXPECT_TRUE(log.Has("E Invalid operator ID configured: XX"));
    }
    EXPECT_EQ(rig.Operators()->GetCurrentOperator(), nullptr);
    EXPECT_TRUE(rig.recorder.events.empty());
    EXPECT_EQ(rig.StoredOperator(), "VO-ZU");

    ASSERT_TRUE(rig.communicator->Settings()->SetString(
        SettingsManager::SETTING_APPLICATION, CLString(L"CM_PROP_CURRENT_OPERATOR"), CLString(L"ZZ")));
    LogCapture log(L"OperatorManager");
    ASSERT_EQ(rig.Run({"-config", OperatorFile::ShippedFile()}), CLStatusCode());
    EXPECT_TRUE(log.Has("W Previously configured operator (ZZ) not found or invalid. Reseting..."));
    EXPECT_EQ(rig.Operators()->GetCurrentOperator(), nullptr);
    EXPECT_EQ(rig.StoredOperator(), "<none>");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_CURRENT_OPERATOR), "<none>");
}

TEST_F(OperatorManagerSetupTest, TheKeyComesFromTheEnvironmentWhenItHasSixteenCharacters)
{
    const std::string dir = rig.environment.MakeDirectory("files");
    const auto ownKey = OperatorFile::FromXml(dir, ReadTextFile(OperatorFile::ShippedSource()),
                                              "lab-key-16-chars", "own.cfg");
    ASSERT_TRUE(ownKey);
    {
        ScopedVariable key("BREVON_OPERATOR_FILE_KEY", "lab-key-16-chars");
        ASSERT_EQ(rig.Run({"-config", ownKey->Path(), "-opCo", "ZO-RU"}), CLStatusCode());
        EXPECT_EQ(CurrentId(*rig.Operators()), "ZO-RU");
        EXPECT_EQ(rig.Run({"-config", OperatorFile::ShippedFile()}), invalidConfig);
    }
    {
        ScopedVariable key("BREVON_OPERATOR_FILE_KEY", "ten-chars!");
        LogCapture log(L"OperatorFileKey");
        ASSERT_EQ(rig.Run({"-config", OperatorFile::ShippedFile(), "-opCo", "ZO-RU"}), CLStatusCode());
        EXPECT_TRUE(log.Has(
            "W Ignoring the operator-file key of BREVON_OPERATOR_FILE_KEY: it must have 16 characters"));
        EXPECT_EQ(rig.Run({"-config", ownKey->Path()}), invalidConfig);
    }
    // The stored application setting comes next.
    ASSERT_EQ(rig.Run({"-config", OperatorFile::ShippedFile(), "-opCo", "ZO-RU"}), CLStatusCode());
    ASSERT_TRUE(rig.communicator->Settings()->SetString(
        SettingsManager::SETTING_APPLICATION, CLString(L"OPERATOR_FILE_KEY"), CLString(L"lab-key-16-chars")));
    EXPECT_EQ(rig.Run({"-config", ownKey->Path()}), CLStatusCode());
    EXPECT_EQ(CurrentId(*rig.Operators()), "ZO-RU");
}

TEST_F(OperatorManagerSetupTest, SetCurrentOperatorLoadsTheCompanyAndAnnouncesIt)
{
    ASSERT_EQ(rig.Run({"-config", OperatorFile::ShippedFile()}), CLStatusCode());
    OperatorManager* operators = rig.Operators();
    ASSERT_EQ(operators->GetCurrentOperator(), nullptr);
    EXPECT_EQ(rig.Value(Properties::CM_PROP_DNS_METHOD), "<none>");

    EXPECT_FALSE(operators->SetCurrentOperator(OperatorManager::OPERATOR_NONE));
    EXPECT_TRUE(rig.recorder.events.empty());

    ASSERT_TRUE(operators->SetCurrentOperator(OperatorManager::OPERATOR_VO_ZU));
    EXPECT_EQ(rig.Value(Properties::CM_PROP_DNS_METHOD), "0");
    EXPECT_EQ(rig.recorder.events, (std::vector<int>{0}));
    ASSERT_TRUE(operators->SetCurrentOperator(OperatorManager::OPERATOR_KV_ES));
    EXPECT_EQ(rig.Value(Properties::CM_PROP_DNS_METHOD), "0") << "set only while unset";
    EXPECT_EQ(rig.recorder.events, (std::vector<int>{0, 1}));
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_DOMAIN), "sip.kv-es.korvane.example");
    EXPECT_EQ(rig.StoredOperator(), "KV-ES");

    // A KV-ES setting stored now comes back with KV-ES after a restart.
    ASSERT_EQ(rig.Configuration()->SetPropertyValue(Properties::CM_PROP_SIP_CONFIG_ALTPORT, 5070, true),
              ConfigurationManager::RESULT_OK);
    ASSERT_EQ(rig.Run({"-config", OperatorFile::ShippedFile()}), CLStatusCode());
    EXPECT_EQ(CurrentId(*rig.Operators()), "KV-ES");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_ALTPORT), "5070");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_DNS_METHOD), "1");

    // Another company does not see it.
    ASSERT_TRUE(rig.Operators()->SetCurrentOperator(OperatorManager::OPERATOR_KV_UK));
    EXPECT_EQ(rig.Value(Properties::CM_PROP_SIP_CONFIG_ALTPORT), "5060");
}

TEST(OperatorStatusCategoryTest, TextsAndErrorRule)
{
    using namespace zel::manager_sc;
    struct Case
    {
        OperatorStatusCode_e code;
        const char* text;
        bool error;
    } cases[] = {
        {ERR_INVALID_CACHE, "Invalid or missing cache (ERR_INVALID_CACHE)", true},
        {ERR_NO_REMOTE_CONFIG, "No valid remote configuration found (ERR_NO_REMOTE_CONFIG)", true},
        {ERR_DNS_REMOTE_SERVER, "Could not resolve configuration server name (ERR_DNS_REMOTE_SERVER)", true},
        {ERR_INVALID_CONFIG, "Invalid configuration (ERR_INVALID_CONFIG)", true},
        {ERR_OPCO_UNDEFINED, "No OpCo selected (ERR_OPCO_UNDEFINED)", true},
        {WARN_NO_REMOTE_CONFIG, "No valid remote configuration found (WARN_NO_REMOTE_CONFIG)", false},
        {WARN_CACHE_FALLBACK, "Using configuration cache (WARN_CACHE_FALLBACK)", false},
    };
    for (const Case& c : cases)
    {
        const CLStatusCode status = makeCLStatusCode(c.code);
        EXPECT_EQ(status.getDescription().toStdString(), c.text);
        EXPECT_EQ(status.isNonError(), !c.error) << c.text;
        EXPECT_STREQ(status.category().name(), "operator_mngr");
    }
    EXPECT_EQ(makeCLStatusCode(OPERATOR_OK), CLStatusCode());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
