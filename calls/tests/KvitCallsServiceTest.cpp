// The call-centre calls service: a "VO-ZU" login's calls service reads the call-centre connection
// from the cached remote settings (or the shipped file), logs the agent in to a scripted
// call-centre server on 127.0.0.1, and turns the server's queue and queued-call reports into
// events, history entries and error-log entries.
#include "KvitCallsService.h"
#include "AesEncryptedFile.h"
#include "CallEvents.h"
#include "CallsManager.h"
#include "CallsStatusCategory.h"
#include "DNSResolver.h"
#include "DnsmasqServer.h"
#include "ErrorLogEntry.h"
#include "ErrorLogManager.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "KamailioServer.h"
#include "KvptCallsService.h"
#include "Logger.h"
#include "OcpDefaults.h"
#include "OcpTestServer.h"
#include "OperatorFileKey.h"
#include "OperatorManager.h"
#include "PeerFiles.h"
#include "ServiceResultEvent.h"
#include "SessionManager.h"
#include "StorageManager.h"
#include "TestCertificateAuthority.h"

#include "LoginTestRig.h"
#include "ServiceTestSteps.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <thread>
#include <vector>

using namespace LoginTestRig;

namespace
{
const QString Ns = ocp::DefaultApiNamespaceUri;

// The queue-management events as they reach the GUI thread.
class QueueRecorder : public EventListener
{
public:
    struct Incoming
    {
        int cause;
        int reason;
        int type;
        std::string id;
    };

    void OnEvent(const CommunicatorEvent& event) override
    {
        if (event.GetType() == QueuesManagementStateEvent::EventType)
            states.emplace_back(QueuesManagementStateEvent::GetState(event),
                                QueuesManagementStateEvent::GetReasonCode(event));
        else if (event.GetType() == QueueMonitoringEvent::EventType)
            monitoring.emplace_back(QueueMonitoringEvent::GetInfo(event).GetMonitoringState(),
                                    QueueMonitoringEvent::FallbackModeToggled(event));
        else if (event.GetType() == ServiceResultEvent::EventType)
            results.emplace_back(ServiceResultEvent::GetServiceID(event).Value(),
                                 ServiceResultEvent::GetServiceResult(event));
        else if (event.GetType() == IncomingCallEvent::EventType)
        {
            const IncomingCallInfo& info = IncomingCallEvent::GetInfo(event);
            incoming.push_back({IncomingCallEvent::GetCause(event), IncomingCallEvent::GetReasonCode(event),
                                info.GetType(), info.GetId().ToQString().toStdString()});
        }
    }

    std::vector<std::pair<int, int>> states;
    std::vector<std::pair<int, bool>> monitoring;
    std::vector<Incoming> incoming;
    std::vector<std::pair<int, CLStatusCode>> results;
};

const CommunicatorEventType* const RecordedTypes[] = {
    &QueuesManagementStateEvent::EventType, &QueueMonitoringEvent::EventType, &IncomingCallEvent::EventType,
    &ServiceResultEvent::EventType};

// The server's side of a login: the token, the authentication, the agent's queues "111", "222" and
// "123456789012", monitoring results and the end of the session.
struct Scenario
{
    int authCode = 200;
    int authResult = 0;
    int monitoringCode = 0;

    QList<QByteArray> answer(const QByteArray& document) const
    {
        const QString type = OcpTestServer::messageType(document);
        const int id = OcpTestServer::field(document, "invokeId").toInt();
        const QString sid = OcpTestServer::field(document, "sessionId");
        if (type == "ObtainTokenRequest")
            return {OcpTestServer::response(
                Ns, id, sid, 401, "ObtainTokenResponse", "",
                "<oc:encryptionMethod>0</oc:encryptionMethod><oc:encryptionMethodInfo>"
                "<oc:nonce>n1</oc:nonce></oc:encryptionMethodInfo>")};
        if (type == "OCAuthenticationRequest")
        {
            if (authCode != 200)
                return {OcpTestServer::response(Ns, id, sid, authCode, "")};
            return {OcpTestServer::response(
                Ns, id, sid, 200, "OCAuthenticationResponse",
                QString("<oc:AuthenticationResult>%1</oc:AuthenticationResult><oc:agentLoggedInStatus>1"
                        "</oc:agentLoggedInStatus><oc:newSessionId>S1</oc:newSessionId>")
                    .arg(authResult))};
        }
        if (type == "GetServiceNumbersRequest")
            return {OcpTestServer::response(Ns, id, sid, 200, "GetServiceNumbersResponse",
                                            "<oc:serviceNumbers><oc:ServiceNumber>111</oc:ServiceNumber>"
                                            "<oc:ServiceNumber>222</oc:ServiceNumber><oc:ServiceNumber>"
                                            "123456789012</oc:ServiceNumber></oc:serviceNumbers>")};
        if (type == "StartMonitoringRequest" || type == "StopMonitoringRequest")
        {
            const bool start = type == "StartMonitoringRequest";
            QString body;
            const QRegularExpression numberPattern("<(?:\\w+:)?ServiceNumber>([^<]+)</");
            auto it = numberPattern.globalMatch(QString::fromUtf8(document));
            while (it.hasNext())
            {
                const QString number = it.next().captured(1);
                body += start ? QString("<oc:result><oc:serviceNumber>%1</oc:serviceNumber><oc:resultCode>%2"
                                        "</oc:resultCode></oc:result>")
                                    .arg(number)
                                    .arg(monitoringCode)
                              : QString("<oc:result><oc:serviceNumber>%1</oc:serviceNumber><oc:result>0"
                                        "</oc:result></oc:result>")
                                    .arg(number);
            }
            return {OcpTestServer::response(
                Ns, id, sid, 200, start ? "StartMonitoringResponse" : "StopMonitoringResponse", body)};
        }
        if (type == "EndSessionRequest")
            return {OcpTestServer::response(Ns, id, sid, 200, "EndSessionResponse")};
        if (type == "KeepAliveRequest")
            return {OcpTestServer::response(Ns, id, sid, 200, "KeepAliveResponse")};
        return {};
    }
};

class KvitCallsServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceTestSteps::CreateCallsServices();
        ASSERT_TRUE(server.start());
        server.setScript([this](const QByteArray& document) { return scenario.answer(document); });
        previousFolder = QDir::currentPath();
    }

    void TearDown() override
    {
        if (started)
        {
            EXPECT_EQ(Manager().Stop(), CLStatusCode());
        }
        if (rig.base.communicator)
        {
            for (const CommunicatorEventType* type : RecordedTypes)
                Events().DisconnectEvent(&recorder, *type);
        }
        QDir::setCurrent(previousFolder);
    }

    // The program with "VO-ZU" current and the agent's login done: the user's storage,
    // configuration, history and error log run.
    void Run()
    {
        ASSERT_TRUE(rig.Run("VO-ZU"));
        for (const CommunicatorEventType* type : RecordedTypes)
            Events().ConnectEvent(&recorder, *type);
        ASSERT_EQ(rig.Start("+12345", "pw"), CLStatusCode());
        CLList<CLString> codecs;
        codecs.Add(new CLString(L"PCMU"));
        ASSERT_TRUE(Core().Operators()->SetCurrentOperatorAudioCodecList(codecs));
        ASSERT_EQ(Core().Storage()->Start(), CLStatusCode());
        ASSERT_EQ(rig.Configuration().Start(), CLStatusCode());
        ASSERT_EQ(FinishHistory(Core().History()->Start()), CLStatusCode());
        ASSERT_EQ(Core().ErrorLog()->Start(), CLStatusCode());
        rig.Set(Properties::CM_PROP_SIP_FAC_CODECS, "PCMU");
    }

    CLStatusCode FinishHistory(const CLStatusCode& started) { return Finish(11, started); }

    // A pending start or stop of that service, run until its result arrives.
    CLStatusCode Finish(int service, const CLStatusCode& started)
    {
        return ServiceTestSteps::Finish(recorder.results, service, started, 20000);
    }

    // The cached remote settings naming the call-centre server, encrypted as the operator's tools
    // do with the built-in key.
    void WriteCache(const QString& host, const QString& port, const QString& encryption = QString())
    {
        const QString folder = QString::fromStdString(rig.base.environment.MakeDirectory("cache"));
        const QString plain = folder + "/settings.xml";
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString("<?xml version=\"1.0\"?><settings><misc/><ocp-connection host=\"%1\" port=\"%2\" "
                           "encryption=\"%3\">"
                           "<SessionConfig><MaxIdleTime>3000</MaxIdleTime><MaxReconnectionTime>1000</"
                           "MaxReconnectionTime></SessionConfig>"
                           "</ocp-connection></settings>")
                       .arg(host, port, encryption)
                       .toUtf8());
        file.close();
        const QString cache = folder + "/settings.cache";
        ASSERT_TRUE(Encrypt(plain, cache));
        rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_CACHE, cache.toStdString());
    }

    static bool Encrypt(const QString& in, const QString& out)
    {
        const QString key = OperatorFileKey::BuiltIn().ToQString();
        QProcess openssl;
        openssl.start("openssl", {"enc", "-aes-128-cbc", "-nosalt", "-K", QString(key.toLatin1().toHex()),
                                  "-iv", QString(32, '0'), "-in", in, "-out", out});
        return openssl.waitForFinished(10000) && openssl.exitCode() == 0;
    }

    // "sip.test" resolves to 127.0.0.1 through a dnsmasq of the test.
    void StartDns()
    {
        ASSERT_TRUE(dns.Start({"--address=/sip.test/127.0.0.1", "--local=/test/"},
                              rig.base.environment.MakeDirectory("dns")));
        CLList<CLString> hosts;
        hosts.Add(new CLString(L"127.0.0.1"));
        CLList<CLInteger> ports;
        ports.Add(new CLInteger(dns.Port()));
        DNSResolver::setMethod(DNSResolver::METHOD_CONFIGURED);
        ASSERT_TRUE(DNSResolver::setNameServers(hosts, ports));
    }

    // The cache pointing at the test's server by name, and the calls service started.
    void StartWithServer()
    {
        Run();
        Logger::Instance()->SetLogLevel(31);
        StartDns();
        WriteCache("sip.test", QString::number(server.port()));
        ASSERT_EQ(Manager().Start(), CLStatusCode());
        started = true;
        ASSERT_NE(Kvit(), nullptr);
    }

    void Open()
    {
        ASSERT_TRUE(Kvit()->EnableQueuesManagement(CLString(L"+12345"), CLString(L"pw")));
        ASSERT_TRUE(RunEventsUntil([&] { return !recorder.states.empty(); }, 10000));
        ASSERT_EQ(recorder.states.back(), std::make_pair(2, 0));
    }

    // The text of the program's log so far.
    QByteArray LogText()
    {
        QByteArray text;
        QDirIterator files(rig.base.communicator->GetAppDataPath().ToQStringFromUtf8(),
                           {QStringLiteral("brevon.log*")}, QDir::Files | QDir::Hidden);
        while (files.hasNext())
        {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                text += file.readAll();
        }
        return text;
    }

    QByteArray Sent(const QString& type) const
    {
        for (const QByteArray& document : server.documents())
            if (OcpTestServer::messageType(document) == type)
                return document;
        return {};
    }

    std::vector<std::pair<int, long long>> ErrorLog() { return ServiceTestSteps::ErrorLog(Core()); }

    struct Entry
    {
        int type;
        int termination;
        std::string from;
        std::string destination;
    };
    std::vector<Entry> History()
    {
        std::vector<Entry> found;
        CLList<CLInt64> ids;
        Core().History()->GetEntries(ids);
        for (const CLInt64* id : ids)
        {
            const HistoryEntry* entry = Core().History()->GetEntry(*id);
            if (entry == nullptr)
                continue;
            const CLList<HistoryEntry::Destination>& destinations = entry->GetDestinations();
            found.push_back({entry->GetType(), entry->GetTerminationReason(),
                             entry->GetFromNumber().ToQString().toStdString(),
                             destinations.IsEmpty()
                                 ? std::string()
                                 : destinations.Get(0)->GetDestinationNumber().ToQString().toStdString()});
        }
        return found;
    }

    EventDispatcher& Events() { return rig.base.communicator->Events(); }
    Communicator& Core() { return *rig.base.communicator; }
    CallsManager& Manager() { return *Core().ServiceAs<CallsManager>(13); }
    KvitCallsService* Kvit() { return dynamic_cast<KvitCallsService*>(&Core().CallsAndQueues()); }

    OcpTestServer server;
    Scenario scenario;
    Rig rig;
    DnsmasqServer dns;
    QueueRecorder recorder;
    QString previousFolder;
    bool started = false;
};

TEST(KvitCallsServiceRulesTest, QueueIdsKeepTheLastNineDigits)
{
    const std::vector<std::pair<const char*, int>> cases = {{"123456789012", 456789012},
                                                            {"1234567890123", 567890123},
                                                            {"abc", 0},
                                                            {"123456789", 123456789},
                                                            {"111", 111},
                                                            {"-5", 0x7FFFFFFB}};
    for (const auto& c : cases)
        EXPECT_EQ(KvitCallsService::QueueIdOf(QString::fromLatin1(c.first)).Value(), c.second) << c.first;
}

TEST(KvitCallsServiceRulesTest, SessionErrorsGiveReasonCodes)
{
    const std::vector<std::pair<int, int>> cases = {{0, 0},  {1, -1}, {2, -5}, {3, -5}, {4, -8}, {5, -2},
                                                    {6, -1}, {7, -1}, {8, -2}, {9, -1}, {-1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(KvitCallsService::ReasonOfError(c.first), c.second) << c.first;
}

TEST_F(KvitCallsServiceTest, TheCallCentreCompanyGetsTheCallCentreVariantOthersTheFeatureEventOne)
{
    Run();
    StartDns();
    WriteCache("sip.test", QString::number(server.port()));
    ASSERT_EQ(Manager().Start(), CLStatusCode());
    EXPECT_NE(Kvit(), nullptr);
    EXPECT_EQ(Manager().Stop(), CLStatusCode());

    ASSERT_TRUE(Core().Operators()->SetCurrentOperator(OperatorManager::OPERATOR_KV_UK));
    rig.Set(Properties::CM_PROP_SIP_FAC_CODECS, "PCMU");
    ASSERT_EQ(Manager().Start(), CLStatusCode());
    EXPECT_NE(dynamic_cast<KvptCallsService*>(&Core().CallsAndQueues()), nullptr);
    EXPECT_EQ(Manager().Stop(), CLStatusCode());
}

// A cache whose connection cannot make a session, while remote settings are required: no session.
TEST_F(KvitCallsServiceTest, NoUsableConfigurationRefusesTheStart)
{
    Run();
    rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_REQUIRED, "true");
    WriteCache("127.0.0.1", "70000");
    EXPECT_EQ(Manager().Start(), zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_INVALID_OCP_CONFIG));
    EXPECT_EQ(Kvit(), nullptr);
    CLList<QueueInfo> queues;
    EXPECT_EQ(Core().CallsAndQueues().GetQueues(queues), 0);
}

TEST_F(KvitCallsServiceTest, TheShippedConfigurationLoadsAndOneInTheWorkingFolderIsIgnored)
{
    Run();
    // A file of the working folder that would point at the test's server.
    const QString folder = QString::fromStdString(rig.base.environment.MakeDirectory("cwd"));
    const QString plain = folder + "/plain.xml";
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString("<ocp host=\"127.0.0.1\" port=\"%1\"/>").arg(server.port()).toUtf8());
    file.close();
    ASSERT_TRUE(Encrypt(plain, folder + "/ocp-config.cfg"));
    ASSERT_TRUE(QDir::setCurrent(folder));

    ASSERT_EQ(Manager().Start(), CLStatusCode());
    started = true;
    ASSERT_NE(Kvit(), nullptr);
    Manager().Stop();
    started = false;
    const QByteArray log = LogText();
    EXPECT_TRUE(log.contains("ocp.korvane.example")) << log.right(3000).constData();
    EXPECT_EQ(server.connections(), 0);
}

// The shipped file the build writes is its plain source, encrypted with the built-in key.
TEST(KvitCallsServiceShippedFileTest, TheShippedFileIsItsSourceEncrypted)
{
    const QString resources = QString::fromStdString(PeerFile("../../resources/"));
    QFile source(resources + "ocp-config.xml");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    AesEncryptedFile shipped(QStringLiteral(BREVON_GENERATED_RESOURCES_DIR "/ocp-config.cfg"),
                             OperatorFileKey::BuiltIn().ToQString());
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray plain = source.readAll();
    const QByteArray decrypted = shipped.readAll();
    // The padding of the last block follows the text.
    EXPECT_EQ(decrypted.left(plain.size()), plain);
    EXPECT_EQ(decrypted.mid(plain.size()), QByteArray(16 - plain.size() % 16, char(16 - plain.size() % 16)));
}

TEST_F(KvitCallsServiceTest, TheAgentLogsInThroughTheResolvedHost)
{
    StartWithServer();
    EXPECT_FALSE(Kvit()->IsQueuesManagementEnabled());
    Open();
    EXPECT_TRUE(Kvit()->IsQueuesManagementEnabled());

    const QByteArray token = Sent("OCAuthenticationRequest");
    EXPECT_EQ(OcpTestServer::field(token, "agentDN"), "12345");
    const QString hostId = OcpTestServer::field(token, "clientHostId");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(hostId).hasMatch()) << hostId.toStdString();
    EXPECT_EQ(rig.Configuration().getString(Properties::CM_PROP_INSTALATION_UUID, nullptr), hostId);

    CLList<QueueInfo> queues;
    ASSERT_EQ(Kvit()->GetQueues(queues), 3);
    QueueInfo longNumber;
    ASSERT_TRUE(Kvit()->GetQueueInfo(CLInteger(456789012), longNumber));
    EXPECT_EQ(longNumber.GetQueueNumber().ToQString(), "123456789012");
    EXPECT_EQ(longNumber.GetMonitoringState(), QueueInfo::MONITORING_OFF);

    EXPECT_TRUE(Kvit()->DisableQueuesManagement());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.states.size() >= 2; }, 10000));
    EXPECT_EQ(recorder.states.back(), std::make_pair(0, 0));
    EXPECT_FALSE(Kvit()->IsQueuesManagementEnabled());

    const QByteArray log = LogText();
    EXPECT_TRUE(log.contains("OCP host resolved to '127.0.0.1'")) << log.right(3000).constData();
    EXPECT_TRUE(log.contains("OCAPI"));
}

// The connection goes to the resolved address, and the server's certificate must still name the
// configured host.
TEST_F(KvitCallsServiceTest, OverTlsTheCertificateIsCheckedAgainstTheHostName)
{
    Run();
    StartDns();
    const std::string folder = rig.base.environment.MakeDirectory("ca");
    auto authority = TestCertificateAuthority::Create(folder);
    ASSERT_TRUE(authority);
    rig.Set(Properties::CM_PROP_NETWORK_CURL_CAINFO, authority->caCertPath);
    struct Case
    {
        const char* name;
        const char* subjectAltName;
        bool opens;
    };
    for (const Case& c : std::vector<Case>{{"named", "DNS:sip.test", true},
                                           {"address-only", "DNS:other.test,IP:127.0.0.1", false}})
    {
        std::string certificate, key;
        ASSERT_TRUE(authority->MakeServerCertificate(folder, c.name, c.subjectAltName, &certificate, &key));
        OcpTestServer tls;
        ASSERT_TRUE(tls.start(QString::fromStdString(certificate), QString::fromStdString(key)));
        tls.setScript([this](const QByteArray& document) { return scenario.answer(document); });
        WriteCache("sip.test", QString::number(tls.port()), "TLS");
        recorder.states.clear();
        ASSERT_EQ(Manager().Start(), CLStatusCode()) << c.name;
        ASSERT_TRUE(Kvit()->EnableQueuesManagement(CLString(L"12345"), CLString(L"pw")));
        ASSERT_TRUE(RunEventsUntil([&] { return !recorder.states.empty(); }, 10000)) << c.name;
        EXPECT_EQ(recorder.states.back().first, c.opens ? 2 : 0) << c.name;
        EXPECT_EQ(tls.documents().isEmpty(), !c.opens) << c.name;
        EXPECT_EQ(Manager().Stop(), CLStatusCode());
    }
}

TEST_F(KvitCallsServiceTest, RefusedLoginsCloseWithTheirReasons)
{
    StartWithServer();
    struct Case
    {
        int authCode;
        int authResult;
        int reason;
    };
    for (const Case& c : std::vector<Case>{{200, 1, -5}, {503, 0, -8}, {500, 0, -1}})
    {
        scenario.authCode = c.authCode;
        scenario.authResult = c.authResult;
        recorder.states.clear();
        ASSERT_TRUE(Kvit()->EnableQueuesManagement(CLString(L"12345"), CLString(L"pw")));
        ASSERT_TRUE(RunEventsUntil([&] { return !recorder.states.empty(); }, 10000)) << c.authCode;
        EXPECT_EQ(recorder.states.back(), std::make_pair(0, c.reason)) << c.authCode << " " << c.authResult;
    }
}

// The server goes away and the reconnection time (one second here) runs out.
TEST_F(KvitCallsServiceTest, AServerThatGoesAwayClosesWithNoNetworkConnection)
{
    StartWithServer();
    Open();
    server.refuse();
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.states.size() >= 2; }, 20000));
    EXPECT_EQ(recorder.states.back(), std::make_pair(0, -2));
    EXPECT_FALSE(Kvit()->IsQueuesManagementEnabled());
    CLList<QueueInfo> queues;
    EXPECT_EQ(Kvit()->GetQueues(queues), 0);
}

TEST_F(KvitCallsServiceTest, StopEndsTheSession)
{
    StartWithServer();
    Open();
    EXPECT_EQ(Manager().Stop(), CLStatusCode());
    started = false;
    EXPECT_FALSE(Sent("EndSessionRequest").isEmpty());
}

// The login walk starts and stops the calls service on a pool thread, which runs no event loop:
// the session still talks to the server.
TEST_F(KvitCallsServiceTest, StartedOnAPoolThreadTheSessionWorksFromTheGuiThread)
{
    Run();
    StartDns();
    WriteCache("sip.test", QString::number(server.port()));
    CLStatusCode status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
    bool done = false;
    std::thread walk(
        [&]
        {
            status = Manager().Start();
            done = true;
        });
    ASSERT_TRUE(RunEventsUntil([&] { return done; }, 20000));
    walk.join();
    ASSERT_EQ(status, CLStatusCode());
    started = true;
    Open();
    EXPECT_FALSE(Sent("GetServiceNumbersRequest").isEmpty());

    done = false;
    std::thread logout(
        [&]
        {
            status = Manager().Stop();
            done = true;
        });
    ASSERT_TRUE(RunEventsUntil([&] { return done; }, 20000));
    logout.join();
    started = false;
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_FALSE(Sent("EndSessionRequest").isEmpty());
}

TEST_F(KvitCallsServiceTest, MonitoringReportsBecomeQueueEventsAndErrorLogEntries)
{
    StartWithServer();
    Open();
    // The wish is stored; the server's failure arrives as the queue's error.
    scenario.monitoringCode = 3;
    CLList<CLInteger> ids;
    ids.Add(new CLInteger(111));
    ASSERT_TRUE(Kvit()->SetQueuesMonitoring(ids, true));
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.monitoring.empty(); }, 10000));
    EXPECT_EQ(recorder.monitoring.back(), std::make_pair(int(QueueInfo::MONITORING_OFF), false));
    ASSERT_FALSE(ErrorLog().empty());
    EXPECT_EQ(ErrorLog().back(), std::make_pair(int(ErrorLogEntry::ACTION_ACTIVATE_QUEUE_MONITORING), 3LL));
    EXPECT_TRUE(LogText().contains("Failed to toggle monitoring on queue '111'"));

    // A queue in state 1 is mandatory, and turning monitoring on toggles the fallback.
    const ocp::CallsQueue before = ocp::CallsQueueBuilder("222").build();
    const ocp::CallsQueue after = ocp::CallsQueueBuilder("222").setMonitoring(true).setState(1).build();
    Kvit()->queueUpdated(after, before);
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.monitoring.size() >= 2; }, 5000));
    EXPECT_EQ(recorder.monitoring.back(), std::make_pair(int(QueueInfo::MONITORING_ON), true));
    QueueInfo queue;
    ASSERT_TRUE(Kvit()->GetQueueInfo(CLInteger(222), queue));
    EXPECT_TRUE(queue.IsMonitoringMandatory());

    // Nothing for a queue the service does not hold; ids naming no queue reach no server.
    Kvit()->queueUpdated(ocp::CallsQueueBuilder("999").setMonitoring(true).build(), before);
    CLList<CLInteger> unknown;
    unknown.Add(new CLInteger(999));
    const int sent = server.documents().size();
    EXPECT_FALSE(Kvit()->SetQueuesMonitoring(unknown, true));
    EXPECT_TRUE(Kvit()->SetQueuesMonitoring(CLList<CLInteger>(), true));
    RunEventsUntil([] { return false; }, 200);
    EXPECT_EQ(recorder.monitoring.size(), 2u);
    EXPECT_EQ(server.documents().size(), sent);

    // A new name and the monitoring wish are stored and come back at the next opening.
    EXPECT_TRUE(Kvit()->ChangeQueueDisplayName(CLInteger(111), CLString(L"Sales")));
    EXPECT_FALSE(Kvit()->ChangeQueueDisplayName(CLInteger(999), CLString(L"None")));
    ASSERT_TRUE(Kvit()->DisableQueuesManagement());
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.states.back().first == 0; }, 10000));
    ASSERT_TRUE(Kvit()->EnableQueuesManagement(CLString(L"12345"), CLString(L"pw")));
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.states.back().first == 2; }, 10000));
    ASSERT_TRUE(Kvit()->GetQueueInfo(CLInteger(111), queue));
    EXPECT_EQ(queue.GetName().ToQString(), "Sales");
    EXPECT_EQ(queue.GetMonitoringState(), QueueInfo::MONITORING_OFF_WANTED);
    ASSERT_TRUE(Kvit()->GetQueueInfo(CLInteger(222), queue));
    EXPECT_EQ(queue.GetName().ToQString(), "");
    EXPECT_EQ(queue.GetMonitoringState(), QueueInfo::MONITORING_OFF);
}

ocp::QueuedCall Queued(const QString& id, int status, const QString& agent = QString())
{
    ocp::QueuedCallBuilder call(id);
    call.setCallingParty("+390612345001");
    call.setEstablished(1700000000);
    call.setStatus(status);
    call.setAgent(agent);
    return call.build();
}

TEST_F(KvitCallsServiceTest, QueuedCallsAreShownUpdatedAndRemovedWithTheirReasons)
{
    StartWithServer();
    Open();
    KvitCallsService& service = *Kvit();

    // Status 0, 1, 2 give types 1, 2, 4; status 3 gives 1 when added and 5 when updated.
    const std::vector<std::pair<int, int>> types = {{0, 1}, {1, 2}, {2, 4}, {3, 1}};
    for (const auto& t : types)
        service.callAdded("111", Queued(QString("s%1").arg(t.first), t.first));
    service.callUpdated("111", Queued("s3", 3));
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.incoming.size() >= 5; }, 5000));
    for (size_t i = 0; i < types.size(); ++i)
    {
        EXPECT_EQ(recorder.incoming[i].cause, 1) << i;
        EXPECT_EQ(recorder.incoming[i].type, types[i].second) << i;
    }
    EXPECT_EQ(recorder.incoming[4].cause, 2);
    EXPECT_EQ(recorder.incoming[4].type, 5);
    IncomingCallInfo info;
    ASSERT_TRUE(service.GetCallInfo(CLString(L"s0"), info));
    EXPECT_EQ(info.GetQueueId().Value(), 111);
    EXPECT_EQ(info.GetArrivalTime().GetTimeMilliseconds(), 1700000000000LL);

    // Taken by this agent elsewhere: an answer failure in the error log.
    service.callAdded("111", Queued("own", 3, "12345"));
    ASSERT_FALSE(ErrorLog().empty());
    EXPECT_EQ(ErrorLog().back(), std::make_pair(int(ErrorLogEntry::ACTION_ANSWER_CALL), -1LL));

    // Removal reasons: history type and termination reason, destination "+" and the queue.
    service.callAdded("111", Queued("r3", 0));
    service.callAdded("111", Queued("r4", 0));
    service.callAdded("111", Queued("r7", 0));
    service.callRemoved("111", "r3", 3);
    service.callRemoved("111", "r4", 4);
    service.callRemoved("111", "s0", 2);
    service.callRemoved("111", "s1", 1);
    service.callRemoved("111", "s2", 1);
    service.callRemoved("111", "s3", 0);
    service.callRemoved("111", "r7", 7);
    service.callRemoved("111", "missing", 1);
    const std::vector<std::pair<int, int>> expected = {{1, 3},     {1, 3}, {1, 4}, {0x101, 1},
                                                       {0x201, 1}, {1, 5}, {1, 5}};
    ASSERT_TRUE(RunEventsUntil([&] { return History().size() >= expected.size(); }, 5000));
    const std::vector<Entry> entries = History();
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(entries[i].type, expected[i].first) << i;
        EXPECT_EQ(entries[i].termination, expected[i].second) << i;
        EXPECT_EQ(entries[i].destination, "+111") << i;
    }
    EXPECT_TRUE(LogText().contains("Call removed with reason: 7"));
    EXPECT_TRUE(LogText().contains("Call with id 'missing' not found"));
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.incoming.back().id == "r7"; }, 5000));
    EXPECT_EQ(recorder.incoming.back().cause, 3);
    EXPECT_EQ(recorder.incoming.back().reason, 7);

    // A call this device is picking up (the code call fails here: not registered) that is answered
    // elsewhere leaves without a history entry.
    service.callAdded("111", Queued("p1", 0));
    EXPECT_FALSE(service.AnswerCall(CLString(L"p1"), nullptr));
    ASSERT_TRUE(service.GetCallInfo(CLString(L"p1"), info));
    EXPECT_EQ(info.GetState(), IncomingCallInfo::STATE_PICKING_UP);
    service.callRemoved("111", "p1", 1);
    ASSERT_TRUE(RunEventsUntil(
        [&] { return recorder.incoming.back().id == "p1" && recorder.incoming.back().cause == 3; }, 5000));
    EXPECT_EQ(recorder.incoming.back().reason, 1);
    RunEventsUntil([] { return false; }, 200);
    EXPECT_EQ(History().size(), expected.size());

    // Monitoring off ends the queue's calls with reason 0.
    service.callAdded("222", Queued("q1", 0));
    service.queueUpdated(ocp::CallsQueueBuilder("222").build(),
                         ocp::CallsQueueBuilder("222").setMonitoring(true).build());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return recorder.incoming.back().id == "q1" && recorder.incoming.back().cause == 3; }, 5000));
    EXPECT_EQ(recorder.incoming.back().reason, 0);
    EXPECT_FALSE(service.GetCallInfo(CLString(L"q1"), info));
}

TEST_F(KvitCallsServiceTest, FeatureCodesComeFromTheirFormats)
{
    Run();
    StartDns();
    WriteCache("sip.test", QString::number(server.port()));

    // The variant's own codes, through a subclass that shows them.
    struct Probe : KvitCallsService
    {
        using KvitCallsService::CreateParkFAC;
        using KvitCallsService::CreatePickupFAC;
        using KvitCallsService::KvitCallsService;
    };
    rig.Set(Properties::CM_PROP_FAC_3PCC_PICKUP, "*55%1");
    rig.Configuration().RemoveProperty(Properties::CM_PROP_FAC_3PCC_PARK, false);
    {
        Probe probe(Manager().GetServiceManager());
        ASSERT_EQ(probe.Start(), CLStatusCode());
        CLString code;
        EXPECT_TRUE(probe.CreatePickupFAC(CLString(L"c1"), code));
        EXPECT_EQ(code.ToQString(), "*55c1");
        EXPECT_FALSE(probe.CreateParkFAC(CLString(L"c1"), code));
        EXPECT_FALSE(probe.RemoveFromConference(CLString(L"c1"), nullptr));
        // No conference code: the SIP-based conference, which needs calls.
        EXPECT_FALSE(probe.StartConference());
        EXPECT_EQ(probe.Stop(), CLStatusCode());
    }
    rig.Configuration().RemoveProperty(Properties::CM_PROP_FAC_3PCC_PICKUP, false);
    rig.Set(Properties::CM_PROP_SIP_CONFIG_CONFERENCE_FAC, "*77");
    {
        Probe probe(Manager().GetServiceManager());
        ASSERT_EQ(probe.Start(), CLStatusCode());
        CLString code(L"untouched");
        EXPECT_FALSE(probe.CreatePickupFAC(CLString(L"c1"), code));
        EXPECT_EQ(code.ToQString(), "untouched");
        // The conference code is dialled on the feature-code line (refused here: not registered).
        EXPECT_FALSE(probe.StartConference());
        EXPECT_EQ(probe.Stop(), CLStatusCode());
    }
    const QByteArray log = LogText();
    EXPECT_TRUE(log.contains("Pickup FAC formater is '*55%s'"));
    EXPECT_TRUE(log.contains("Could not build park FAC formater!"));
    EXPECT_TRUE(log.contains("Could not build pickup FAC formater!"));
    EXPECT_TRUE(log.contains("Could not get conference FAC!"));
    EXPECT_TRUE(log.contains("Conference FAC is '*77'"));
    EXPECT_TRUE(log.contains("Failed to dial call to '*77'")) << log.right(2000).constData();
}

// Registered through kamailio, answering a queued call dials the pickup code made from the call id.
TEST_F(KvitCallsServiceTest, AnsweringAQueuedCallDialsItsPickupCodeThroughTheRegistrar)
{
    ServiceManager::SetServiceCreator(
        8, [](ServiceManager& manager) -> Service* { return new SessionManager(&manager); });
    ASSERT_TRUE(rig.Run("VO-ZU"));
    for (const CommunicatorEventType* type : RecordedTypes)
        Events().ConnectEvent(&recorder, *type);
    KamailioServer kamailio;
    KamailioServer::Options options;
    options.users = {{"alice", "sip-pw"}};
    ASSERT_TRUE(kamailio.Start(options, rig.base.environment.MakeDirectory("kamailio")))
        << kamailio.LogText();
    rig.Set(Properties::CM_PROP_SIP_CONFIG_REALM, "sip.test");
    rig.Configuration().RemoveProperty(Properties::CM_PROP_SIP_CONFIG_DOMAIN, false);
    ASSERT_EQ(rig.Start("alice@sip.test", "sip-pw"), CLStatusCode());
    CLList<CLString> codecs;
    codecs.Add(new CLString(L"PCMU"));
    ASSERT_TRUE(Core().Operators()->SetCurrentOperatorAudioCodecList(codecs));
    ASSERT_EQ(Core().Storage()->Start(), CLStatusCode());
    ASSERT_EQ(rig.Configuration().Start(), CLStatusCode());
    ASSERT_EQ(FinishHistory(Core().History()->Start()), CLStatusCode());
    ASSERT_EQ(Core().ErrorLog()->Start(), CLStatusCode());
    rig.Set(Properties::CM_PROP_SIP_CONFIG_ROUTE, "127.0.0.1");
    rig.Set(Properties::CM_PROP_SIP_CONFIG_PORT, std::to_string(kamailio.UdpPort()));
    ASSERT_EQ(Finish(8, Core().Session()->Start()), CLStatusCode());
    rig.Set(Properties::CM_PROP_FAC_3PCC_PICKUP, "*55%1");
    StartDns();
    WriteCache("sip.test", QString::number(server.port()));
    ASSERT_EQ(Manager().Start(), CLStatusCode());
    started = true;
    Open();

    Kvit()->callAdded("111", Queued("c1", 0));
    EXPECT_TRUE(Kvit()->AnswerCall(CLString(L"c1"), nullptr));
    ASSERT_TRUE(RunEventsUntil([&] { return !kamailio.Requests("INVITE").empty(); }, 10000));
    EXPECT_EQ(kamailio.Requests("INVITE").front().toUser, "*55c1");

    EXPECT_EQ(Manager().Stop(), CLStatusCode());
    started = false;
    recorder.results.clear();
    EXPECT_EQ(Finish(8, Core().Session()->Stop()), CLStatusCode());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
