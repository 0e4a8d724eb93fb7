#include "MessagingManager.h"

#include "ConfigurationManager.h"
#include "ConnectivityManager.h"
#include "DNSResolver.h"
#include "DnsmasqServer.h"
#include "EventDispatcher.h"
#include "HTTPResponseEvent.h"
#include "HistoryManager.h"
#include "HttpsServer.h"
#include "Logger.h"
#include "LoggerInterface.h"
#include "OperatorFile.h"
#include "OperatorManager.h"
#include "OutsideXml.h"
#include "QtCommunicatorEventListener.h"
#include "QtEventLoop.h"
#include "ServiceResultEvent.h"
#include "SmsMessagingEvents.h"
#include "StorageTestEnvironment.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
const CLStatusCode OK;

CLString Text(const std::string& text)
{
    return CLString(QString::fromStdString(text));
}

std::string Accepted(const std::string& status = "0")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
           "<ns1:SubmitResponse xmlns:ns1=\"urn:SoapSmppGW\"><SubmitReturn><message_id>17</message_id>"
           "<error_code>0</error_code><command_status>" +
           status +
           "</command_status><sequence_number>3</sequence_number></SubmitReturn></ns1:SubmitResponse>"
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// An accepted answer with `inside` before its status.
std::string OutsideOfBounds(const std::string& inside)
{
    std::string answer = Accepted("0");
    answer.insert(answer.find("<command_status>"), inside);
    return answer;
}

// Every report the SMS service sends, and the history service's start results.
class Recorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        if (event.GetType() == ServiceResultEvent::EventType)
            results.push_back(ServiceResultEvent::GetServiceResult(event));
        else
            reports.push_back(SmsMessageSendReportReceivedEvent::GetSendStatus(event));
    }
    std::vector<int> reports;
    std::vector<CLStatusCode> results;
};

// Every log line of every component, as "tag|method|message".
class LogLines : public LoggerInterface
{
public:
    const CLString& Classname() const override { return m_name; }
    void Error(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add(tag, method, message);
    }
    void Warning(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add(tag, method, message);
    }
    void Info(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add(tag, method, message);
    }
    void Debug(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add(tag, method, message);
    }
    void Trace(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add(tag, method, message);
    }
    // Whether a line holds the text.
    bool Holds(const QString& text) { return Count(text) > 0; }
    // How many lines hold it.
    int Count(const QString& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int count = 0;
        for (const QString& line : m_lines)
            count += line.contains(text) ? 1 : 0;
        return count;
    }

private:
    void Add(const CLString& tag, const CLString& method, const CLString& message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(tag.ToQStringExact().trimmed() + QLatin1Char('|') + method.ToQStringExact() +
                          QLatin1Char('|') + message.ToQStringExact());
    }

    CLString m_name{L"SmsTestLog"};
    std::mutex m_mutex;
    std::vector<QString> m_lines;
};

// The SMS service with the real storage, settings, configuration, operator (the shipped operator
// file, company VO-ZU), connectivity and history services, the login name "zoe", a scripted HTTPS
// gateway and dnsmasq for sip.test and sms.test; events reach the test's loop through the bridge.
class MessagingManagerTest : public ::testing::Test
{
protected:
    MessagingManagerTest()
    {
        ServiceManager::SetServiceCreator(2, [](ServiceManager& manager)
                                          { return new ConfigurationManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(
            3,
            [this](ServiceManager& manager)
            {
                return new OperatorManager(manager.GetCommunicator(), Text(OperatorFile::ShippedFile()),
                                           CLString(m_company.c_str(), CLFixedString::CONVERSION_LATIN1));
            });
        ServiceManager::SetServiceCreator(6, [](ServiceManager& manager)
                                          { return new ConnectivityManager(&manager); });
        ServiceManager::SetServiceCreator(11, [](ServiceManager& manager)
                                          { return new HistoryManager(&manager); });
        ServiceManager::SetServiceCreator(15, [](ServiceManager& manager)
                                          { return new MessagingManager(&manager); });
    }
    void SetUp() override
    {
        ASSERT_TRUE(
            m_dns.Start({"--address=/sip.test/127.0.0.1", "--address=/sms.test/127.0.0.1", "--local=/test/"},
                        m_folders.MakeDirectory("dns")));
        ASSERT_TRUE(m_server.Start(m_folders.MakeDirectory("https")));
        Accept();
        Boot();
    }
    void Boot()
    {
        ASSERT_EQ(m_environment.Initialize(), OK);
        m_environment.SetLogin("zoe");
        DNSResolver::setMethod(DNSResolver::METHOD_CONFIGURED);
        CLList<CLString> hosts;
        hosts.Add(new CLString(L"127.0.0.1"));
        CLList<CLInteger> ports;
        ports.Add(new CLInteger(m_dns.Port()));
        ASSERT_TRUE(DNSResolver::setNameServers(hosts, ports));
        hosts.Clear();
        ports.Clear();
        m_bridge = std::make_unique<QtCommunicatorEventListener>(Events());
        Events().SetMainListener(m_bridge.get());
        Events().ConnectEvent(&recorder, SmsMessageSendReportReceivedEvent::EventType);
        Events().ConnectEvent(&recorder, ServiceResultEvent::EventType);
        ASSERT_EQ(m_environment.Storage().Start(), OK);
        ASSERT_EQ(Configuration().Start(), OK);
        const CLStatusCode history = Core().History()->Start();
        if (history == zel::makeCLStatusCode(Service::RESULT_PENDING))
        {
            ASSERT_TRUE(RunEventsUntil([&] { return !recorder.results.empty(); }));
        }
        Set(Properties::CM_PROP_NETWORK_CURL_CAINFO, m_server.CaCertPath());
        Set(Properties::CM_PROP_SMS_GATEWAY_URL, Url("sip.test"));
        m_booted = true;
    }
    void TearDown() override
    {
        if (!m_booted)
            return;
        Sms().Stop();
        Core().History()->Stop();
        Configuration().Stop();
        m_environment.Storage().Stop();
        Events().DisconnectEvent(&recorder, SmsMessageSendReportReceivedEvent::EventType);
        Events().DisconnectEvent(&recorder, ServiceResultEvent::EventType);
        Events().SetMainListener(nullptr);
        m_bridge.reset();
    }

    Communicator& Core() { return m_environment.Core(); }
    EventDispatcher& Events() { return Core().Events(); }
    ConfigurationManager& Configuration() { return *Core().Configuration(); }
    MessagingManager& Sms() { return *Core().ShortMessages(); }
    std::string Url(const std::string& host, const std::string& scheme = "https")
    {
        return scheme + "://" + host + ":" + std::to_string(m_server.Port()) + "/gw";
    }
    void Set(Properties::Property id, const std::string& value)
    {
        ASSERT_EQ(Configuration().SetPropertyValue(id, Text(value), false), ConfigurationManager::RESULT_OK)
            << int(id);
    }
    void Accept(const std::string& status = "0", int delayMs = 0)
    {
        HttpsServer::Response answer;
        answer.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
        answer.body = Accepted(status);
        answer.delayMs = delayMs;
        ASSERT_TRUE(m_server.SetResponse("POST", "/gw", answer));
    }
    void Answer(int status, const std::string& body)
    {
        HttpsServer::Response answer;
        answer.status = status;
        answer.body = body;
        ASSERT_TRUE(m_server.SetResponse("POST", "/gw", answer));
    }
    // Sends and runs the loop until the report arrives; the reports so far.
    std::vector<int> SendAndWait(const QString& text,
                                 const QString& destination = QStringLiteral("+447700900123"))
    {
        const size_t before = recorder.reports.size();
        EXPECT_TRUE(Sms().SendSMS(CLString(L"Alice"), CLString(destination), CLString(text)));
        EXPECT_TRUE(RunEventsUntil([&] { return recorder.reports.size() > before; }, 30000));
        RunEventsFor(100);
        return recorder.reports;
    }
    std::vector<HttpsServer::Request> Posts() { return m_server.Requests(); }
    SqliteFile Database() { return SqliteFile(m_environment.UserPath("zoe")); }

    Recorder recorder;
    TempEnvironment m_folders;
    DnsmasqServer m_dns;
    HttpsServer m_server;
    std::string m_company = "VO-ZU";
    StorageTestEnvironment m_environment;
    std::unique_ptr<QtCommunicatorEventListener> m_bridge;
    bool m_booted = false;
};

std::string Fixture(const char* name)
{
    QFile file(QStringLiteral(BREVON_TEST_DATA_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().toStdString();
}

// The text of every element of that name in the captured body, as an XML reader gives it.
std::vector<std::string> ElementTexts(const std::string& body, const QString& name)
{
    std::vector<std::string> texts;
    QXmlStreamReader reader(QByteArray::fromStdString(body));
    while (!reader.atEnd())
    {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            texts.push_back(reader.readElementText().toStdString());
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return texts;
}

TEST_F(MessagingManagerTest, ASingleMessageIsPostedAsTheDocumentWithEveryValueInItsPlace)
{
    Set(Properties::CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_NAME, "acct&co");
    Set(Properties::CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_PASS, "pw<secret>");
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_SERVICE_TYPE, "${username}");
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_ADDR_TON, "5");
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_ADDR_NPI, "6");
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_PROTOCOL_ID, "7");
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_PRIORITY_FLAG, "8");
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_SCHEDULE_DELIVERY_TIME, "091231235959000+");
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_VALIDITY_PERIOD, "000001000000000R");
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_REGISTERED_DELIVERY, "9");
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_REPLACE_IF_PRESENT_FLAG, "10");
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_DATA_CODING_TYPE, "11");
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_DEFAULT_MSG_ID, "12");
    LogLines* log = new LogLines;
    ASSERT_TRUE(Logger::Instance()->AttachLogger(log));
    ASSERT_EQ(Sms().Start(), OK);

    const QString text = QStringLiteral("Zoë") + QString(157, 'x');
    EXPECT_EQ(SendAndWait(text), std::vector<int>{1});
    EXPECT_TRUE(Logger::Instance()->DetachLogger(log));
    EXPECT_TRUE(
        log->Holds(QStringLiteral("MessagingManager|SendSMS|Submitting SMS with id 0, part 0 of 1.")));
    EXPECT_FALSE(log->Holds(QStringLiteral("secret")));
    delete log;
    const std::vector<HttpsServer::Request> posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].Header("Content-Type"), "application/soap+xml; charset=utf-8");
    EXPECT_EQ(posts[0].Header("SOAPAction"), "SubmitRequest");
    EXPECT_EQ(posts[0].target, "/gw");
    EXPECT_EQ(posts[0].body, Fixture("SingleMessageRequest.xml"));
}

TEST_F(MessagingManagerTest, DestinationsLoseALeadingPlusOrDoubleZeroAndTextsSurviveTheDocument)
{
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_SERVICE_TYPE, "a&b<c");
    ASSERT_EQ(Sms().Start(), OK);
    struct Case
    {
        QString destination;
        QString text;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("+447700900123"), QStringLiteral("a]]>b"), "447700900123"},
        {QStringLiteral("00447700900123"), QStringLiteral("]]>]]>"), "447700900123"},
        {QStringLiteral("07700900123"), QStringLiteral("plain"), "07700900123"},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SendAndWait(cases[i].text, cases[i].destination);
        const std::vector<HttpsServer::Request> posts = Posts();
        ASSERT_EQ(posts.size(), i + 1);
        const std::string& body = posts[i].body;
        EXPECT_EQ(ElementTexts(body, QStringLiteral("destination_addr")),
                  std::vector<std::string>{cases[i].sent});
        EXPECT_EQ(ElementTexts(body, QStringLiteral("short_message")),
                  std::vector<std::string>{cases[i].text.toStdString()});
        EXPECT_NE(body.find("<service_type xsi:type=\"xsd:string\">a&amp;b&lt;c</service_type>"),
                  std::string::npos);
        EXPECT_EQ(ElementTexts(body, QStringLiteral("service_type")), std::vector<std::string>{"a&b<c"});
    }
    EXPECT_EQ(recorder.reports, (std::vector<int>{1, 1, 1}));
}

TEST_F(MessagingManagerTest, AConcatenatedMessageGoesPartByPartAndIsRecordedOnce)
{
    ASSERT_EQ(Sms().Start(), OK);
    const QString text = QString(160, 'a') + QStringLiteral("b");
    int left = 0;
    int parts = 0;
    Sms().SMSMessageLength(CLString(text), left, parts);
    EXPECT_EQ(parts, 2);
    EXPECT_EQ(left, 145);
    EXPECT_EQ(SendAndWait(text, QStringLiteral("+447700900123")), std::vector<int>{1});
    const std::vector<HttpsServer::Request> posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    const std::vector<std::string> first = ElementTexts(posts[0].body, QStringLiteral("short_message"));
    const std::vector<std::string> second = ElementTexts(posts[1].body, QStringLiteral("short_message"));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].substr(0, 12), "050003000201");
    EXPECT_EQ(first[0].size(), 2u * (6 + 153));
    EXPECT_EQ(second[0], "05000300020261616161616161" + std::string("62"));
    for (const HttpsServer::Request& post : posts)
        EXPECT_NE(post.body.find("\n    <esm_class xsi:type=\"xsd:byte\">64</esm_class>\n"),
                  std::string::npos);

    SqliteFile database = Database();
    EXPECT_EQ(database.Texts("SELECT TYPE || '|' || INCOMING || '|' || FROM_NUMBER FROM History"),
              std::vector<std::string>{"2|0|+447700900123"});
    EXPECT_EQ(database.Texts("SELECT MESSAGE_TEXT FROM HISTORY_SMS"),
              std::vector<std::string>{text.toStdString()});
}

TEST_F(MessagingManagerTest, ARefusedFirstPartEndsTheSmsWithoutASecondPostOrHistory)
{
    Accept("88");
    ASSERT_EQ(Sms().Start(), OK);
    EXPECT_EQ(SendAndWait(QString(161, 'a')), std::vector<int>{2});
    RunEventsFor(300);
    EXPECT_EQ(Posts().size(), 1u);
    EXPECT_EQ(recorder.reports, std::vector<int>{2});
    EXPECT_EQ(Database().Texts("SELECT COUNT(*) FROM History"), std::vector<std::string>{"0"});

    // Only an SMS sent completely takes a message id: the next one gets the same, then the one after.
    LogLines* log = new LogLines;
    ASSERT_TRUE(Logger::Instance()->AttachLogger(log));
    Accept();
    EXPECT_EQ(SendAndWait(QStringLiteral("again")), (std::vector<int>{2, 1}));
    EXPECT_EQ(SendAndWait(QStringLiteral("more")), (std::vector<int>{2, 1, 1}));
    EXPECT_TRUE(Logger::Instance()->DetachLogger(log));
    EXPECT_TRUE(log->Holds(QStringLiteral("|SendSMS|Submitting SMS with id 0, part 0 of 1.")));
    EXPECT_TRUE(log->Holds(QStringLiteral("|SendSMS|Submitting SMS with id 1, part 0 of 1.")));
    delete log;
}

TEST_F(MessagingManagerTest, UcsTwoPartsCarryAtMost280HexDigitsAndTheConfiguredDataCoding)
{
    Set(Properties::CM_PROP_SMS_SUBMIT_SM_DATA_CODING_TYPE, "8");
    ASSERT_EQ(Configuration().SetPropertyValue(Properties::CM_PROP_SMS_TEXT_ENCODING, 1, false),
              ConfigurationManager::RESULT_OK);
    ASSERT_EQ(Sms().Start(), OK);
    EXPECT_EQ(SendAndWait(QString(71, QChar(0x0416))), std::vector<int>{1});
    const std::vector<HttpsServer::Request> posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    for (const HttpsServer::Request& post : posts)
    {
        const std::vector<std::string> hex = ElementTexts(post.body, QStringLiteral("short_message"));
        ASSERT_EQ(hex.size(), 1u);
        EXPECT_LE(hex[0].size(), 280u);
        EXPECT_EQ(ElementTexts(post.body, QStringLiteral("data_coding")), std::vector<std::string>{"8"});
    }
    EXPECT_EQ(ElementTexts(posts[0].body, QStringLiteral("short_message"))[0].substr(0, 16),
              "0500030002010416");
}

TEST_F(MessagingManagerTest, OnlyAWellFormedAnswerWithCommandStatusZeroAcceptsAPart)
{
    ASSERT_EQ(Sms().Start(), OK);
    const std::string envelope =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">";
    struct Case
    {
        const char* name;
        int status;
        std::string body;
        int report;
    };
    const std::vector<Case> cases = {
        {"accepted", 200, Accepted("0"), 1},
        {"leading zeros", 200, Accepted("0045"), 2},
        {"not a number", 200, Accepted("abc"), 2},
        {"empty status", 200, Accepted(""), 2},
        {"empty body", 200, envelope + "<SOAP-ENV:Body/></SOAP-ENV:Envelope>", 2},
        {"fault", 200,
         envelope + "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>x</faultcode></SOAP-ENV:Fault></SOAP-ENV:Body>"
                    "</SOAP-ENV:Envelope>",
         2},
        {"server error", 500, Accepted("0"), 2},
        {"capitals", 200,
         "<SOAP-ENV:ENVELOPE xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:BODY>"
         "<ns1:SUBMITRESPONSE xmlns:ns1=\"urn:SoapSmppGW\"><SUBMITRETURN><COMMAND_STATUS>0</COMMAND_STATUS>"
         "</SUBMITRETURN></ns1:SUBMITRESPONSE></SOAP-ENV:BODY></SOAP-ENV:ENVELOPE>",
         1},
        {"namespace case", 200,
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/Envelope/\"><SOAP-ENV:Body>"
         "<ns1:SubmitResponse xmlns:ns1=\"urn:SoapSmppGW\"><SubmitReturn><command_status>0</command_status>"
         "</SubmitReturn></ns1:SubmitResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>",
         2},
        // An answer past the bounds of outside XML is refused whatever it holds.
        {"30,000 levels", 200, OutsideOfBounds(OutsideXml::Nested(OutsideXml::kDeepLevels)), 2},
        {"1 MiB", 200, OutsideOfBounds(std::string(OutsideXml::kLargeBytes, ' ')), 2},
    };
    for (const Case& c : cases)
    {
        Answer(c.status, c.body);
        const std::vector<int> reports = SendAndWait(QStringLiteral("hello"));
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), c.report) << c.name;
    }
    EXPECT_EQ(recorder.reports.size(), cases.size());
}

TEST_F(MessagingManagerTest, AProvisionalOrForeignAnswerLeavesTheSmsPending)
{
    Accept("0", 1500);
    ASSERT_EQ(Sms().Start(), OK);
    ASSERT_TRUE(Sms().SendSMS(CLString(L"Alice"), CLString(L"+4477"), CLString(L"hi")));
    ASSERT_TRUE(RunEventsUntil([&] { return Posts().size() == 1; }));
    HTTPResponseEvent provisional;
    provisional.SetStatusCode(100);
    for (int id = 0; id < 1000; ++id)
    {
        provisional.SetRequestID(id);
        Sms().OnHTTPResponseEvent(provisional);
    }
    HTTPResponseEvent foreign;
    foreign.SetRequestID(-7);
    foreign.SetStatusCode(500);
    Sms().OnHTTPResponseEvent(foreign);
    EXPECT_TRUE(recorder.reports.empty());
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.reports.empty(); }, 30000));
    EXPECT_EQ(recorder.reports, std::vector<int>{1});
}

TEST_F(MessagingManagerTest, AHostMissingFromTheCertificateFailsAndTheServerSeesNothing)
{
    Set(Properties::CM_PROP_SMS_GATEWAY_URL, Url("sms.test"));
    ASSERT_EQ(Sms().Start(), OK);
    EXPECT_EQ(SendAndWait(QStringLiteral("hello")), std::vector<int>{2});
    EXPECT_TRUE(Posts().empty());
}

TEST_F(MessagingManagerTest, AGatewayUrlThatIsNotHttpsIsRefused)
{
    Set(Properties::CM_PROP_SMS_GATEWAY_URL, Url("sip.test", "http"));
    ASSERT_EQ(Sms().Start(), OK);
    LogLines* log = new LogLines;
    ASSERT_TRUE(Logger::Instance()->AttachLogger(log));
    EXPECT_FALSE(Sms().SendSMS(CLString(L"Alice"), CLString(L"+4477"), CLString(L"hi")));
    EXPECT_TRUE(Logger::Instance()->DetachLogger(log));
    EXPECT_TRUE(
        log->Holds(QStringLiteral("MessagingManager|SendSMS|The SMS gateway URL is not an https URL")));
    delete log;
    RunEventsFor(200);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_TRUE(Posts().empty());
}

// A gateway URL without a host is reported once at start; no SMS is ever tried against it.
TEST_F(MessagingManagerTest, AGatewayWithoutAHostIsNotStartedAndNeverTried)
{
    for (const char* url : {"", "https:///gw", "gateway"})
    {
        Set(Properties::CM_PROP_SMS_GATEWAY_URL, url);
        LogLines* log = new LogLines;
        ASSERT_TRUE(Logger::Instance()->AttachLogger(log));
        ASSERT_EQ(Sms().Start(), OK);
        EXPECT_FALSE(Sms().SendSMS(CLString(L"Alice"), CLString(L"+4477"), CLString(L"hi")));
        EXPECT_TRUE(Logger::Instance()->DetachLogger(log));
        EXPECT_EQ(
            log->Count(QStringLiteral("MessagingManager|LoadSMSCsettings|No SMS gateway is configured")), 1)
            << url;
        EXPECT_FALSE(log->Holds(QStringLiteral("Unable to resolve domain"))) << url;
        EXPECT_FALSE(log->Holds(QStringLiteral("https URL"))) << url;
        delete log;
        Sms().Stop();
    }
    RunEventsFor(200);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_TRUE(Posts().empty());
}

// Under the system method the gateway's name is asked of the system's resolver (here a chosen
// server stands in for it) and the SMS goes to the address it gives.
TEST_F(MessagingManagerTest, UnderTheSystemMethodTheGatewayNameIsResolvedByTheSystem)
{
    struct SystemResolverScope
    {
        explicit SystemResolverScope(int port)
        {
            DNSResolver::setMethod(DNSResolver::METHOD_SYSTEM);
            DNSResolver::setSystemResolverServer(L"127.0.0.1", port);
        }
        ~SystemResolverScope()
        {
            DNSResolver::setSystemResolverServer(CLString(), 53);
            DNSResolver::setMethod(DNSResolver::METHOD_CONFIGURED);
        }
    } scope(m_dns.Port());
    ASSERT_EQ(Sms().Start(), OK);
    EXPECT_EQ(SendAndWait(QStringLiteral("hello")), std::vector<int>{1});
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Posts().front().Header("Host"), "sip.test:" + std::to_string(m_server.Port()));
}

TEST_F(MessagingManagerTest, ATextOfMoreThan255PartsIsRefused)
{
    ASSERT_EQ(Sms().Start(), OK);
    EXPECT_FALSE(
        Sms().SendSMS(CLString(L"Alice"), CLString(L"+4477"), CLString(QString(255 * 153 + 1, 'a'))));
    RunEventsFor(100);
    EXPECT_TRUE(Posts().empty());
}

TEST_F(MessagingManagerTest, TwoSmsInFlightEachGetExactlyOneReport)
{
    Accept("0", 300);
    ASSERT_EQ(Sms().Start(), OK);
    ASSERT_TRUE(Sms().SendSMS(CLString(L"Alice"), CLString(L"+4411"), CLString(QString(161, 'a'))));
    ASSERT_TRUE(Sms().SendSMS(CLString(L"Alice"), CLString(L"+4422"), CLString(L"short")));
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.reports.size() >= 2; }, 30000));
    RunEventsFor(800);
    EXPECT_EQ(recorder.reports, (std::vector<int>{1, 1}));
    EXPECT_EQ(Posts().size(), 3u);
    EXPECT_EQ(Database().Texts("SELECT FROM_NUMBER FROM History ORDER BY FROM_NUMBER"),
              (std::vector<std::string>{"+4411", "+4422"}));
}

TEST_F(MessagingManagerTest, StopFreesThePendingSmsWithoutAReport)
{
    Accept("0", 2000);
    ASSERT_EQ(Sms().Start(), OK);
    ASSERT_TRUE(Sms().SendSMS(CLString(L"Alice"), CLString(L"+4411"), CLString(L"one")));
    ASSERT_TRUE(Sms().SendSMS(CLString(L"Alice"), CLString(L"+4422"), CLString(L"two")));
    ASSERT_EQ(Sms().Stop(), OK);
    RunEventsFor(2500);
    EXPECT_TRUE(recorder.reports.empty());
}

TEST_F(MessagingManagerTest, TheServiceIsValidForVoZuOnly)
{
    EXPECT_TRUE(Sms().IsValid());
    for (OperatorManager::OperatorId other :
         {OperatorManager::OPERATOR_ZO_RU, OperatorManager::OPERATOR_KV_UK, OperatorManager::OPERATOR_KV_ES})
    {
        if (Core().Operators()->SetCurrentOperator(other))
        {
            EXPECT_FALSE(Sms().IsValid()) << int(other);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
