/*
 * Queries an OperatorManager that a test rig has started with a configuration file, covering
 * lookup by language and system locale, the current operator and the names of help and terms
 * files. The fixture starts the rig with the shipped file before each test, and one test then runs
 * it again with XML of its own. Several tests change state of the whole process, namely locale
 * variables and the working directory, and put it back afterwards. The main function supplies the
 * Qt application object that surrounds all tests.
 */
#include "OperatorFile.h"
#include "OperatorTestRig.h"
#include "PeerFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace OperatorTestRig;

namespace
{

// Sets or unsets the locale variables for the scope of the object.
class LocaleVariables
{
public:
    // A null argument removes the variable, while an empty string sets it to an empty value; the
    // locale test needs both cases.
    LocaleVariables(const char* all, const char* messages, const char* lang)
    {
        Set("LC_ALL", all);
        Set("LC_MESSAGES", messages);
        Set("LANG", lang);
    }
    // Puts back what Set saved. An empty saved text covers a variable that was absent or empty
    // before, and both end up unset.
    ~LocaleVariables()
    {
        for (const auto& [name, value] : m_saved)
        {
            if (value.empty())
                ::unsetenv(name);
            else
                ::setenv(name, value.c_str(), 1);
        }
    }

private:
    // The old value is copied into a string before anything changes, because the pointer from
    // getenv may become invalid with the next setenv or unsetenv.
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old != nullptr ? old : "");
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // The names are kept as bare pointers, which works because Set is only given string literals.
    std::vector<std::pair<const char*, std::string>> m_saved;
};

// GoogleTest builds a new fixture for each test, so every test gets its own rig and starts with no
// current operator.
class OperatorQueriesTest : public ::testing::Test
{
protected:
    // A default CLStatusCode is the success value. The assertion ends the test here if the start
    // fails, before a body uses the manager.
    void SetUp() override { ASSERT_EQ(rig.Run({"-config", OperatorFile::ShippedFile()}), CLStatusCode()); }
    // Asks the rig on each call instead of keeping a pointer, so a test that runs the rig again
    // gets the manager it holds then.
    OperatorManager& Operators() { return *rig.Operators(); }
    std::string AppData() { return rig.communicator->GetAppDataPath().ToQStringFromUtf8().toStdString(); }
    Rig rig;
};

TEST_F(OperatorQueriesTest, OperatorByLanguage)
{
    // The country decides before the language: en_IT gives the Italian operator, while en_US, with
    // no operator for its country, falls back to the English one. A bare "es" is enough, but "e"
    // is not.
    struct Case
    {
        const wchar_t* language;
        bool found;
        OperatorManager::OperatorId id;
    } cases[] = {
        {L"pt_PT", true, OperatorManager::OPERATOR_ZO_RU}, {L"it_IT", true, OperatorManager::OPERATOR_VO_ZU},
        {L"en_US", true, OperatorManager::OPERATOR_KV_UK}, {L"en_IT", true, OperatorManager::OPERATOR_VO_ZU},
        {L"es", true, OperatorManager::OPERATOR_KV_ES},    {L"de_CH", false, OperatorManager::OPERATOR_KV_UK},
        {L"e", false, OperatorManager::OPERATOR_KV_UK},    {L"", false, OperatorManager::OPERATOR_KV_UK},
    };
    for (const Case& c : cases)
    {
        // Starting from OPERATOR_NONE shows that the call writes the id even when it returns
        // false: de_CH is not found, yet the id becomes OPERATOR_KV_UK.
        OperatorManager::OperatorId id = OperatorManager::OPERATOR_NONE;
        EXPECT_EQ(Operators().GetOperatorByLanguage(CLString(c.language), id), c.found)
            << QString::fromWCharArray(c.language).toStdString();
        EXPECT_EQ(id, c.id) << QString::fromWCharArray(c.language).toStdString();
    }
}

TEST_F(OperatorQueriesTest, OperatorFromTheSystemLocale)
{
    // The first variable with a non-empty value wins, in the order LC_ALL, LC_MESSAGES, LANG. An
    // empty LC_ALL is passed over, but "POSIX" is taken and ends in an error without a look at
    // it_IT. Encoding and modifier are cut off, so "es_ES.UTF-8@euro" counts as es_ES.
    struct Case
    {
        const char* all;
        const char* messages;
        const char* lang;
        OperatorManager::OperatorId id;
        CLStatusCode status;
    } cases[] = {
        {nullptr, nullptr, "pt_PT.UTF-8", OperatorManager::OPERATOR_ZO_RU, CLStatusCode()},
        {nullptr, nullptr, "C", OperatorManager::OPERATOR_NONE,
         zel::makeCLStatusCode(zel::SC_INTERNAL_ERROR)},
        {nullptr, nullptr, nullptr, OperatorManager::OPERATOR_NONE,
         zel::makeCLStatusCode(zel::SC_INTERNAL_ERROR)},
        {"POSIX", "it_IT", "pt_PT", OperatorManager::OPERATOR_NONE,
         zel::makeCLStatusCode(zel::SC_INTERNAL_ERROR)},
        {"", "it_IT.UTF-8", "pt_PT", OperatorManager::OPERATOR_VO_ZU, CLStatusCode()},
        {"es_ES.UTF-8@euro", "it_IT", "pt_PT", OperatorManager::OPERATOR_KV_ES, CLStatusCode()},
        {nullptr, nullptr, "de_CH.UTF-8", OperatorManager::OPERATOR_KV_UK,
         zel::makeCLStatusCode(zel::SC_NOT_FOUND)},
    };
    for (const Case& c : cases)
    {
        LocaleVariables locale(c.all, c.messages, c.lang);
        // Begins with a code that no case expects, so a call that leaves the status untouched
        // fails the check, even where success is expected.
        CLStatusCode status = zel::makeCLStatusCode(zel::SC_BUG);
        EXPECT_EQ(Operators().GetOperatorFromSystem(&status), c.id) << (c.lang ? c.lang : "-");
        EXPECT_EQ(status, c.status) << (c.lang ? c.lang : "-");
    }
    CLStatusCode status;
    EXPECT_EQ(OperatorManager::GetOperatorFromSystem(CLString(L"pt_PT"), &status),
              OperatorManager::OPERATOR_NONE);
    EXPECT_EQ(status, zel::makeCLStatusCode(zel::SC_NOT_IMPLEMENTED));
}

TEST_F(OperatorQueriesTest, ListsAndTheCurrentOperator)
{
    CLList<OperatorManager::OperatorItem> items;
    // The stale entry must be gone afterwards: listing clears the caller's list first, giving 4
    // items and not 5.
    items.Add(new OperatorManager::OperatorItem{CLString(L"stale"), OperatorManager::OPERATOR_NONE});
    Operators().ListAllOperators(items);
    ASSERT_EQ(items.Count(), 4);
    EXPECT_EQ(Utf8(&items.Get(0)->name), "Korvane Portugal");

    OperatorManager::OperatorId id = OperatorManager::OPERATOR_ZO_RU;
    EXPECT_FALSE(Operators().GetCurrentOperatorId(id));
    EXPECT_FALSE(Operators().IsOperatorDefined());
    // The upper bound is included, so OPERATOR_NONE itself is tried too: with nothing selected,
    // not even that id counts as current.
    for (int i = 0; i <= OperatorManager::OPERATOR_NONE; ++i)
        EXPECT_FALSE(Operators().IsCurrentOperator(static_cast<OperatorManager::OperatorId>(i)));
    CLList<CLString> codecs;
    EXPECT_FALSE(Operators().GetCurrentOperatorAudioCodecList(codecs));
    CLString name;
    EXPECT_FALSE(Operators().GetFileName(OperatorManager::FILE_HELP, name, nullptr));
    EXPECT_FALSE(Operators().SetCurrentOperatorDialPlan(DialPlan()));

    ASSERT_TRUE(Operators().SetCurrentOperator(OperatorManager::OPERATOR_VO_ZU));
    EXPECT_TRUE(Operators().GetCurrentOperatorId(id));
    EXPECT_EQ(id, OperatorManager::OPERATOR_VO_ZU);
    EXPECT_TRUE(Operators().IsCurrentOperator(OperatorManager::OPERATOR_VO_ZU));
    EXPECT_TRUE(Operators().GetCurrentOperatorName(name));
    EXPECT_EQ(Utf8(&name), "Korvane Italia");
    EXPECT_EQ(Operators().GetOperator(CLString(L"VO-ZU")), Operators().GetCurrentOperator());
    // Ids match only in their exact letter case, so the lower-case form finds nothing.
    EXPECT_EQ(Operators().GetOperator(CLString(L"vo-zu")), nullptr);

    // Unlike the operator list, the codec list is appended to: "kept" stays in front of the
    // operator's own PCMA and PCMU.
    codecs.Add(new CLString(L"kept"));
    EXPECT_TRUE(Operators().GetCurrentOperatorAudioCodecList(codecs));
    std::vector<std::string> names;
    for (const CLString* codec : codecs)
        names.push_back(Utf8(codec));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "PCMA", "PCMU"}));
    CLList<CLString> provisioned;
    provisioned.Add(new CLString(L"PCMA"));
    EXPECT_TRUE(Operators().SetCurrentOperatorAudioCodecList(provisioned));
    EXPECT_EQ(Operators().GetCurrentOperator()->GetOperatorAudioCodecs().Count(), 1);
    EXPECT_LT(OperatorManager::Compare(Operators().GetOperator(OperatorManager::OPERATOR_KV_ES),
                                       Operators().GetOperator(OperatorManager::OPERATOR_KV_UK)),
              0);

    // The shipped terms live in the interface bundle; VO-ZU has none.
    EXPECT_FALSE(Operators().GetEulaFileName(name, OperatorManager::OPERATOR_VO_ZU, CLString(L"it_IT")));
    CLString type;
    ASSERT_EQ(rig.Configuration()->SetPropertyValue(Properties::CM_PROP_CURRENT_LANGUAGE, CLString(L"it_IT"),
                                                    false),
              ConfigurationManager::RESULT_OK);
    // The name is a URL here and comes back as configured. Its language placeholder stays
    // unexpanded although a current language was set just above.
    EXPECT_TRUE(Operators().GetHelpFileName(name, &type));
    EXPECT_EQ(Utf8(&name), "https://help.vo-zu.korvane.example/help/${LANGUAGE_CODE}/index.html");
    EXPECT_EQ(Utf8(&type), "url");
}

TEST_F(OperatorQueriesTest, TermsFileNamesProbeFromTheWholeLanguageDown)
{
    // The type attribute serves as the file extension. The first operator has its placeholder
    // inside a path, the second at the very start, which leads to different results below.
    const std::string xml = R"(<operators>
  <operator id="KV-UK" name="UK" language="en_GB" config="local">
    <othersettings><eulafile type=".html">${AppDataDir}/terms/eula_${LANGUAGE_CODE}</eulafile></othersettings>
  </operator>
  <operator id="ZO-RU" name="PT" language="pt_PT" config="local">
    <othersettings><eulafile type=".eula">${LANGUAGE_CODE}</eulafile></othersettings>
  </operator>
</operators>)";
    const auto file = OperatorFile::FromXml(rig.environment.MakeDirectory("files"), xml);
    ASSERT_TRUE(file);
    ASSERT_EQ(rig.Run({"-config", file->Path()}), CLStatusCode());
    const std::string terms = AppData() + "/terms";
    // A refused selection must leave no trace: no event is recorded and there is still no current
    // operator.
    EXPECT_FALSE(Operators().SetCurrentOperator(OperatorManager::OPERATOR_VO_ZU)) << "not in this file";
    EXPECT_TRUE(rig.recorder.events.empty());
    EXPECT_EQ(Operators().GetCurrentOperator(), nullptr);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(terms)));

    CLString name;
    // Files are then added from the least to the most specific, and each lookup must return the
    // newest. For en_GB the order of preference is eula_en_GB.html, eula_en.html, eula.html; the
    // last form drops the underscore along with the placeholder.
    EXPECT_FALSE(Operators().GetEulaFileName(name, OperatorManager::OPERATOR_KV_UK, CLString(L"en_GB")));
    ASSERT_TRUE(WriteTextFile(terms + "/eula.html", "generic"));
    EXPECT_TRUE(Operators().GetEulaFileName(name, OperatorManager::OPERATOR_KV_UK, CLString(L"en_GB")));
    EXPECT_EQ(name.ToQString().toStdString(), terms + "/eula.html");
    ASSERT_TRUE(WriteTextFile(terms + "/eula_en.html", "english"));
    EXPECT_TRUE(Operators().GetEulaFileName(name, OperatorManager::OPERATOR_KV_UK, CLString(L"en_GB")));
    EXPECT_EQ(name.ToQString().toStdString(), terms + "/eula_en.html");
    ASSERT_TRUE(WriteTextFile(terms + "/eula_en_GB.html", "british"));
    CLString type;
    EXPECT_TRUE(Operators().GetFileName(OperatorManager::FILE_EULA, OperatorManager::OPERATOR_KV_UK,
                                        CLString(L"en_GB"), name, &type));
    EXPECT_EQ(name.ToQString().toStdString(), terms + "/eula_en_GB.html");
    EXPECT_EQ(Utf8(&type), ".html");
    EXPECT_FALSE(Operators().GetEulaFileName(name, OperatorManager::OPERATOR_KV_ES, CLString(L"es_ES")));
    // Without a language the current language is used; it has no value yet.
    EXPECT_FALSE(Operators().GetEulaFileName(name, OperatorManager::OPERATOR_KV_UK, CLString()));

    // A placeholder at the very start is left as it stands.
    const QString previous = QDir::currentPath();
    // This terms name has no directory, so it is looked up relative to the working directory,
    // which therefore has to be the terms folder.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(terms)));
    EXPECT_FALSE(Operators().GetEulaFileName(name, OperatorManager::OPERATOR_ZO_RU, CLString(L"pt_PT")));
    ASSERT_TRUE(WriteTextFile(terms + "/${LANGUAGE_CODE}.eula", "literal"));
    EXPECT_TRUE(Operators().GetEulaFileName(name, OperatorManager::OPERATOR_ZO_RU, CLString(L"pt_PT")));
    EXPECT_EQ(Utf8(&name), "${LANGUAGE_CODE}.eula");
    // The working directory belongs to the whole process, so it is restored for the tests that
    // follow.
    QDir::setCurrent(previous);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt expects one application object to exist while its services are in use, so it is created
    // before the tests run and lives until main returns.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
