#include "RemoteSettings.h"
#include "AES.h"
#include "CLBuffer.h"
#include "ClidMapping.h"
#include "DNSResolver.h"
#include "DialPlan.h"
#include "DnsmasqServer.h"
#include "LoginTestRig.h"
#include "NetworkUtils.h"
#include "OperatorFileKey.h"
#include "OperatorStatusCategory.h"
#include "OutsideXml.h"
#include "Properties.h"
#include "XMLLimits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace LoginTestRig;
using namespace zel::manager_sc;

namespace
{
const std::string settingsPath = "/KV-UK/settings/";

std::string Encrypt(const std::string& plain, const CLString& keyText)
{
    CLBuffer in;
    in.Write(plain.data(), plain.size());
    CLBuffer out;
    AES cipher(keyText);
    EXPECT_TRUE(cipher.CbcEncrypt(in, out));
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetPosition());
}

class RemoteSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.Run("KV-UK"));
        rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_USE_ENCRYPTION, "false");
    }
    void Serve(const std::string& file, int status, const std::string& body)
    {
        HttpsServer::Response response;
        response.status = status;
        response.body = body;
        rig.server.SetResponse("GET", settingsPath + file, response);
    }
    OperatorManager& Operators() { return *rig.base.Operators(); }
    std::string CachePath()
    {
        return rig.base.communicator->GetAppDataPath().ToQStringFromUtf8().toStdString() +
               "/remote-settings-KV-UK.cache";
    }
    std::vector<std::string> Targets()
    {
        std::vector<std::string> targets;
        for (const HttpsServer::Request& request : rig.server.Requests())
            targets.push_back(request.method + " " + request.target);
        return targets;
    }
    std::string Value(Properties::Property id) { return rig.base.Value(id); }
    Rig rig;
};

const std::string smallDocument = "<settings><calls><voicemail>+4412345</voicemail></calls></settings>";

TEST_F(RemoteSettingsTest, PathsAreTriedInOrderAndTheDocumentIsCachedUnderTheBuiltInKey)
{
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_PATHS, "a.xml  b.xml");
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_USE_ENCRYPTION, "true");
    const CLString ownKey(L"0123456789abcdef");
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_CRYPT_KEY, Str(AES::EncodeKey(ownKey)));
    Serve("a.xml", 404, "");
    Serve("b.xml", 200, Encrypt(smallDocument, ownKey));

    EXPECT_EQ(Operators().Start(), CLStatusCode());
    EXPECT_EQ(Targets(), (std::vector<std::string>{"GET " + settingsPath + "a.xml", "GET " + settingsPath,
                                                   "GET " + settingsPath + "b.xml"}));
    EXPECT_EQ(Value(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER), "+4412345");
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(CachePath())));
    struct stat status
    {
    };
    ASSERT_EQ(::stat(CachePath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The next run finds no server: the cache, read with the built-in key, stands in.
    rig.Set(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, "none");
    rig.server.Stop();
    EXPECT_EQ(Operators().Start(), makeCLStatusCode(WARN_CACHE_FALLBACK));
    EXPECT_EQ(Value(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER), "+4412345");
}

TEST_F(RemoteSettingsTest, RefusedConnectionStopsAtOnce)
{
    OperatorTestRig::LogCapture log(L"OperatorManager");
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_PATHS, "a.xml b.xml");
    rig.server.Stop();
    EXPECT_EQ(Operators().Start(), makeCLStatusCode(WARN_NO_REMOTE_CONFIG));
    int attempts = 0;
    for (const std::string& line : log.Lines())
        attempts += line.rfind("W Could not connect to", 0) == 0 ? 1 : 0;
    EXPECT_EQ(attempts, 1);

    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_REQUIRED, "true");
    EXPECT_EQ(Operators().Start(), makeCLStatusCode(ERR_NO_REMOTE_CONFIG));
}

// A cache that is there but cannot be decrypted or parsed stops a login whose settings are
// required; settings that are not required go on as without a cache, with a warning.
TEST_F(RemoteSettingsTest, ABrokenCacheStopsOnlyALoginThatRequiresTheSettings)
{
    const struct
    {
        const char* what;
        QByteArray content;
    } caches[] = {
        {"empty", QByteArray()},
        {"not whole blocks", QByteArray(1000, 'x')},
        {"random blocks",
         QByteArray::fromHex("8f1c2d3e4a5b6c7d8e9fa0b1c2d3e4f5061728394a5b6c7d8e9fa0b1c2d3e4f5")},
    };
    rig.server.Stop();
    for (const auto& cache : caches)
    {
        SCOPED_TRACE(cache.what);
        QFile file(QString::fromStdString(CachePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(cache.content);
        file.close();
        OperatorTestRig::LogCapture log(L"OperatorManager");
        rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_REQUIRED, "false");
        EXPECT_EQ(Operators().Start(), makeCLStatusCode(WARN_NO_REMOTE_CONFIG));
        EXPECT_TRUE(
            log.Has("W The settings cache '" + CachePath() + "' cannot be read; going on without it"));
        rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_REQUIRED, "true");
        EXPECT_EQ(Operators().Start(), makeCLStatusCode(ERR_INVALID_CACHE));
    }
}

// The cache is replaced whole: a write that fails on the way (here the file-size limit stands in
// for a full disk) leaves the old cache as it was, and no file beside it.
TEST_F(RemoteSettingsTest, ACacheWriteThatFailsLeavesTheOldCache)
{
    const QString path = QString::fromStdString(CachePath());
    WriteSettingsCache(rig.base.communicator.get(), QByteArray::fromStdString(smallDocument), path, true);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    const std::string large = OutsideXml::Padded(64 * 1024, "<settings><calls>", "</calls></settings>");
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous
    {
    };
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{4096, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    OperatorTestRig::LogCapture log(L"OperatorManager");
    WriteSettingsCache(rig.base.communicator.get(), QByteArray::fromStdString(large), path, true);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, &previous, nullptr), 0);

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList({QFileInfo(path).fileName() + "*"}, QDir::Files),
              QStringList{QFileInfo(path).fileName()});
    EXPECT_TRUE(log.Has("W The settings cache '" + CachePath() + "' could not be written: File too large"));
    rig.server.Stop();
    EXPECT_EQ(Operators().Start(), makeCLStatusCode(WARN_CACHE_FALLBACK));
    EXPECT_EQ(Value(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER), "+4412345");
}

// A settings document past the bounds of outside XML, from the server or from the cache, is
// refused like one the reader cannot read: nothing of it applies, nothing of it is cached, and the
// log says why.
TEST_F(RemoteSettingsTest, DocumentsPastTheXmlBoundsAreRefused)
{
    const struct
    {
        std::string document;
        const char* reason;
    } cases[] = {
        {"<settings><calls><voicemail>+4499</voicemail>" + OutsideXml::Nested(OutsideXml::kDeepLevels) +
             "</calls></settings>",
         XMLLimits::kTooDeep},
        {OutsideXml::Padded(OutsideXml::kLargeBytes, "<settings><calls><voicemail>+4499</voicemail>",
                            "</calls></settings>"),
         XMLLimits::kTooLarge},
    };
    const QString path = QString::fromStdString(CachePath());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        rig.Set(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, "none");
        rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_REQUIRED, "true");
        QFile::remove(path);
        Serve("brevon-kv-uk.xml", 200, c.document);
        OperatorTestRig::LogCapture log(L"OperatorManager");
        EXPECT_EQ(Operators().Start(), makeCLStatusCode(ERR_NO_REMOTE_CONFIG));
        EXPECT_TRUE(log.Has(std::string("W Settings document refused: ") + c.reason));
        EXPECT_EQ(Value(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER), "none");
        EXPECT_FALSE(QFileInfo::exists(path));

        WriteSettingsCache(rig.base.communicator.get(), QByteArray::fromStdString(c.document), path, true);
        EXPECT_EQ(Operators().ReadCachedConfiguration(path), makeCLStatusCode(ERR_INVALID_CACHE));
        EXPECT_EQ(Value(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER), "none");
    }
}

// Every path collected is a copy as long as the names above it: a document within the size and
// depth bounds that would make them fill the memory (many elements under very long names) is
// refused once they pass their own bound.
TEST_F(RemoteSettingsTest, CollectedPathsAndValuesHaveABound)
{
    const std::string longName(2000, 'n');
    std::string document = "<settings>" + OutsideXml::Nested(60, "<" + longName + ">", "");
    for (int i = 0; document.size() < XMLLimits::kMaxDocumentBytes - 200000; ++i)
        document += "<e" + std::to_string(i) + "/>";
    for (int i = 0; i < 60; ++i)
        document += "</" + longName + ">";
    document += "</settings>";
    ASSERT_LE(document.size(), XMLLimits::kMaxDocumentBytes);
    OperatorTestRig::LogCapture log(L"OperatorManager");
    EXPECT_FALSE(ParseRemoteSettings(rig.base.communicator.get(), QByteArray::fromStdString(document),
                                     CLString(), nullptr));
    EXPECT_TRUE(log.Has(std::string("W Settings document refused: ") + GenericXmlParser::kTooMuchCollected));

    // A dial plan as large as the size bound allows is far within it.
    std::string plan = "<settings><calls><dial-plan>";
    int entries = 0;
    for (; plan.size() < XMLLimits::kMaxDocumentBytes - 100; ++entries)
        plan += "<entry match=\"^" + std::to_string(entries % 10) + "\">0</entry>";
    plan += "</dial-plan></calls></settings>";
    ASSERT_LE(plan.size(), XMLLimits::kMaxDocumentBytes);
    EXPECT_TRUE(ParseRemoteSettings(rig.base.communicator.get(), QByteArray::fromStdString(plan), CLString(),
                                    nullptr));
}

TEST_F(RemoteSettingsTest, AWholeBlockDocumentEndingInALineFeedIsCachedAndReadBack)
{
    const std::string document = "<settings><a>b</a></settings>\n\n\n";
    ASSERT_EQ(document.size() % 16, 0u);
    const QString path = QString::fromStdString(CachePath());
    WriteSettingsCache(rig.base.communicator.get(), QByteArray::fromStdString(document), path, true);
    EXPECT_EQ(Operators().ReadCachedConfiguration(path), CLStatusCode());
}

TEST_F(RemoteSettingsTest, ADocumentTheReaderRefusesChangesNoSetting)
{
    const std::vector<std::string> refused = {
        "<settings><application-data><i18n sync_value=\"9\">https://i18n.test/</i18n>"
        "<help os=\"osx\" type=\"pdf\" sync_value=\"4\">https://help.test/</help></application-data>"
        "<calls><voicemail>1</voicemail>",
        "<settings><application-data><i18n sync_value=\"9\">https://i18n.test/</i18n></application-data>"
        "</calls></settings>"};
    const std::vector<Properties::Property> changed = {
        Properties::CM_PROP_CONF_MANAGEMENT_I18N_SYNC_VALUE,
        Properties::CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL, Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE,
        Properties::CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE, Properties::CM_PROP_MISC_VOICEMAIL_NUMBER};
    std::vector<std::string> before;
    for (Properties::Property property : changed)
        before.push_back(Value(property));
    for (const std::string& document : refused)
    {
        EXPECT_FALSE(ParseRemoteSettings(rig.base.communicator.get(), QByteArray::fromStdString(document),
                                         CLString(), nullptr))
            << document;
        for (std::size_t i = 0; i < changed.size(); ++i)
            EXPECT_EQ(Value(changed[i]), before[i]) << document;
    }
    // The same elements in a whole document apply.
    ASSERT_TRUE(ParseRemoteSettings(rig.base.communicator.get(),
                                    QByteArray::fromStdString(refused[0] + "</calls></settings>"), CLString(),
                                    nullptr));
    EXPECT_EQ(Value(Properties::CM_PROP_CONF_MANAGEMENT_I18N_SYNC_VALUE), "9");
    EXPECT_EQ(Value(Properties::CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL), "https://i18n.test/");
    EXPECT_EQ(Value(Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE), "pdf");
    EXPECT_EQ(Value(Properties::CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE), "4");
}

TEST_F(RemoteSettingsTest, OneDocumentSetsEverything)
{
    struct RowCase
    {
        Properties::Property property;
        std::string value;
    };
    const std::string document =
        "<settings><auto-reconnect><timer>31</timer><max-deviation>7</max-deviation></auto-reconnect>"
        "<calls><dtmf-support>2</dtmf-support><facs codec=\"PCMU\"><queue-pickup>*71</queue-pickup>"
        "<queue-park>*72</queue-park><fallback-login>*55%1</fallback-login><fallback-logout>*56</"
        "fallback-logout>"
        "<call-voicemail>*73</call-voicemail><conference>*74</conference></facs><voicemail>+44999</voicemail>"
        "<dial-plan><entry match=\"^00\" options=\"4\">+</entry><entry>no-match</entry></dial-plan>"
        "<codecs> G722 PCMA </codecs></calls>"
        "<address-book><host port=\"1389\" is_secure=\"true\">ldap.test</host></address-book>"
        "<short-messages><gateway url=\"https://sms.test/\" account_name=\"acc\" account_password=\"pw\"/>"
        "<submit service_type=\"st\"/></short-messages>"
        "<presence><subscription-duration>600</subscription-duration>"
        "<regex-substitution match=\"^\\+44\">0</regex-substitution></presence>"
        "<user-interface><display-name>Desk</display-name><ocp-username-editable>true</ocp-username-editable>"
        "<max-monitored-queues>5</max-monitored-queues><called-ids-mapping>"
        "<entry match=\"^1\" options=\"8\"><display-name text=\"N %1\"><arg>x</arg></display-name></entry>"
        "<entry match=\"^2\" search_number=\"2\"/><entry match=\"^3\"/></called-ids-mapping></user-interface>"
        "<log level=\"15\" path=\"/etc\"><max-size>9</max-size></log>"
        "<sip-connection><outbound-proxy>proxy.test:5070</outbound-proxy></sip-connection>"
        "<dns-nameservers>10.0.0.53 bad.name 10.0.0.54</dns-nameservers>"
        "<auto-update><osx current_version=\"2.1\" "
        "required_version=\"\">https://up.test/pkg</osx></auto-update>"
        "<application-data><i18n sync_value=\"7\">https://i18n.test/</i18n>"
        "<help os=\"OSX\" type=\"pdf\" sync_value=\"3\" min_version=\"2.0.0\">https://help.test/</help>"
        "</application-data></settings>";
    Serve("brevon-kv-uk.xml", 200, document);
    ASSERT_EQ(Operators().Start(), CLStatusCode());

    const std::vector<RowCase> rows = {
        {Properties::CM_PROP_AUTO_RECONNECT_TIMER, "31"},
        {Properties::CM_PROP_AUTO_RECONNECT_TIMER_DEVIATION, "7"},
        {Properties::CM_PROP_SIP_DTMF_SUPPORT, "2"},
        {Properties::CM_PROP_SIP_FAC_CODECS, "PCMU"},
        {Properties::CM_PROP_FAC_3PCC_PICKUP, "*71"},
        {Properties::CM_PROP_FAC_3PCC_PARK, "*72"},
        {Properties::CM_PROP_FAC_FALLBACK_LOGIN, "*55%1"},
        {Properties::CM_PROP_FAC_FALLBACK_LOGOUT, "*56"},
        {Properties::CM_PROP_FAC_CALL_VOICEMAIL, "*73"},
        {Properties::CM_PROP_SIP_CONFIG_CONFERENCE_FAC, "*74"},
        {Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, "+44999"},
        {Properties::CM_PROP_LDAP_SERVER_ADDRESS, "ldap.test"},
        {Properties::CM_PROP_LDAP_SERVER_PORT, "1389"},
        {Properties::CM_PROP_LDAP_SERVER_SECURE, "true"},
        {Properties::CM_PROP_SMS_GATEWAY_URL, "https://sms.test/"},
        {Properties::CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_NAME, "acc"},
        {Properties::CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_PASS, "pw"},
        {Properties::CM_PROP_SMS_SUBMIT_SM_SERVICE_TYPE, "st"},
        {Properties::CM_PROP_PRESENCE_POLL_DURATION, "600"},
        {Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH, "^\\+44"},
        {Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_RESULT, "0"},
        {Properties::CM_PROP_USER_DISPLAY_NAME, "Desk"},
        {Properties::CM_PROP_MISC_OCP_LOGIN_EDITABLE, "true"},
        {Properties::CM_PROP_MISC_MAX_MONITORED_QUEUES, "5"},
        {Properties::CM_PROP_LOG_LEVEL, "15"},
        {Properties::CM_PROP_LOG_MAXSIZE, "9"},
        {Properties::CM_PROP_SIP_CONFIG_ROUTE, "proxy.test"},
        {Properties::CM_PROP_SIP_CONFIG_PORT, "5070"},
        {Properties::CM_PROP_DNS_METHOD, "2"},
        {Properties::CM_PROP_DNS_PRIMARY_ADDRESS, "10.0.0.53"},
        {Properties::CM_PROP_DNS_SECONDARY_ADDRESS, "10.0.0.54"},
        {Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE, "true"},
        {Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_VERSION, "2.1"},
        {Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY, "true"},
        {Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_URL, "https://up.test/pkg"},
        {Properties::CM_PROP_CONF_MANAGEMENT_I18N_SYNC_VALUE, "7"},
        {Properties::CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL, "https://i18n.test/"},
        {Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE, "pdf"},
        {Properties::CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE, "3"},
        {Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL, "https://help.test/"},
    };
    for (const RowCase& row : rows)
        EXPECT_EQ(Value(row.property), row.value) << "property " << row.property;
    EXPECT_NE(Value(Properties::CM_PROP_LOG_PATH), "/etc");

    std::vector<std::string> entries;
    for (const DialPlan::Entry* entry : Operators().GetCurrentOperator()->GetDialPlanEntries())
        entries.push_back(Str(entry->matchPattern) + "|" + Str(entry->replacement) + "|" +
                          std::to_string(entry->options));
    EXPECT_EQ(entries, (std::vector<std::string>{"^00|+|4", "^\\*55\\+?[0-9]+||12", "^\\*56||12"}));
    std::vector<std::string> mappings;
    for (const ClidMapping::Entry* entry : Operators().GetCurrentOperator()->GetClidMappingEntries())
        mappings.push_back(Str(entry->matchPattern) + "|" + std::to_string(entry->options) + "|" +
                           Str(entry->displayNameText) + "|" + Str(entry->displayNameArgument));
    EXPECT_EQ(mappings, (std::vector<std::string>{"^1|10|N %1|x", "^2|3||"}));
    CLList<CLString> codecs;
    Operators().GetCurrentOperatorAudioCodecList(codecs);
    ASSERT_EQ(codecs.Count(), 2);
    EXPECT_EQ(Str(*codecs.Get(0)), "G722");

    // The name servers are kept for the next run.
    CLString stored;
    ASSERT_TRUE(rig.base.communicator->Settings()->GetString(SettingsManager::SETTING_APPLICATION,
                                                             CLString(L"CM_PROP_DNS_METHOD"), stored));
    EXPECT_EQ(Str(stored), "2");
}

TEST_F(RemoteSettingsTest, ProxyWithoutPortAndEmptyNameServers)
{
    Serve("brevon-kv-uk.xml", 200,
          "<settings><sip-connection><outbound-proxy> proxy.test </outbound-proxy></sip-connection>"
          "<dns-nameservers/></settings>");
    ASSERT_EQ(Operators().Start(), CLStatusCode());
    EXPECT_EQ(Value(Properties::CM_PROP_SIP_CONFIG_ROUTE), "proxy.test");
    EXPECT_EQ(Value(Properties::CM_PROP_SIP_CONFIG_PORT), "5060");
    EXPECT_EQ(Value(Properties::CM_PROP_DNS_METHOD), "0");
    // No entry of the document: only the fallback codes of the operator file remain.
    EXPECT_EQ(Operators().GetCurrentOperator()->GetDialPlanEntries().Count(), 0);
}

TEST_F(RemoteSettingsTest, AHostNameIsResolvedAndPinnedSoTheCertificateIsCheckedAgainstIt)
{
    DnsmasqServer dns;
    ASSERT_TRUE(dns.Start({"--address=/sip.test/127.0.0.1", "--local=/test/"},
                          rig.base.environment.MakeDirectory("dns")));
    rig.Set(Properties::CM_PROP_DNS_METHOD, "2");
    rig.Set(Properties::CM_PROP_DNS_PRIMARY_ADDRESS, "127.0.0.1");
    rig.Set(Properties::CM_PROP_DNS_PRIMARY_PORT, std::to_string(dns.Port()));
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_URL,
            "https://sip.test:" + std::to_string(rig.server.Port()) + settingsPath);
    Serve("brevon-kv-uk.xml", 200, smallDocument);
    ASSERT_EQ(Operators().Start(), CLStatusCode());
    EXPECT_EQ(Value(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER), "+4412345");
    ASSERT_FALSE(rig.server.Requests().empty());
    EXPECT_EQ(rig.server.Requests().back().Header("Host"), "sip.test:" + std::to_string(rig.server.Port()));
}

// "${MAC}" stands for the primary interface's twelve hexadecimal digits while the address setting
// holds twelve zeros, and for the setting's value otherwise, in a path or in the base URL.
TEST_F(RemoteSettingsTest, TheMacPlaceholderIsThePrimaryInterfaceOrTheConfiguredAddress)
{
    CLString primaryText;
    ASSERT_TRUE(NetworkUtils::GetPrimaryMACAddress(primaryText)) << "no network interface with an address";
    const std::string primary = Str(primaryText);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{12}$"))
                    .match(QString::fromStdString(primary))
                    .hasMatch())
        << primary;
    rig.Set(Properties::CM_PROP_MAC_ADDRESS, "000000000000");
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_PATHS, "brevon-${MAC}.xml");
    Serve("brevon-" + primary + ".xml", 200, smallDocument);
    EXPECT_EQ(Operators().Start(), CLStatusCode());
    EXPECT_EQ(Targets(), (std::vector<std::string>{"GET " + settingsPath + "brevon-" + primary + ".xml"}));
    EXPECT_EQ(Value(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER), "+4412345");

    rig.Set(Properties::CM_PROP_MAC_ADDRESS, "0a1B2c3D4e5F");
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_URL,
            "https://127.0.0.1:" + std::to_string(rig.server.Port()) + settingsPath + "${MAC}/");
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_PATHS, "brevon.xml");
    Serve("0a1B2c3D4e5F/brevon.xml", 200, smallDocument);
    EXPECT_EQ(Operators().Start(), CLStatusCode());
    EXPECT_EQ(Targets().back(), "GET " + settingsPath + "0a1B2c3D4e5F/brevon.xml");
}

// A "file" base URL is read from the disk without any name lookup (none could answer here: the
// configured name server does not exist); a blank in the folder's name is sent encoded.
TEST_F(RemoteSettingsTest, AFileUrlIsReadWithoutANameLookup)
{
    const std::string folder = rig.base.environment.MakeDirectory("local settings");
    QFile document(QString::fromStdString(folder + "/brevon.xml"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write(QByteArray::fromStdString(smallDocument));
    document.close();
    rig.Set(Properties::CM_PROP_DNS_METHOD, "2");
    rig.Set(Properties::CM_PROP_DNS_PRIMARY_ADDRESS, "127.0.0.1");
    rig.Set(Properties::CM_PROP_DNS_PRIMARY_PORT, "1");
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_URL,
            QUrl::fromLocalFile(QString::fromStdString(folder + "/")).toString().toStdString());
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_PATHS, "missing.xml brevon.xml");
    EXPECT_EQ(Operators().Start(), CLStatusCode());
    EXPECT_EQ(Value(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER), "+4412345");
    EXPECT_TRUE(rig.server.Requests().empty());
    // The document is cached as a downloaded one is.
    rig.Set(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, "none");
    EXPECT_EQ(Operators().ReadCachedConfiguration(QString::fromStdString(CachePath())), CLStatusCode());
    EXPECT_EQ(Value(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER), "+4412345");
}

// The help file's address is taken only for a program version inside the announced bounds, and
// only when its sync value is new; type and sync value are taken for "osx" alone.
TEST_F(RemoteSettingsTest, TheHelpAddressFollowsTheVersionBoundsAndTheSyncValue)
{
    struct Case
    {
        std::string attributes;
        bool address;
    };
    const Case cases[] = {
        {"os=\"osx\" sync_value=\"5\"", true},
        {"os=\"osx\" sync_value=\"5\" min_version=\"2.0.3\" max_version=\"2.0.3\"", true},
        {"os=\"osx\" sync_value=\"5\" min_version=\"2.0.4\"", false},
        {"os=\"osx\" sync_value=\"5\" max_version=\"2.0.2\"", false},
        // An empty upper bound is no bound.
        {"os=\"osx\" sync_value=\"5\" max_version=\"\"", true},
        {"os=\"osx\" sync_value=\"5\" min_version=\"1.9\" max_version=\"2.1\"", true},
        // The help files on disk already have this sync value.
        {"os=\"osx\" sync_value=\"4\"", false},
    };
    rig.Set(Properties::CM_PROP_UPDATES_HELP_SYNC_VALUE, "4");
    for (const Case& c : cases)
    {
        rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL, "");
        const std::string document = "<settings><application-data><help type=\".pdf\" " + c.attributes +
                                     ">https://help.test/guide</help></application-data></settings>";
        ASSERT_TRUE(ParseRemoteSettings(rig.base.communicator.get(), QByteArray::fromStdString(document),
                                        CLString(), nullptr))
            << document;
        EXPECT_EQ(Value(Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL),
                  c.address ? "https://help.test/guide" : "")
            << c.attributes;
        EXPECT_EQ(Value(Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE), ".pdf") << c.attributes;
    }
    EXPECT_EQ(Value(Properties::CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE), "4");

    // Another system's help changes nothing.
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE, "none");
    ASSERT_TRUE(
        ParseRemoteSettings(rig.base.communicator.get(),
                            "<settings><application-data><help os=\"win\" type=\".chm\" sync_value=\"9\">"
                            "https://help.test/win</help></application-data></settings>",
                            CLString(), nullptr));
    EXPECT_EQ(Value(Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE), "none");
    EXPECT_EQ(Value(Properties::CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE), "4");
    EXPECT_EQ(Value(Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL), "");
}

// Under the system method the settings host is asked of the system's resolver and the request
// pinned to the address it gives: a name a DNS server answers (the chosen server standing in for
// the system's) and "localhost" from the hosts file.
TEST_F(RemoteSettingsTest, UnderTheSystemMethodTheHostIsResolvedByTheSystemAndTheSettingsArrive)
{
    DnsmasqServer dns;
    ASSERT_TRUE(dns.Start({"--address=/sip.test/127.0.0.1", "--local=/test/"},
                          rig.base.environment.MakeDirectory("dns")));
    struct Case
    {
        const char* host;
        bool chosenServer;
    };
    for (const Case& c : {Case{"sip.test", true}, Case{"localhost", false}})
    {
        if (c.chosenServer)
            DNSResolver::setSystemResolverServer(L"127.0.0.1", dns.Port());
        rig.Set(Properties::CM_PROP_DNS_METHOD, "1");
        rig.Set(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, "none");
        const std::string authority = std::string(c.host) + ":" + std::to_string(rig.server.Port());
        rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_URL, "https://" + authority + settingsPath);
        Serve("brevon-kv-uk.xml", 200, smallDocument);
        const CLStatusCode status = Operators().Start();
        DNSResolver::setSystemResolverServer(CLString(), 53);
        EXPECT_EQ(status, CLStatusCode()) << c.host;
        EXPECT_EQ(DNSResolver::getMethod(), DNSResolver::METHOD_SYSTEM);
        EXPECT_EQ(Value(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER), "+4412345") << c.host;
        ASSERT_FALSE(rig.server.Requests().empty());
        EXPECT_EQ(rig.server.Requests().back().Header("Host"), authority);
    }
}

TEST(VersionToNumberTest, MissingPartsCountZero)
{
    struct Case
    {
        const char* version;
        unsigned number;
    };
    for (const Case& c : std::vector<Case>{{"2.0.3", 0x02000003u},
                                           {"2.1", 0x02010000u},
                                           {"2", 0x02000000u},
                                           {"", 0u},
                                           {"x.1.2", 0x00010002u},
                                           {"1.300.5000", 0x012C0000u | (5000u & 0xFFFu)}})
        EXPECT_EQ(VersionToNumber(QString::fromLatin1(c.version)), c.number) << c.version;
    EXPECT_GT(VersionToNumber(QStringLiteral("2.1")), VersionToNumber(QStringLiteral("2.0.3")));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
