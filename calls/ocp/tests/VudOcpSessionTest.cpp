#include "VudOcpSession.h"
#include "OcpDefaults.h"
#include "OcpMessages.h"
#include "OcpTestMain.h"
#include "OcpTestServer.h"
#include "OutsideXml.h"
#include "XMLLimits.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <memory>
#include <vector>

using namespace ocp;

namespace
{
const QString Ns = DefaultApiNamespaceUri;

struct Listener : OcpSession::StateListener, OcpSession::QueuesListener, OcpSession::CallsListener
{
    void stateChanged(OcpSession::State state) override
    {
        states.push_back(state);
        times.push_back(clock.elapsed());
    }
    void queueUpdated(const CallsQueue& queue, const CallsQueue&) override { updated.push_back(queue); }
    void callAdded(const QString&, const QueuedCall& call) override { added.append(call.id()); }
    void callUpdated(const QString&, const QueuedCall& call) override { changed.append(call.id()); }
    void callRemoved(const QString&, const QString& id, CallRemovalReason) override { removed.append(id); }

    QElapsedTimer clock;
    std::vector<OcpSession::State> states;
    std::vector<qint64> times;
    std::vector<CallsQueue> updated;
    QStringList added, changed, removed;
};

// The server's side of a normal login, with knobs for the cases under test.
struct Scenario
{
    int tokenResult = 401;
    int authCode = 200;
    int authResult = 0;
    QString newSessionId = "S1";
    QStringList numbers = {"111", "222", "333"};
    QHash<QString, int> startCodes;
    int monitoringCode = 200;
    bool answerEndSession = true;

    QList<QByteArray> answer(const QByteArray& document)
    {
        const QString type = OcpTestServer::messageType(document);
        const int id = OcpTestServer::field(document, "invokeId").toInt();
        const QString sid = OcpTestServer::field(document, "sessionId");
        if (type == "ObtainTokenRequest")
        {
            if (tokenResult != 401)
                return {OcpTestServer::response(Ns, id, sid, tokenResult, "")};
            return {OcpTestServer::response(
                Ns, id, sid, 401, "ObtainTokenResponse", "",
                "<oc:encryptionMethod>0</oc:encryptionMethod><oc:encryptionMethodInfo>"
                "<oc:nonce>n+/=</oc:nonce></oc:encryptionMethodInfo>")};
        }
        if (type == "OCAuthenticationRequest" || type == "OCReAuthenticationRequest")
        {
            if (authCode != 200)
                return {OcpTestServer::response(Ns, id, sid, authCode, "")};
            return {OcpTestServer::response(
                Ns, id, sid, 200, "OCAuthenticationResponse",
                QString("<oc:AuthenticationResult>%1</oc:AuthenticationResult><oc:agentLoggedInStatus>1"
                        "</oc:agentLoggedInStatus><oc:newSessionId>%2</oc:newSessionId>")
                    .arg(authResult)
                    .arg(newSessionId))};
        }
        if (type == "GetServiceNumbersRequest")
        {
            QString body = "<oc:serviceNumbers>";
            for (const QString& number : numbers)
                body += "<oc:ServiceNumber>" + number + "</oc:ServiceNumber>";
            return {OcpTestServer::response(Ns, id, sid, 200, "GetServiceNumbersResponse",
                                            body + "</oc:serviceNumbers>")};
        }
        if (type == "StartMonitoringRequest" || type == "StopMonitoringRequest")
        {
            if (monitoringCode != 200)
                return {OcpTestServer::response(Ns, id, sid, monitoringCode, "")};
            const bool start = type == "StartMonitoringRequest";
            QString body;
            const QRegularExpression numberPattern("<(?:\\w+:)?ServiceNumber>([^<]+)</");
            auto it = numberPattern.globalMatch(QString::fromUtf8(document));
            while (it.hasNext())
            {
                const QString number = it.next().captured(1);
                const int code = startCodes.value(number, 0);
                body +=
                    start
                        ? QString("<oc:result><oc:serviceNumber>%1</oc:serviceNumber><oc:resultCode>%2"
                                  "</oc:resultCode>%3</oc:result>")
                              .arg(number)
                              .arg(code)
                              .arg(code ? "<oc:errorDescription>queue closed</oc:errorDescription>" : "")
                        : QString("<oc:result><oc:serviceNumber>%1</oc:serviceNumber><oc:result>0</oc:result>"
                                  "</oc:result>")
                              .arg(number);
            }
            return {OcpTestServer::response(
                Ns, id, sid, 200, start ? "StartMonitoringResponse" : "StopMonitoringResponse", body)};
        }
        if (type == "EndSessionRequest")
            return answerEndSession
                       ? QList<QByteArray>{OcpTestServer::response(Ns, id, sid, 200, "EndSessionResponse")}
                       : QList<QByteArray>{};
        if (type == "GetCallsForServiceNumberRequest")
            return {OcpTestServer::response(
                Ns, id, sid, 200, "GetCallsForServiceNumberResponse",
                "<oc:serviceNumber>" + OcpTestServer::field(document, "serviceNumber") +
                    "</oc:serviceNumber><oc:result>0</oc:result><oc:numberStatus><oc:deltaId>9</oc:deltaId>"
                    "</oc:numberStatus>")};
        if (type == "KeepAliveRequest")
            return {OcpTestServer::response(Ns, id, sid, 200, "KeepAliveResponse")};
        return {};
    }
};

class VudOcpSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.setScript([this](const QByteArray& document) { return scenario.answer(document); });
        MakeSession("127.0.0.1", server.port());
    }

    void MakeSession(const QString& host, quint16 port, bool tls = false)
    {
        session.reset(new VudOcpSession("host-id-0123456789-0123456789-0123456789", host, port, tls));
        session->setStateListener(&listener);
        session->setQueuesListener(&listener);
        session->setCallsListener(&listener);
        listener.clock.start();
    }

    void Login()
    {
        ASSERT_EQ(session->setUserCredentials("12345", QString::fromUtf8("Pässwort")), 0);
        ASSERT_EQ(session->open(), 0);
        ASSERT_TRUE(WaitForCondition([this] { return session->state() == OcpSession::STATE_OPEN; }));
    }

    QStringList Types() const
    {
        QStringList types;
        for (const QByteArray& document : server.documents())
            types.append(OcpTestServer::messageType(document));
        return types;
    }

    QByteArray Last(const QString& type) const
    {
        const auto documents = server.documents();
        for (auto it = documents.rbegin(); it != documents.rend(); ++it)
        {
            if (OcpTestServer::messageType(*it) == type)
                return *it;
        }
        return {};
    }

    bool WaitForDocuments(int count, int ms = 3000)
    {
        return WaitForCondition([&] { return server.documents().size() >= count; }, ms);
    }

    bool WaitForState(OcpSession::State state, int ms = 3000)
    {
        return WaitForCondition([&] { return session->state() == state; }, ms);
    }

    CapturingSink sink;
    OcpTestServer server;
    Scenario scenario;
    Listener listener;
    std::unique_ptr<VudOcpSession> session;
};

TEST_F(VudOcpSessionTest, LoginReachesOpenWithThreeQueues)
{
    Login();
    EXPECT_EQ(listener.states,
              (std::vector<OcpSession::State>{OcpSession::STATE_OPENING, OcpSession::STATE_AUTHENTICATED,
                                              OcpSession::STATE_OPEN}));
    const auto documents = server.documents();
    ASSERT_GE(documents.size(), 3);
    EXPECT_EQ(OcpTestServer::messageType(documents[0]), "ObtainTokenRequest");
    EXPECT_EQ(OcpTestServer::field(documents[0], "invokeId"), "1");
    EXPECT_EQ(OcpTestServer::messageType(documents[1]), "OCAuthenticationRequest");
    EXPECT_EQ(OcpTestServer::field(documents[1], "agentDN"), "12345");
    const QString digest =
        authenticationDigest(passwordDigest("12345", QString::fromUtf8("Pässwort"), DefaultPasswordRealm),
                             "n+/=", DefaultTokenRealm);
    EXPECT_EQ(OcpTestServer::field(documents[1], "password"), digest);
    EXPECT_EQ(OcpTestServer::field(documents[1], "clientHostId"),
              QString("host-id-0123456789-0123456789-01"));
    EXPECT_EQ(OcpTestServer::messageType(documents[2]), "GetServiceNumbersRequest");
    EXPECT_EQ(OcpTestServer::field(documents[2], "sessionId"), "S1");
    QSet<CallsQueue> queues;
    EXPECT_EQ(session->availableQueues(queues), 3);
    EXPECT_EQ(sink.count("Given GUID exceeds maximum allowed length"), 1);
}

TEST_F(VudOcpSessionTest, ClientHostIdDefaultsFromTheFacadeAndFitsAsIs)
{
    VudOcpSession shortId("GUID", "127.0.0.1", server.port(), false);
    EXPECT_EQ(shortId.clientHostId(), "GUID");
}

TEST_F(VudOcpSessionTest, RefusedLoginsCloseWithTheirErrors)
{
    struct Case
    {
        int code;
        int result;
        OcpSession::Error error;
        const char* text;
    } cases[] = {
        {200, 1, OcpSession::ERR_UNAUTHORIZED, "AgentDN and/or password are not valid"},
        {503, 0, OcpSession::ERR_SOCKET, "Service unavailable"},
        {500, 0, OcpSession::ERR_SERVER_UNAVAILABLE, "Server unavailable"},
    };
    for (const Case& c : cases)
    {
        scenario.authCode = c.code;
        scenario.authResult = c.result;
        MakeSession("127.0.0.1", server.port());
        listener.states.clear();
        ASSERT_EQ(session->setUserCredentials("12345", "secret"), 0);
        ASSERT_EQ(session->open(), 0);
        ASSERT_TRUE(WaitForCondition([this] { return listener.states.size() >= 2; })) << c.code;
        EXPECT_EQ(session->state(), OcpSession::STATE_CLOSED) << c.code;
        EXPECT_EQ(session->error(), c.error) << c.code;
        EXPECT_TRUE(session->errorString().endsWith(QString(": ") + c.text)) << c.code;
    }
}

TEST_F(VudOcpSessionTest, PasswordChangeStoresTheNewPassword)
{
    scenario.authResult = 2;
    ASSERT_EQ(session->setUserCredentials("12345", "old-secret"), 0);
    ASSERT_EQ(session->open(), 0);
    ASSERT_TRUE(WaitForState(OcpSession::STATE_WAITING_PASSWORD_CHANGE));
    EXPECT_EQ(session->changePassword("old-secret"), 1);
    EXPECT_EQ(session->changePassword(""), 1);
    server.setScript(
        [this](const QByteArray& document)
        {
            if (OcpTestServer::messageType(document) == "ChangePasswordRequest")
                return QList<QByteArray>{
                    OcpTestServer::response(Ns, OcpTestServer::field(document, "invokeId").toInt(), "S1", 200,
                                            "ChangePasswordResponse", "<oc:result>0</oc:result>")};
            return scenario.answer(document);
        });
    ASSERT_EQ(session->changePassword("new-secret"), 0);
    ASSERT_TRUE(WaitForState(OcpSession::STATE_OPEN));
    EXPECT_NE(std::find(listener.states.begin(), listener.states.end(), OcpSession::STATE_AUTHENTICATED),
              listener.states.end());
    EXPECT_EQ(session->currentUserProfile().getPassword(), "new-secret");
    const QByteArray change = Last("ChangePasswordRequest");
    EXPECT_EQ(OcpTestServer::field(change, "newPassword"),
              passwordDigest("12345", "new-secret", DefaultPasswordRealm));
    EXPECT_EQ(OcpTestServer::field(change, "currentPassword"),
              authenticationDigest(passwordDigest("12345", "old-secret", DefaultPasswordRealm),
                                   "n+/=", DefaultTokenRealm));
}

TEST_F(VudOcpSessionTest, MonitoringStartAndStopResults)
{
    scenario.startCodes.insert("222", 3);
    Login();
    ASSERT_EQ(session->monitorQueues({"111", "222", "999"}, true), 0);
    ASSERT_TRUE(WaitForCondition([this] { return listener.updated.size() >= 2; }));
    EXPECT_TRUE(session->queueInformation("111").monitoringActive());
    EXPECT_EQ(session->queueInformation("111").error(), 0);
    EXPECT_FALSE(session->queueInformation("222").monitoringActive());
    EXPECT_EQ(session->queueInformation("222").error(), 3);
    EXPECT_EQ(sink.count("Queue '222' monitoring failed: queue closed"), 1);
    EXPECT_FALSE(Last("StartMonitoringRequest").contains("999"));

    listener.updated.clear();
    ASSERT_EQ(session->monitorQueue("111", false), 0);
    ASSERT_TRUE(WaitForCondition([this] { return !listener.updated.empty(); }));
    EXPECT_FALSE(session->queueInformation("111").monitoringActive());
    EXPECT_EQ(session->queueInformation("111").state(), 0);
    // Nothing to change: nothing is sent.
    const int sent = server.documents().size();
    EXPECT_EQ(session->monitorQueue("111", false), 0);
    RunEventLoop(50);
    EXPECT_EQ(server.documents().size(), sent);
}

TEST_F(VudOcpSessionTest, FailedMonitoringAnswerMarksTheQueues)
{
    Login();
    scenario.monitoringCode = 500;
    ASSERT_EQ(session->monitorQueues({"111", "333"}, true), 0);
    ASSERT_TRUE(WaitForCondition([this] { return listener.updated.size() == 2; }));
    EXPECT_EQ(session->queueInformation("111").error(), 500);
    EXPECT_EQ(session->queueInformation("333").error(), 500);
    EXPECT_EQ(session->state(), OcpSession::STATE_OPEN);
}

QString Delta(const QString& number, int delta, int previous)
{
    return QString(
               "<oc:serviceNumber>%1</oc:serviceNumber><oc:changes><oc:deltaId>%2</oc:deltaId>"
               "<oc:previousDeltaId>%3</oc:previousDeltaId><oc:callsadded><oc:callsinfo><oc:callReference>c%2"
               "</oc:callReference><oc:callingParty>5550</oc:callingParty><oc:priority>1</oc:priority>"
               "<oc:timeInQueue>3</oc:timeInQueue><oc:status>0</oc:status><oc:calledParty>111</"
               "oc:calledParty>"
               "</oc:callsinfo></oc:callsadded></oc:changes>")
        .arg(number)
        .arg(delta)
        .arg(previous);
}

TEST_F(VudOcpSessionTest, QueueChangesInStepAndOutOfStep)
{
    Login();
    server.sendDocument(OcpTestServer::request(
        Ns, 50, "S1", "QueueChangeNotificationIndication",
        "<oc:serviceNumber>111</oc:serviceNumber><oc:changes><oc:deltaId>4</oc:deltaId></oc:changes>"));
    ASSERT_TRUE(WaitForCondition([this] { return !Last("QueueChangeNotificationConfirmation").isEmpty(); }));
    int sent = server.documents().size();
    server.sendDocument(
        OcpTestServer::request(Ns, 51, "S1", "QueueChangeNotificationIndication", Delta("111", 5, 4)));
    ASSERT_TRUE(WaitForDocuments(sent + 1));
    RunEventLoop(50);
    EXPECT_EQ(server.documents().size(), sent + 1);
    EXPECT_EQ(listener.added, QStringList{"c5"});
    EXPECT_EQ(session->queuedCall("111", "c5").callingParty(), "+5550");

    sent = server.documents().size();
    server.sendDocument(
        OcpTestServer::request(Ns, 52, "S1", "QueueChangeNotificationIndication", Delta("111", 7, 6)));
    ASSERT_TRUE(WaitForCondition([this] { return !Last("GetCallsForServiceNumberRequest").isEmpty(); }));
    EXPECT_EQ(OcpTestServer::field(Last("GetCallsForServiceNumberRequest"), "serviceNumber"), "111");
    // The refresh's full list replaces the calls.
    ASSERT_TRUE(WaitForCondition([this] { return listener.removed.size() == 2; }));
    QSet<QueuedCall> calls;
    EXPECT_EQ(session->queuedCalls("111", calls), 0);
}

// A record's document nesting elements past the bound of outside XML (as deep as a record can
// carry) is dropped with the reason in the log, unanswered; the session goes on.
TEST_F(VudOcpSessionTest, ADocumentNestedPastTheBoundIsDropped)
{
    Login();
    const QString deep = QString::fromStdString(OutsideXml::Nested(9000));
    server.sendDocument(OcpTestServer::request(Ns, 70, "S1", "QueueChangeNotificationIndication",
                                               "<oc:serviceNumber>111</oc:serviceNumber>" + deep));
    ASSERT_TRUE(WaitForCondition(
        [this] {
            return sink.count(QString("Dropped TLV packet due to bad content: ") + XMLLimits::kTooDeep) == 1;
        }));
    server.sendDocument(OcpTestServer::request(Ns, 71, "S1", "QueueChangeNotificationIndication", ""));
    ASSERT_TRUE(WaitForCondition([this] { return !Last("QueueChangeNotificationConfirmation").isEmpty(); }));
    EXPECT_EQ(OcpTestServer::field(Last("QueueChangeNotificationConfirmation"), "invokeId"), "71");
    EXPECT_EQ(session->state(), OcpSession::STATE_OPEN);
}

TEST_F(VudOcpSessionTest, QueueChangeWithoutServiceNumberIsRefused)
{
    Login();
    server.sendDocument(OcpTestServer::request(Ns, 60, "S1", "QueueChangeNotificationIndication", ""));
    ASSERT_TRUE(WaitForCondition([this] { return !Last("QueueChangeNotificationConfirmation").isEmpty(); }));
    EXPECT_EQ(OcpTestServer::field(Last("QueueChangeNotificationConfirmation"), "requestResult"), "400");
}

TEST_F(VudOcpSessionTest, QueueStateChanges)
{
    Login();
    server.sendDocument(OcpTestServer::request(Ns, 70, "S1", "QueueStateChangeNotificationIndication",
                                               "<oc:serviceNumber>222</oc:serviceNumber><oc:oldState>0"
                                               "</oc:oldState><oc:newState>2</oc:newState>"));
    ASSERT_TRUE(WaitForCondition([this] { return !listener.updated.empty(); }));
    EXPECT_EQ(listener.updated.back().number(), "222");
    EXPECT_EQ(session->queueInformation("222").state(), 2);
    const QByteArray ok = Last("QueueStateChangeNotificationConfirmation");
    EXPECT_EQ(OcpTestServer::field(ok, "requestResult"), "200");

    struct Case
    {
        const char* body;
        const char* result;
        const char* description;
    } cases[] = {
        {"<oc:serviceNumber>999</oc:serviceNumber><oc:newState>1</oc:newState>", "404", "Not found"},
        {"<oc:serviceNumber>222</oc:serviceNumber><oc:oldState>x</oc:oldState><oc:newState>1</oc:newState>",
         "400", "Invalid 'oldState' value"},
        {"<oc:serviceNumber>222</oc:serviceNumber>", "400", "Unexpected end of message"},
        {"<oc:serviceNumber>222</oc:serviceNumber><oc:newState>y</oc:newState>", "400",
         "Invalid 'newState' value"},
    };
    int id = 71;
    for (const Case& c : cases)
    {
        const int sent = server.documents().size();
        server.sendDocument(
            OcpTestServer::request(Ns, id++, "S1", "QueueStateChangeNotificationIndication", c.body));
        ASSERT_TRUE(WaitForDocuments(sent + 1)) << c.body;
        const QByteArray answer = server.documents().last();
        EXPECT_EQ(OcpTestServer::messageType(answer), "QueueStateChangeNotificationConfirmation") << c.body;
        EXPECT_EQ(OcpTestServer::field(answer, "requestResult"), c.result) << c.body;
        EXPECT_EQ(OcpTestServer::field(answer, "errorDescription"), c.description) << c.body;
    }
}

TEST_F(VudOcpSessionTest, ServerRequestsAreAnswered)
{
    Login();
    struct Case
    {
        QByteArray request;
        const char* type;
        const char* result;
        const char* description;
    } cases[] = {
        {OcpTestServer::request(Ns, 41, "S1", "KeepAliveIndication"), "KeepAliveConfirmation", "200", ""},
        {OcpTestServer::request(Ns, 42, "S1", "FooIndication"), "FooConfirmation", "501", "Not Implemented"},
        {OcpTestServer::request(Ns, 43, "S1", "FooRequest"), "", "501", "Not Implemented"},
        {OcpTestServer::request(Ns, 44, "S9", "KeepAliveIndication"), "", "401", "Invalid sessionId"},
        {QByteArray(
             R"(<?xml version="1.0"?><oc:OCDocument xmlns:oc="urn:ocapi:1.0" xmlns:ns2="x" )"
             R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><oc:header><oc:version>1.0</oc:version>)"
             R"(<oc:invokeId>45</oc:invokeId><oc:sessionId>S1</oc:sessionId></oc:header><oc:body>)"
             R"(<oc:request><oc:message xsi:type="ns2:KeepAliveIndication"/></oc:request></oc:body>)"
             R"(</oc:OCDocument>)"),
         "", "400", "Unrecognized message type"},
    };
    for (const Case& c : cases)
    {
        const int sent = server.documents().size();
        server.sendDocument(c.request);
        ASSERT_TRUE(WaitForDocuments(sent + 1)) << c.type;
        const QByteArray answer = server.documents().last();
        EXPECT_EQ(OcpTestServer::messageType(answer), c.type);
        EXPECT_EQ(OcpTestServer::field(answer, "requestResult"), c.result);
        EXPECT_EQ(OcpTestServer::field(answer, "errorDescription"), c.description);
        EXPECT_EQ(OcpTestServer::field(answer, "invokeId"), OcpTestServer::field(c.request, "invokeId"));
        EXPECT_EQ(OcpTestServer::field(answer, "sessionId"), OcpTestServer::field(c.request, "sessionId"));
    }
    // The highest server id so far was 45: the next own request uses 46.
    const int sent = server.documents().size();
    session->monitorQueue("111", true);
    ASSERT_TRUE(WaitForDocuments(sent + 1));
    EXPECT_EQ(OcpTestServer::field(Last("StartMonitoringRequest"), "invokeId"), "46");
}

TEST_F(VudOcpSessionTest, LargestSignedServerInvokeIdDoesNotOverflow)
{
    Login();
    server.sendDocument(OcpTestServer::request(Ns, 2147483647, "S1", "KeepAliveIndication"));
    ASSERT_TRUE(WaitForCondition([this] { return !Last("KeepAliveConfirmation").isEmpty(); }));
    session->monitorQueue("111", true);
    ASSERT_TRUE(WaitForCondition([this] { return !Last("StartMonitoringRequest").isEmpty(); }));
    EXPECT_EQ(OcpTestServer::field(Last("StartMonitoringRequest"), "invokeId"), "2147483648");
}

TEST_F(VudOcpSessionTest, EndSessionIndicationClosesWithoutAnswer)
{
    Login();
    const int sent = server.documents().size();
    server.sendDocument(OcpTestServer::request(Ns, 80, "S1", "EndSessionIndication"));
    ASSERT_TRUE(WaitForState(OcpSession::STATE_CLOSED));
    RunEventLoop(50);
    EXPECT_EQ(server.documents().size(), sent);
    EXPECT_EQ(session->error(), OcpSession::ERR_NONE);
}

TEST_F(VudOcpSessionTest, ForcedReAuthenticationKeepsTheSession)
{
    Login();
    server.sendDocument(OcpTestServer::request(Ns, 90, "S1", "ForceReAuthenticationIndication"));
    ASSERT_TRUE(WaitForCondition([this] { return !Last("OCReAuthenticationRequest").isEmpty(); }, 5000));
    EXPECT_EQ(OcpTestServer::field(Last("ForceReAuthenticationConfirmation"), "requestResult"), "200");
    EXPECT_EQ(OcpTestServer::field(Last("OCReAuthenticationRequest"), "sessionId"), "S1");
    ASSERT_TRUE(WaitForState(OcpSession::STATE_OPEN));
    const int sent = server.documents().size();
    RunEventLoop(100);
    EXPECT_EQ(server.documents().size(), sent);
}

TEST_F(VudOcpSessionTest, ReAuthenticationWithNewIdRestartsMonitoring)
{
    Login();
    session->monitorQueue("222", true);
    ASSERT_TRUE(WaitForCondition([this] { return session->queueInformation("222").monitoringActive(); }));
    scenario.newSessionId = "S2";
    server.sendDocument(OcpTestServer::request(Ns, 90, "S1", "ForceReAuthenticationIndication"));
    ASSERT_TRUE(WaitForCondition(
        [this] { return OcpTestServer::field(Last("StartMonitoringRequest"), "sessionId") == "S2"; }, 5000));
    const QByteArray start = Last("StartMonitoringRequest");
    EXPECT_TRUE(start.contains("222"));
    EXPECT_FALSE(start.contains("111"));
    ASSERT_TRUE(WaitForState(OcpSession::STATE_OPEN));
}

TEST_F(VudOcpSessionTest, CloseWhenOpenEndsTheSession)
{
    Login();
    ASSERT_EQ(session->close(), 0);
    EXPECT_EQ(session->state(), OcpSession::STATE_CLOSING);
    ASSERT_TRUE(WaitForState(OcpSession::STATE_CLOSED));
    EXPECT_FALSE(Last("EndSessionRequest").isEmpty());
    EXPECT_EQ(session->error(), OcpSession::ERR_NONE);
    EXPECT_EQ(sink.count("Session destroyed '*****'"), 1);
}

TEST_F(VudOcpSessionTest, UnansweredEndSessionStillCloses)
{
    session->setIdleTimeout(200);
    Login();
    scenario.answerEndSession = false;
    ASSERT_EQ(session->close(), 0);
    ASSERT_TRUE(WaitForState(OcpSession::STATE_CLOSED, 2000));
    EXPECT_EQ(session->error(), OcpSession::ERR_NONE);
}

TEST_F(VudOcpSessionTest, SilentServerEndsTheLogin)
{
    session->setIdleTimeout(200);
    server.setScript([](const QByteArray&) { return QList<QByteArray>{}; });
    ASSERT_EQ(session->setUserCredentials("12345", "secret"), 0);
    ASSERT_EQ(session->open(), 0);
    ASSERT_TRUE(WaitForState(OcpSession::STATE_CLOSED, 2000));
    EXPECT_EQ(session->error(), OcpSession::ERR_SESSION_EXPIRED);
    EXPECT_EQ(Types(), QStringList{"ObtainTokenRequest"});
}

TEST_F(VudOcpSessionTest, UnansweredAuthenticationEndsTheLogin)
{
    session->setIdleTimeout(200);
    server.setScript(
        [this](const QByteArray& document)
        {
            return OcpTestServer::messageType(document) == "OCAuthenticationRequest"
                       ? QList<QByteArray>{}
                       : scenario.answer(document);
        });
    ASSERT_EQ(session->setUserCredentials("12345", "secret"), 0);
    ASSERT_EQ(session->open(), 0);
    ASSERT_TRUE(WaitForState(OcpSession::STATE_CLOSED, 2000));
    EXPECT_EQ(session->error(), OcpSession::ERR_SESSION_EXPIRED);
}

TEST_F(VudOcpSessionTest, FirstConnectionRefusedIsNotRetried)
{
    const quint16 port = server.port();
    server.refuse();
    MakeSession("127.0.0.1", port);
    ASSERT_EQ(session->setUserCredentials("12345", "secret"), 0);
    ASSERT_EQ(session->open(), 0);
    ASSERT_TRUE(WaitForState(OcpSession::STATE_CLOSED));
    EXPECT_EQ(session->error(), OcpSession::ERR_SESSION_EXPIRED);
    EXPECT_EQ(sink.count("Could not connect to OCP ..."), 1);
    RunEventLoop(700);
    EXPECT_EQ(sink.count("Reconnect attempt"), 0);
    EXPECT_EQ(listener.states.size(), 2u);
}

TEST_F(VudOcpSessionTest, KeepAliveAndInactivity)
{
    session->setKeepAliveInterval(100);
    Login();
    ASSERT_TRUE(WaitForCondition([this] { return Types().count("KeepAliveRequest") >= 2; }, 2000));

    // A server that goes silent is left after the idle time, and the session reconnects.
    session->setKeepAliveInterval(0);
    session->setIdleTimeout(200);
    server.sendDocument(OcpTestServer::request(Ns, 100, "S1", "KeepAliveIndication"));
    ASSERT_TRUE(WaitForCondition([this] { return sink.count("Session inactivity detected...") == 1; }, 2000));
    ASSERT_TRUE(WaitForCondition([this] { return !Last("OCReAuthenticationRequest").isEmpty(); }, 3000));
    ASSERT_TRUE(WaitForState(OcpSession::STATE_OPEN));
}

TEST_F(VudOcpSessionTest, LostLinkBacksOffFiveTimesThenCloses)
{
    Login();
    const quint16 port = server.port();
    listener.states.clear();
    listener.times.clear();
    listener.clock.restart();
    server.refuse();
    ASSERT_TRUE(WaitForState(OcpSession::STATE_CLOSED, 25000));
    EXPECT_EQ(session->error(), OcpSession::ERR_SESSION_EXPIRED);
    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_EQ(sink.count(QString("Reconnect attempt #%1").arg(attempt)), 1) << attempt;
    EXPECT_EQ(sink.count("Reconnect attempts exausted..."), 1);
    // OPENING at the loss and after each failed attempt but the last, then CLOSED.
    ASSERT_EQ(listener.states.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(listener.states[i], OcpSession::STATE_OPENING);
    EXPECT_EQ(listener.states[5], OcpSession::STATE_CLOSED);
    const qint64 delays[] = {500, 1000, 2000, 4000, 8000};
    for (int i = 0; i < 5; ++i)
        EXPECT_GE(listener.times[i + 1] - listener.times[i], delays[i] - 5) << i;
    Q_UNUSED(port);
}

TEST_F(VudOcpSessionTest, ReconnectionTimeRunningOutDuringABackOffCloses)
{
    session->setReconnectionTimeout(200);
    Login();
    server.refuse();
    ASSERT_TRUE(WaitForState(OcpSession::STATE_CLOSED, 3000));
    EXPECT_EQ(session->error(), OcpSession::ERR_SESSION_EXPIRED);
    EXPECT_EQ(sink.count("Maximum reconnection timeout!!!"), 1);
    EXPECT_EQ(sink.count("Reconnect attempt #"), 0);
    RunEventLoop(600);
    EXPECT_EQ(session->state(), OcpSession::STATE_CLOSED);
    EXPECT_EQ(sink.count("Reconnect attempt #"), 0);
}

TEST_F(VudOcpSessionTest, RequestsOfAnEarlierConnectionAreNotAnsweredOnANewOne)
{
    Login();
    server.setScript(
        [this](const QByteArray& document)
        {
            return OcpTestServer::messageType(document) == "StartMonitoringRequest"
                       ? QList<QByteArray>{}
                       : scenario.answer(document);
        });
    ASSERT_EQ(session->monitorQueue("111", true), 0);
    ASSERT_TRUE(WaitForCondition([this] { return !Last("StartMonitoringRequest").isEmpty(); }));
    const int oldId = OcpTestServer::field(Last("StartMonitoringRequest"), "invokeId").toInt();
    server.dropClient();
    ASSERT_TRUE(WaitForCondition([this] { return !Last("OCReAuthenticationRequest").isEmpty(); }, 3000));
    ASSERT_TRUE(WaitForState(OcpSession::STATE_OPEN));
    server.sendDocument(OcpTestServer::response(
        Ns, oldId, "S1", 200, "StartMonitoringResponse",
        "<oc:result><oc:serviceNumber>111</oc:serviceNumber><oc:resultCode>0</oc:resultCode></oc:result>"));
    ASSERT_TRUE(WaitForCondition([this] { return sink.count("Expected body with 'request' element") == 1; }));
    EXPECT_FALSE(session->queueInformation("111").monitoringActive());
}

TEST_F(VudOcpSessionTest, ServiceUnavailableWithSessionRetriesOnceAfterTheLongestDelay)
{
    Login();
    scenario.authCode = 503;
    server.sendDocument(OcpTestServer::request(Ns, 90, "S1", "ForceReAuthenticationIndication"));
    ASSERT_TRUE(WaitForCondition([this] { return !Last("OCReAuthenticationRequest").isEmpty(); }, 5000));
    QElapsedTimer clock;
    clock.start();
    const int connections = server.connections();
    ASSERT_TRUE(WaitForCondition([&] { return server.connections() > connections; }, 12000));
    EXPECT_GE(clock.elapsed(), 7900);
    EXPECT_EQ(sink.count("Reconnect attempt #5"), 1);
}

TEST_F(VudOcpSessionTest, NoSecretReachesTheLog)
{
    scenario.authResult = 2;
    ASSERT_EQ(session->setUserCredentials("12345", "old-secret"), 0);
    ASSERT_EQ(session->open(), 0);
    ASSERT_TRUE(WaitForState(OcpSession::STATE_WAITING_PASSWORD_CHANGE));
    server.setScript(
        [this](const QByteArray& document)
        {
            if (OcpTestServer::messageType(document) == "ChangePasswordRequest")
                return QList<QByteArray>{
                    OcpTestServer::response(Ns, OcpTestServer::field(document, "invokeId").toInt(), "S1", 200,
                                            "ChangePasswordResponse", "<oc:result>0</oc:result>")};
            return scenario.answer(document);
        });
    ASSERT_EQ(session->changePassword("new-secret"), 0);
    ASSERT_TRUE(WaitForState(OcpSession::STATE_OPEN));
    session->close();
    ASSERT_TRUE(WaitForState(OcpSession::STATE_CLOSED));
    const QString log = sink.all();
    EXPECT_TRUE(log.contains("Processing TLV packet"));
    for (const QString& secret :
         {QString("old-secret"), QString("new-secret"), QString("n+/="), QString(">S1<"), QString("'S1'"),
          passwordDigest("12345", "new-secret", DefaultPasswordRealm),
          authenticationDigest(passwordDigest("12345", "old-secret", DefaultPasswordRealm),
                               "n+/=", DefaultTokenRealm)})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}
} // namespace

OCP_TEST_MAIN()
