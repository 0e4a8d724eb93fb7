#include "AutoUpdateManager.h"
#include "CommunicatorStatusCategory.h"
#include "OutsideXml.h"
#include "UpdateTestRig.h"
#include "XMLLimits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QXmlStreamReader>

#include <map>
#include <string>

using namespace UpdateTestRig;

namespace
{
const std::string checkPath = "/KV-UK/update/CheckUpdate";

std::string Answer(const std::string& update, const std::string& root = "CheckUpdateResonse")
{
    return "<" + root + "><Update>" + update + "</Update></" + root + ">";
}

const std::string offer204 = Answer("<Available>true</Available><Mandatory>false</Mandatory>"
                                    "<URL>https://127.0.0.1/App.dmg</URL><Version>2.0.4</Version>"
                                    "<Description>d</Description>");

CLStatusCode Status(zel::CommunicatorStatusCode_e code)
{
    return zel::makeCLStatusCode(code);
}

const CLStatusCode pending = zel::makeCLStatusCode(zel::SC_PENDING);

class AutoUpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.Run("KV-UK"));
        rig.login.Login().SetUserCredentials(Text("sip:07700900123@x"), Text("pw"));
    }
    // Runs the GUI thread's loop until the service has sent `count` results.
    bool ResultsReach(size_t count)
    {
        return RunEventsUntil([&] { return rig.recorder.results.size() >= count; });
    }

    Rig rig;
};

TEST_F(AutoUpdateCheckTest, TheRequestNamesApplicationOperatorAndUserAndTheOfferHoldsTheStart)
{
    rig.Serve("POST", checkPath, 200, offer204);
    ASSERT_EQ(rig.Update().Start(), pending);
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.recorder.offers.empty(); }));
    EXPECT_EQ(rig.recorder.offers, (std::vector<Offer>{{false, "2.0.4", "d"}}));
    RunEventsFor(200);
    EXPECT_TRUE(rig.recorder.results.empty()) << "the start waits for the user";

    const auto requests = rig.login.server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("Content-Type"), "text/xml");
    EXPECT_EQ(requests[0].body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u)
        << requests[0].body;
    QXmlStreamReader reader(QByteArray::fromStdString(requests[0].body));
    std::map<std::string, std::string> values;
    std::string type;
    while (reader.readNextStartElement())
    {
        if (reader.name() == QLatin1String("request"))
        {
            type = reader.attributes().value("type").toString().toStdString();
            continue;
        }
        if (reader.name() == QLatin1String("application"))
            continue;
        const std::string name = reader.name().toString().toStdString();
        values[name] = reader.readElementText().toStdString();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(type, "CheckUpdate");
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"id", "Korvane Brevon"},
                                                          {"version", "2.0.3"},
                                                          {"platform", "Mac"},
                                                          {"language", "en_GB"},
                                                          {"operator", "KV-UK"},
                                                          {"username", "+447700900123"}}));

    EXPECT_TRUE(rig.Update().IgnoreUpdate());
    ASSERT_TRUE(ResultsReach(1));
    EXPECT_EQ(rig.recorder.results, (std::vector<CLStatusCode>{Status(zel::WARN_UPDATE_AVAILABLE)}));
    EXPECT_FALSE(rig.Update().IgnoreUpdate());
    EXPECT_FALSE(rig.Update().CancelUpdate());
    RunEventsFor(100);
    EXPECT_EQ(rig.recorder.results.size(), 1u) << "an offer ends once";
}

TEST_F(AutoUpdateCheckTest, CancellingTheOfferFailsTheStart)
{
    rig.Serve("POST", checkPath, 200,
              Answer("<Available>true</Available><Mandatory>true</Mandatory>"
                     "<URL>https://127.0.0.1/App.dmg</URL><Version>3.0.0</Version>",
                     "CheckUpdateResponse"));
    ASSERT_EQ(rig.Update().Start(), pending);
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.recorder.offers.empty(); }));
    EXPECT_EQ(rig.recorder.offers, (std::vector<Offer>{{true, "3.0.0", ""}}));
    EXPECT_TRUE(rig.Update().CancelUpdate());
    EXPECT_FALSE(rig.Update().CancelUpdate());
    ASSERT_TRUE(ResultsReach(1));
    EXPECT_EQ(rig.recorder.results,
              (std::vector<CLStatusCode>{zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED)}));
}

TEST_F(AutoUpdateCheckTest, StopEndsAPendingOfferWithoutAResult)
{
    rig.Serve("POST", checkPath, 200, offer204);
    ASSERT_EQ(rig.Update().Start(), pending);
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.recorder.offers.empty(); }));
    EXPECT_EQ(rig.Update().Stop(), CLStatusCode());
    EXPECT_FALSE(rig.Update().IgnoreUpdate());
    EXPECT_FALSE(rig.Update().CancelUpdate());
    RunEventsFor(100);
    EXPECT_TRUE(rig.recorder.results.empty());
}

TEST_F(AutoUpdateCheckTest, UnusableAnswersLetTheLoginGoOnWithAWarning)
{
    struct Case
    {
        int status;
        std::string body;
        CLStatusCode result;
    } cases[] = {
        {404, "", Status(zel::WARN_UNKNOWN)},
        {500, "", Status(zel::WARN_UNKNOWN)},
        {200, "<CheckUpdateResponse><Update>", Status(zel::WARN_UNKNOWN)},
        // Stored untrimmed: " true" is no boolean.
        {200, Answer(" <Available>true</Available><URL>https://127.0.0.1/A.dmg</URL>"), CLStatusCode()},
        {200, Answer("<Available>true</Available><Version>2.0.4</Version>"), CLStatusCode()},
        {200, Answer("<Available>false</Available><URL>https://127.0.0.1/A.dmg</URL>"), CLStatusCode()},
    };
    for (const Case& c : cases)
    {
        rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE, "false");
        rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_URL, "");
        rig.Serve("POST", checkPath, c.status, c.body);
        const size_t before = rig.recorder.results.size();
        ASSERT_EQ(rig.Update().Start(), pending) << c.body;
        ASSERT_TRUE(ResultsReach(before + 1)) << c.body;
        EXPECT_EQ(rig.recorder.results.back(), c.result) << c.status << " " << c.body;
        EXPECT_TRUE(rig.recorder.offers.empty()) << c.body;
        EXPECT_FALSE(rig.Update().IgnoreUpdate());
    }
}

// An answer past the bounds of outside XML is refused: a warning result and no offer, and the log
// says why.
TEST_F(AutoUpdateCheckTest, AnAnswerPastTheXmlBoundsIsRefused)
{
    const struct
    {
        std::string body;
        const char* reason;
    } cases[] = {
        {Answer("<Available>true</Available><URL>https://127.0.0.1/A.dmg</URL>" +
                OutsideXml::Nested(OutsideXml::kDeepLevels)),
         XMLLimits::kTooDeep},
        {Answer(OutsideXml::Padded(OutsideXml::kLargeBytes, "<Available>true</Available><URL>u</URL><x>",
                                   "</x>")),
         XMLLimits::kTooLarge},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        OperatorTestRig::LogCapture log(L"AutoUpdateManager");
        rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE, "false");
        rig.Serve("POST", checkPath, 200, c.body);
        const size_t before = rig.recorder.results.size();
        ASSERT_EQ(rig.Update().Start(), pending);
        ASSERT_TRUE(ResultsReach(before + 1));
        EXPECT_EQ(rig.recorder.results.back(), Status(zel::WARN_UNKNOWN));
        EXPECT_TRUE(rig.recorder.offers.empty());
        EXPECT_TRUE(log.Has(std::string("E Failed to parse auto-updates response: ") + c.reason));
    }
}

TEST_F(AutoUpdateCheckTest, CheckingOffSendsNoRequest)
{
    rig.Set(Properties::CM_PROP_UPDATES_CHECK_FOR_UPDATES, "false");
    EXPECT_EQ(rig.Update().Start(), Status(zel::WARN_AUTO_UPDATE_DISABLED));
    EXPECT_EQ(rig.Requests(), 0u);
}

TEST_F(AutoUpdateCheckTest, StaticFileOffersByVersionAndTheNextStartOffersFromTheStoredValues)
{
    struct Case
    {
        std::string current;
        std::string required;
        bool mandatory;
    } cases[] = {
        {"2.0.4", "2.0.1", false},
        {"2.0.4", "2.0.4", true},
        // "2.1" is 2.1.0, newer than 2.0.3.
        {"2.1", "", true},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string path = "/KV-UK/update/static" + std::to_string(index++) + ".xml";
        rig.Set(Properties::CM_PROP_UPDATES_TYPE, "staticXML");
        rig.Set(Properties::CM_PROP_UPDATES_UPDATE_URL, rig.Url(path));
        const std::string required = c.required.empty() ? "" : " required_version=\"" + c.required + "\"";
        rig.Serve("GET", path, 200,
                  "<Settings><auto-update><osx current_version=\"" + c.current + "\"" + required +
                      ">\n  https://127.0.0.1/App%20Setup.dmg \n</osx></auto-update></Settings>");
        rig.recorder.offers.clear();
        const size_t requests = rig.Requests();
        ASSERT_EQ(rig.Update().Start(), pending);
        ASSERT_TRUE(RunEventsUntil([&] { return !rig.recorder.offers.empty(); })) << c.current;
        EXPECT_EQ(rig.recorder.offers, (std::vector<Offer>{{c.mandatory, c.current, ""}})) << c.current;
        EXPECT_EQ(rig.Value(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_URL),
                  "https://127.0.0.1/App%20Setup.dmg");
        EXPECT_EQ(rig.Value(Properties::CM_PROP_UPDATES_UPDATE_URL), "");
        EXPECT_TRUE(rig.Update().IgnoreUpdate());
        EXPECT_EQ(rig.Requests(), requests + 1);

        // The next start of this run: the same offer, no request.
        rig.recorder.offers.clear();
        ASSERT_EQ(rig.Update().Start(), pending);
        ASSERT_TRUE(RunEventsUntil([&] { return !rig.recorder.offers.empty(); })) << c.current;
        EXPECT_EQ(rig.recorder.offers, (std::vector<Offer>{{c.mandatory, c.current, ""}}));
        EXPECT_EQ(rig.Requests(), requests + 1);
        EXPECT_TRUE(rig.Update().IgnoreUpdate());
        rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE, "false");
    }
}

// The remote settings carry the offer themselves: by the versions they name, the update service's
// start offers it from the stored values without a check of its own, or runs its usual check.
TEST_F(AutoUpdateCheckTest, AnOfferOfTheRemoteSettingsIsMadeWithoutACheck)
{
    struct Case
    {
        std::string current;
        std::string required;
        bool offered;
        bool mandatory;
    } cases[] = {
        {"2.0.3", "", false, false},
        {"2.0.4", "", true, true},
        {"2.0.4", "2.0.1", true, false},
        // The program is the lowest version still allowed.
        {"2.0.4", "2.0.3", true, false},
        {"2.0.4", "2.0.4", true, true},
        {"2.0.2", "", false, false},
        {"3", "", true, true},
    };
    rig.Serve("POST", checkPath, 200, Answer("<Available>false</Available>"));
    for (const Case& c : cases)
    {
        rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE, "false");
        rig.Set(Properties::CM_PROP_UPDATES_UPDATE_URL, rig.Url(checkPath));
        rig.Serve("GET", "/KV-UK/settings/brevon-kv-uk.xml", 200,
                  "<settings><auto-update><osx current_version=\"" + c.current + "\" required_version=\"" +
                      c.required + "\">https://127.0.0.1/App.dmg</osx></auto-update></settings>");
        ASSERT_EQ(rig.login.base.Operators()->Start(), CLStatusCode()) << c.current;
        const size_t requests = rig.Requests();
        rig.recorder.offers.clear();
        const size_t results = rig.recorder.results.size();
        ASSERT_EQ(rig.Update().Start(), pending) << c.current << " " << c.required;
        if (c.offered)
        {
            ASSERT_TRUE(RunEventsUntil([&] { return !rig.recorder.offers.empty(); })) << c.current;
            EXPECT_EQ(rig.recorder.offers, (std::vector<Offer>{{c.mandatory, c.current, ""}}))
                << c.current << " " << c.required;
            EXPECT_EQ(rig.Requests(), requests) << "no check";
            EXPECT_TRUE(rig.Update().IgnoreUpdate());
        }
        else
        {
            ASSERT_TRUE(ResultsReach(results + 1)) << c.current;
            EXPECT_EQ(rig.recorder.results.back(), CLStatusCode());
            EXPECT_TRUE(rig.recorder.offers.empty()) << c.current;
            EXPECT_EQ(rig.Requests(), requests + 1) << "the usual check";
        }
        ASSERT_TRUE(ResultsReach(results + 1));
    }
}

TEST(AutoUpdateStaticTest, TheCurrentApplicationGetsNoOffer)
{
    Rig rig;
    ASSERT_TRUE(rig.Run("KV-UK", "2.0.4"));
    rig.Set(Properties::CM_PROP_UPDATES_TYPE, "staticXML");
    rig.Set(Properties::CM_PROP_UPDATES_UPDATE_URL, rig.Url("/KV-UK/update/static.xml"));
    rig.Serve("GET", "/KV-UK/update/static.xml", 200,
              "<Settings><auto-update><osx current_version=\"2.0.4\" required_version=\"2.0.4\">"
              "https://127.0.0.1/App.dmg</osx></auto-update></Settings>");
    ASSERT_EQ(rig.Update().Start(), pending);
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.recorder.results.empty(); }));
    EXPECT_EQ(rig.recorder.results.back(), CLStatusCode());
    EXPECT_TRUE(rig.recorder.offers.empty());
}

TEST(VersionNumberTest, PartsCountAndMissingPartsAreZero)
{
    EXPECT_EQ(AutoUpdateManager::versionStr2Unsigned(Text("2.0.3")), 0x02000003u);
    EXPECT_EQ(AutoUpdateManager::versionStr2Unsigned(Text("2.1")), 0x02010000u);
    EXPECT_GT(AutoUpdateManager::versionStr2Unsigned(Text("2.1")),
              AutoUpdateManager::versionStr2Unsigned(Text("2.0.3")));
    EXPECT_EQ(AutoUpdateManager::versionBoundsCheck(Text("2.0.3"), Text("2.0.1"), Text("2.0.4")), 0);
    EXPECT_EQ(AutoUpdateManager::versionBoundsCheck(Text("2.0.0"), Text("2.0.1"), Text("2.0.4")), -1);
    EXPECT_EQ(AutoUpdateManager::versionBoundsCheck(Text("2.0.5"), Text("2.0.1"), Text("2.0.4")), 1);
    EXPECT_EQ(AutoUpdateManager::versionBoundsCheck(Text("2.0.3"), Text(""), Text("2.1")), -1);
}

// ---- Language and help files ----

class UpdateFilesTest : public ::testing::Test
{
protected:
    bool Run(const std::string& company)
    {
        if (!rig.Run(company))
            return false;
        rig.Set(Properties::CM_PROP_UPDATES_CHECK_FOR_UPDATES, "false");
        return true;
    }
    Rig rig;
};

TEST_F(UpdateFilesTest, LanguageFilesArriveByteForByteForTheOperatorsLanguages)
{
    ASSERT_TRUE(Run("ZO-RU"));
    const std::string english("qm\0\x01\xff english", 13);
    const std::string portuguese("qm\0\x02\xfe portugu\xc3\xaas", 17);
    rig.Serve("GET", "/ZO-RU/i18n/en.qm", 200, english);
    rig.Serve("GET", "/ZO-RU/i18n/pt.qm", 200, portuguese);
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL,
            " " + rig.Url("/ZO-RU/i18n/${LANGUAGE_CODE}.qm "));
    EXPECT_EQ(rig.Update().Start(), Status(zel::WARN_AUTO_UPDATE_DISABLED));
    EXPECT_EQ(rig.AppDataFile("i18n.qm"), english);
    EXPECT_EQ(rig.AppDataFile("i18n.pt.qm"), portuguese);

    // A 404 skips its file; a failed download leaves the old file as it was.
    rig.Serve("GET", "/ZO-RU/i18n/en.qm", 404, "");
    rig.Serve("GET", "/ZO-RU/i18n/pt.qm", 200, "new");
    rig.Update().DownloadLanguageFiles();
    EXPECT_EQ(rig.AppDataFile("i18n.qm"), english);
    EXPECT_EQ(rig.AppDataFile("i18n.pt.qm"), "new");

    // A refused connection stops the step; nothing changes.
    rig.login.server.Stop();
    rig.Update().DownloadLanguageFiles();
    EXPECT_EQ(rig.AppDataFile("i18n.qm"), english);
    EXPECT_EQ(rig.AppDataFile("i18n.pt.qm"), "new");
}

TEST_F(UpdateFilesTest, ALanguageUrlWithoutPlaceholderGivesTheOperatorsFile)
{
    ASSERT_TRUE(Run("VO-ZU"));
    rig.Serve("GET", "/VO-ZU/i18n/it.qm", 200, "italiano");
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL, rig.Url("/VO-ZU/i18n/it.qm"));
    rig.Update().DownloadLanguageFiles();
    EXPECT_EQ(rig.AppDataFile("i18n.it.qm"), "italiano");
    EXPECT_EQ(rig.AppDataFile("i18n.qm"), "<none>");
}

TEST_F(UpdateFilesTest, HelpFilesByTypeAndSyncValue)
{
    ASSERT_TRUE(Run("ZO-RU"));
    const std::string helpUrl = rig.Url("/ZO-RU/help/${LANGUAGE_CODE}/guide.pdf");
    rig.Serve("GET", "/ZO-RU/help/en/guide.pdf", 200, "%PDF en");
    rig.Serve("GET", "/ZO-RU/help/pt/guide.pdf", 200, "%PDF pt");

    // On line: location and type, nothing fetched.
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE, "s1");
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE, "URL");
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL, "https://help.example/x");
    rig.Update().DownloadHelpFiles();
    EXPECT_EQ(rig.Value(Properties::CM_PROP_OTHER_SETTINGS_HELP_LOCATION), "https://help.example/x");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_OTHER_SETTINGS_HELP_TYPE), "URL");
    EXPECT_EQ(rig.Requests(), 0u);

    // A type that is no plain file-name ending fetches nothing.
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE, "/../x");
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL, helpUrl);
    rig.Update().DownloadHelpFiles();
    EXPECT_EQ(rig.Requests(), 0u);
    EXPECT_EQ(rig.Value(Properties::CM_PROP_UPDATES_HELP_SYNC_VALUE), "<none>");

    // A failed step keeps the old sync value.
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE, ".pdf");
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL,
            "https://127.0.0.1:1/ZO-RU/help/${LANGUAGE_CODE}/g.pdf");
    rig.Update().DownloadHelpFiles();
    EXPECT_EQ(rig.Value(Properties::CM_PROP_UPDATES_HELP_SYNC_VALUE), "<none>");

    // A new sync value: both files, the sync value kept across a restart.
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL, helpUrl);
    rig.Update().DownloadHelpFiles();
    EXPECT_EQ(rig.AppDataFile("TS-UserGuide.en.pdf"), "%PDF en");
    EXPECT_EQ(rig.AppDataFile("TS-UserGuide.pdf"), "%PDF pt");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_UPDATES_HELP_SYNC_VALUE), "s1");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_OTHER_SETTINGS_HELP_LOCATION),
              "${AppDataDir}/TS-UserGuide.${LANGUAGE_CODE}.pdf");
    EXPECT_EQ(rig.Value(Properties::CM_PROP_OTHER_SETTINGS_HELP_TYPE), ".pdf");
    const size_t fetched = rig.Requests();

    rig.Drop();
    ASSERT_TRUE(Run("ZO-RU"));
    EXPECT_EQ(rig.Value(Properties::CM_PROP_UPDATES_HELP_SYNC_VALUE), "s1");
    // The same sync value: the files on disk are current.
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE, "s1");
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE, ".pdf");
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL, helpUrl);
    rig.Update().DownloadHelpFiles();
    EXPECT_EQ(rig.Requests(), fetched);
    EXPECT_EQ(rig.Value(Properties::CM_PROP_OTHER_SETTINGS_HELP_LOCATION),
              "${AppDataDir}/TS-UserGuide.${LANGUAGE_CODE}.pdf");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
