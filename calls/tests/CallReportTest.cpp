// The calls service's quality reports end to end: alice logs in, registers through kamailio and
// calls bob at baresip; with diagnostics switched on through the service, a requested report is
// written at the call's end and announced, on the GUI thread, as a CallReportEvent naming the
// gzipped file.
#include "BaresipPeer.h"
#include "CallEvents.h"
#include "CallsManager.h"
#include "ErrorLogEntry.h"
#include "ErrorLogManager.h"
#include "HistoryManager.h"
#include "KamailioServer.h"
#include "OperatorManager.h"
#include "SessionManager.h"
#include "StorageManager.h"
#include "zsua.h"

#include "../../operator/tests/LoginTestRig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <string>
#include <utility>
#include <vector>

using namespace LoginTestRig;

namespace
{
const std::string servicePath = "/KV-UK/LoginService";

using Entries = std::vector<std::pair<int, long long>>;

class ReportRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        if (event.GetType() == ActiveCallEvent::EventType)
        {
            const ActiveCallInfo& info = ActiveCallEvent::GetInfo(event);
            active.push_back({info.GetId(), info.GetState()});
        }
        else if (event.GetType() == CallReportEvent::EventType)
        {
            reports.push_back(Str(CallReportEvent::GetFileName(event)));
            reportsOnGuiThread = reportsOnGuiThread && QThread::currentThread() == qApp->thread();
        }
        else if (event.GetType() == ServiceResultEvent::EventType)
        {
            results.push_back({ServiceResultEvent::GetServiceID(event).Value(),
                               ServiceResultEvent::GetServiceResult(event)});
        }
    }

    std::vector<std::pair<CLString, int>> active;
    std::vector<std::string> reports;
    bool reportsOnGuiThread = true;
    std::vector<std::pair<int, CLStatusCode>> results;
};

class CallReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceManager::SetServiceCreator(
            8, [](ServiceManager& manager) -> Service* { return new SessionManager(&manager); });
        ServiceManager::SetServiceCreator(
            11, [](ServiceManager& manager) -> Service* { return new HistoryManager(&manager); });
        ServiceManager::SetServiceCreator(
            13, [](ServiceManager& manager) -> Service* { return new CallsManager(&manager); });
        ServiceManager::SetServiceCreator(
            14, [](ServiceManager& manager) -> Service* { return new ErrorLogManager(&manager); });
        ASSERT_TRUE(rig.Run("KV-UK"));
        for (const CommunicatorEventType* type :
             {&ActiveCallEvent::EventType, &CallReportEvent::EventType, &ServiceResultEvent::EventType})
            Events().ConnectEvent(&recorder, *type);
        rig.Set(Properties::CM_PROP_SIP_CONFIG_REALM, "sip.test");
        rig.Configuration().RemoveProperty(Properties::CM_PROP_SIP_CONFIG_DOMAIN, false);
    }

    void TearDown() override
    {
        if (!rig.base.communicator)
            return;
        if (loggedIn)
        {
            EXPECT_EQ(Manager().Stop(), CLStatusCode());
            recorder.results.clear();
            EXPECT_EQ(Finish(8, Core().Session()->Stop()), CLStatusCode());
            Core().History()->Stop();
        }
        for (const CommunicatorEventType* type :
             {&ActiveCallEvent::EventType, &CallReportEvent::EventType, &ServiceResultEvent::EventType})
            Events().DisconnectEvent(&recorder, *type);
    }

    EventDispatcher& Events() { return rig.base.communicator->Events(); }
    Communicator& Core() { return *rig.base.communicator; }
    CallsOperations& Calls() { return Core().CallsAndQueues(); }
    CallsManager& Manager() { return *Core().ServiceAs<CallsManager>(13); }

    CLStatusCode Finish(int service, const CLStatusCode& started)
    {
        if (started != zel::makeCLStatusCode(zel::SC_PENDING))
            return started;
        const auto result = [&]() -> const CLStatusCode*
        {
            for (const auto& each : recorder.results)
                if (each.first == service)
                    return &each.second;
            return nullptr;
        };
        if (!RunEventsUntil([&] { return result() != nullptr; }, 40000))
            return zel::makeCLStatusCode(zel::SC_TIMED_OUT);
        return *result();
    }

    // alice logged in with her user's storage, configuration, history and error log; bob at
    // baresip answering at once; alice registered through kamailio with the calls service started.
    void LogInAndRegister()
    {
        HttpsServer::Response login;
        login.body =
            SoapAnswer("<StatusCode>0</StatusCode><Results><LoginPCClientTO><SIPIdentity>alice@sip.test"
                       "</SIPIdentity><SIPPassword>sip-pw</SIPPassword></LoginPCClientTO></Results>");
        rig.server.SetResponse("POST", servicePath, login);
        ASSERT_EQ(rig.Start("alice", "web-pw"), CLStatusCode());
        CLList<CLString> codecs;
        codecs.Add(new CLString(L"PCMU"));
        ASSERT_TRUE(Core().Operators()->SetCurrentOperatorAudioCodecList(codecs));
        ASSERT_EQ(Core().Storage()->Start(), CLStatusCode());
        ASSERT_EQ(rig.Configuration().Start(), CLStatusCode());
        ASSERT_EQ(Finish(11, Core().History()->Start()), CLStatusCode());
        ASSERT_EQ(Core().ErrorLog()->Start(), CLStatusCode());

        KamailioServer::Options options;
        options.users = {{"alice", "sip-pw"}, {"bob", "bobpw"}};
        ASSERT_TRUE(kamailio.Start(options, rig.base.environment.MakeDirectory("kamailio")))
            << kamailio.LogText();
        BaresipPeer::Options peer;
        peer.proxyPort = kamailio.UdpPort();
        peer.answerMode = "auto";
        ASSERT_TRUE(bob.Start(peer, rig.base.environment.MakeDirectory("baresip"))) << bob.LogText();

        rig.Set(Properties::CM_PROP_SIP_CONFIG_ROUTE, "127.0.0.1");
        rig.Set(Properties::CM_PROP_SIP_CONFIG_PORT, std::to_string(kamailio.UdpPort()));
        ASSERT_EQ(Finish(8, Core().Session()->Start()), CLStatusCode());
        loggedIn = true;
        ASSERT_EQ(Manager().Start(), CLStatusCode());
    }

    // Calls bob and answers the call's id once it is connected.
    CLString CallBob()
    {
        const std::size_t before = recorder.active.size();
        EXPECT_TRUE(Calls().MakeCall(CLString(L"bob"), nullptr));
        EXPECT_TRUE(RunEventsUntil(
            [&]
            {
                return recorder.active.size() > before &&
                       recorder.active.back().second == ActiveCallInfo::STATE_CONNECTED;
            },
            15000))
            << bob.LogText();
        return recorder.active.empty() ? CLString() : recorder.active.back().first;
    }

    void HangUp(const CLString& id)
    {
        ASSERT_TRUE(Calls().HangUpCall(id));
        ASSERT_TRUE(RunEventsUntil(
            [&]
            {
                ActiveCallInfo info;
                return !Calls().GetCallInfo(id, info);
            },
            20000));
    }

    // The error log's entries as (action, code), oldest first.
    Entries ErrorLog()
    {
        Entries found;
        CLList<ErrorLogEntry> entries;
        Core().ErrorLog()->GetErrorLogList(entries, CLDateTime());
        CLListIterator<ErrorLogEntry> it(entries);
        while (const ErrorLogEntry* entry = it.Next())
            found.insert(found.begin(), {entry->GetPerformedAction(), entry->GetCode()});
        return found;
    }

    static std::string Gunzip(const std::string& path)
    {
        QProcess gunzip;
        gunzip.start(QStringLiteral("gunzip"), {QStringLiteral("-c"), QString::fromStdString(path)});
        if (!gunzip.waitForFinished(10000) || gunzip.exitCode() != 0)
            return std::string();
        return gunzip.readAllStandardOutput().toStdString();
    }

    Rig rig;
    KamailioServer kamailio;
    BaresipPeer bob;
    ReportRecorder recorder;
    bool loggedIn = false;
};

TEST_F(CallReportTest, ARequestedReportIsAnnouncedAtTheCallsEnd)
{
    LogInAndRegister();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Calls().EnableCallDiagnostics(true));
    const CLString call = CallBob();
    ASSERT_FALSE(call.IsEmpty());
    const std::string path = rig.base.environment.File("call report.txt");
    ASSERT_TRUE(Calls().StartCallReport(call, OperatorTestRig::Text(path)));
    EXPECT_FALSE(Calls().StartCallReport(call, OperatorTestRig::Text(path))) << "a second request";
    RunEventsUntil([] { return false; }, 2000);
    HangUp(call);
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.reports.empty(); }, 15000));

    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0], path + ".gz");
    EXPECT_TRUE(recorder.reportsOnGuiThread);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path + ".gz")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << "the text report is removed";
    const std::string report = Gunzip(path + ".gz");
    EXPECT_EQ(report.rfind("Call summary:", 0), 0u) << report.substr(0, 200);
    EXPECT_NE(report.find("    Codec name: PCMU"), std::string::npos);
    EXPECT_NE(report.find("Captured data:"), std::string::npos);
    EXPECT_NE(report.find("RTP: DIR: ENC"), std::string::npos);
    EXPECT_TRUE(ErrorLog().empty());
}

// A call placed while diagnostics were off has no record, so its report is refused by the SIP
// layer: false with an information line only. Withdrawn before the end, a report is not written.
TEST_F(CallReportTest, RefusedAndWithdrawnReportsWriteNothing)
{
    LogInAndRegister();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Calls().EnableCallDiagnostics(false));
    CLString call = CallBob();
    ASSERT_FALSE(call.IsEmpty());
    const std::string refused = rig.base.environment.File("refused.txt");
    EXPECT_FALSE(Calls().StartCallReport(call, OperatorTestRig::Text(refused)));
    ASSERT_TRUE(Calls().EnableCallDiagnostics(true));
    EXPECT_FALSE(Calls().StartCallReport(call, OperatorTestRig::Text(refused))) << "older than diagnostics";
    EXPECT_TRUE(ErrorLog().empty());
    HangUp(call);

    call = CallBob();
    ASSERT_FALSE(call.IsEmpty());
    const std::string withdrawn = rig.base.environment.File("withdrawn.txt");
    ASSERT_TRUE(Calls().StartCallReport(call, OperatorTestRig::Text(withdrawn)));
    EXPECT_TRUE(Calls().AbortCallReport(call));
    HangUp(call);
    RunEventsUntil([] { return false; }, 1500);
    EXPECT_TRUE(recorder.reports.empty());
    for (const std::string& path : {refused, withdrawn})
    {
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << path;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path + ".gz"))) << path;
    }
    EXPECT_TRUE(ErrorLog().empty());
}

TEST_F(CallReportTest, AnUnknownCallIsRecordedAsNotFound)
{
    LogInAndRegister();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(Calls().StartCallReport(CLString(L"no-such-call"), CLString(L"/tmp/r.txt")));
    EXPECT_FALSE(Calls().AbortCallReport(CLString(L"no-such-call")));
    EXPECT_EQ(ErrorLog(), (Entries{{ErrorLogEntry::ACTION_START_CALL_REPORT, 1},
                                   {ErrorLogEntry::ACTION_STOP_CALL_REPORT, 1}}));
    EXPECT_TRUE(recorder.reports.empty());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
