#include "OcpSession.h"
#include "MockOcpSession.h"
#include "OcpTestMain.h"
#include "OcpTestServer.h"
#include "VudOcpSession.h"

#include <QFile>
#include <QTemporaryDir>

using namespace ocp;

namespace
{
QMap<QString, QString> Raw(const QString& encryption = QString())
{
    return {{"/ocp/@host", "127.0.0.1"}, {"/ocp/@port", "7001"}, {"/ocp/@encryption", encryption}};
}

VudOcpSession* Engine(const OcpSession& session)
{
    return dynamic_cast<VudOcpSession*>(session.backend());
}

// The demo word in any letter case gives the demo session, whatever the map holds.
TEST(OcpSessionTest, DemoTypeGivesTheDemoSession)
{
    CapturingSink sink;
    OcpSession session("KIOSK", Raw("TLS"));
    ASSERT_TRUE(session.isValid());
    EXPECT_NE(dynamic_cast<MockOcpSession*>(session.backend()), nullptr);
    EXPECT_EQ(session.state(), OcpSession::STATE_CLOSED);
    EXPECT_EQ(sink.count("OcpSession  | create | "), 1);
}

TEST(OcpSessionTest, RawConfigurationChoosesTlsExactly)
{
    OcpSession tls(":RAW:", Raw("TLS"));
    ASSERT_TRUE(tls.isValid());
    EXPECT_TRUE(Engine(tls)->isTls());
    OcpSession plain(":raw:", Raw("tls"));
    ASSERT_TRUE(plain.isValid());
    EXPECT_FALSE(Engine(plain)->isTls());
    EXPECT_EQ(Engine(plain)->clientHostId(), "GUID");
    EXPECT_EQ(plain.state(), OcpSession::STATE_CLOSED);
    EXPECT_EQ(plain.currentUserProfile().isNull(), true);
}

TEST(OcpSessionTest, TimersTakeOnlyNonNegativeNumbers)
{
    struct Case
    {
        const char* value;
        int interval;
    } cases[] = {{"-1", 20000}, {"abc", 20000}, {"0", 0}, {"150", 150}};
    for (const Case& c : cases)
    {
        auto map = Raw();
        map["/ocp/SessionConfig/KeepAliveInterval"] = c.value;
        map["/ocp/SessionConfig/MaxIdleTime"] = c.value;
        map["/ocp/SessionConfig/MaxReconnectionTime"] = c.value;
        map["hostId"] = "my-host";
        map["/ocp/MessagesCompression"] = "5";
        OcpSession session(":raw:", map);
        ASSERT_TRUE(session.isValid());
        EXPECT_EQ(Engine(session)->keepAliveInterval(), c.interval) << c.value;
        EXPECT_EQ(Engine(session)->idleTimeout(), c.interval == 20000 ? 10000 : c.interval) << c.value;
        EXPECT_EQ(Engine(session)->maxReconnectionTime(), c.interval == 20000 ? 30000 : c.interval)
            << c.value;
        EXPECT_EQ(Engine(session)->compressionOptions(), 5);
        EXPECT_EQ(Engine(session)->clientHostId(), "my-host");
    }
}

TEST(OcpSessionTest, MissingConfigurationFileGivesAnInvalidSession)
{
    CapturingSink sink;
    OcpSession session("ocp-config", {{"configFile", "/nonexistent/ocp-config.cfg"}});
    EXPECT_FALSE(session.isValid());
    EXPECT_EQ(sink.count("OcpSession  | create | Configuration file not found '/nonexistent/ocp-config.cfg'"),
              1);
}

TEST(OcpSessionTest, ConfigurationFileIsLoaded)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("ocp-config.cfg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        R"(<ocp host="127.0.0.1" port="7002"><SessionConfig><MaxIdleTime>250</MaxIdleTime></SessionConfig></ocp>)");
    file.close();
    OcpSession session("ocp-config", {{"configFile", path}});
    ASSERT_TRUE(session.isValid());
    EXPECT_EQ(Engine(session)->idleTimeout(), 250);
}

TEST(OcpSessionTest, NamedCaFileMustBeReadable)
{
    auto map = Raw("TLS");
    map["tlsCaFile"] = "/nonexistent/ca.crt";
    CapturingSink sink;
    OcpSession session(":raw:", map);
    EXPECT_FALSE(session.isValid());
    EXPECT_EQ(sink.count("TLS CA file cannot be read"), 1);
}

TEST(OcpSessionTest, PlainSessionLogsInThroughTheFacade)
{
    OcpTestServer server;
    ASSERT_TRUE(server.start());
    const QString ns = "urn:ocapi:1.0";
    server.setScript(
        [ns](const QByteArray& document)
        {
            const int id = OcpTestServer::field(document, "invokeId").toInt();
            const QString type = OcpTestServer::messageType(document);
            if (type == "ObtainTokenRequest")
                return QList<QByteArray>{
                    OcpTestServer::response(ns, id, "", 401, "", "",
                                            "<oc:encryptionMethod>0</oc:encryptionMethod>"
                                            "<oc:encryptionMethodInfo/>")};
            if (type == "OCAuthenticationRequest")
                return QList<QByteArray>{OcpTestServer::response(
                    ns, id, "", 200, "OCAuthenticationResponse",
                    "<oc:AuthenticationResult>0</oc:AuthenticationResult><oc:agentLoggedInStatus/>"
                    "<oc:newSessionId>S7</oc:newSessionId>")};
            if (type == "GetServiceNumbersRequest")
                return QList<QByteArray>{OcpTestServer::response(
                    ns, id, "S7", 200, "GetServiceNumbersResponse", "<oc:serviceNumbers/>")};
            return QList<QByteArray>{};
        });
    auto map = Raw("tls");
    map["/ocp/@port"] = QString::number(server.port());
    OcpSession session(":raw:", map);
    ASSERT_TRUE(session.isValid());
    ASSERT_EQ(session.setUserCredentials("12345", "pw"), 0);
    ASSERT_EQ(session.open(), 0);
    ASSERT_TRUE(WaitForCondition([&] { return session.state() == OcpSession::STATE_OPEN; }));
    // A challenge without nonce gives an empty digest, and the authentication request is still sent.
    EXPECT_EQ(OcpTestServer::messageType(server.documents().value(1)), "OCAuthenticationRequest");
    EXPECT_TRUE(server.documents().value(1).contains("<oc:password></oc:password>"));
}
} // namespace

OCP_TEST_MAIN()
