#include "OcpDefaults.h"
#include "OcpTestMain.h"
#include "OcpTestServer.h"
#include "TestCertificateAuthority.h"
#include "VudOcpSession.h"

#include <QSslCertificate>
#include <QTemporaryDir>

#include <memory>

using namespace ocp;

namespace
{
const QString Ns = DefaultApiNamespaceUri;

// Token challenge, then authentication with a new session and three queues.
QList<QByteArray> Answer(const QByteArray& document)
{
    const QString type = OcpTestServer::messageType(document);
    const int id = OcpTestServer::field(document, "invokeId").toInt();
    const QString sid = OcpTestServer::field(document, "sessionId");
    if (type == "ObtainTokenRequest")
        return {
            OcpTestServer::response(Ns, id, sid, 401, "ObtainTokenResponse", "",
                                    "<oc:encryptionMethod>0</oc:encryptionMethod><oc:encryptionMethodInfo>"
                                    "<oc:nonce>abc</oc:nonce></oc:encryptionMethodInfo>")};
    if (type == "OCAuthenticationRequest")
        return {OcpTestServer::response(
            Ns, id, sid, 200, "OCAuthenticationResponse",
            "<oc:AuthenticationResult>0</oc:AuthenticationResult><oc:agentLoggedInStatus/>"
            "<oc:newSessionId>S1</oc:newSessionId>")};
    if (type == "GetServiceNumbersRequest")
        return {OcpTestServer::response(Ns, id, sid, 200, "GetServiceNumbersResponse",
                                        "<oc:serviceNumbers><oc:ServiceNumber>111</oc:ServiceNumber>"
                                        "</oc:serviceNumbers>")};
    return {};
}

class OcpTlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        dir = folder.path().toStdString() + "/ca";
        auto created = TestCertificateAuthority::Create(dir);
        ASSERT_TRUE(created);
        ca = *created;
        caCertificates = QSslCertificate::fromPath(QString::fromStdString(ca.caCertPath));
        ASSERT_FALSE(caCertificates.isEmpty());
    }

    void StartServer(const std::string& certPath, const std::string& keyPath)
    {
        ASSERT_TRUE(server.start(QString::fromStdString(certPath), QString::fromStdString(keyPath)));
        server.setScript(Answer);
    }

    // Logs in to 127.0.0.1 over TLS; the final state.
    OcpSession::State Login(const QString& peerName, const QList<QSslCertificate>& extra)
    {
        session.reset(new VudOcpSession("GUID", "127.0.0.1", server.port(), true));
        session->setTlsVerification(peerName, extra);
        session->setUserCredentials("12345", "secret");
        session->open();
        WaitForCondition(
            [this] {
                return session->state() == OcpSession::STATE_OPEN ||
                       session->state() == OcpSession::STATE_CLOSED;
            },
            5000);
        return session->state();
    }

    QTemporaryDir folder;
    std::string dir;
    TestCertificateAuthority ca;
    QList<QSslCertificate> caCertificates;
    OcpTestServer server;
    std::unique_ptr<VudOcpSession> session;
};

TEST_F(OcpTlsTest, TrustedCertificateLogsIn)
{
    StartServer(ca.serverChainPath, ca.serverKeyPath);
    EXPECT_EQ(Login("", caCertificates), OcpSession::STATE_OPEN);
    EXPECT_EQ(OcpTestServer::messageType(server.documents().value(0)), "ObtainTokenRequest");
}

TEST_F(OcpTlsTest, UntrustedCertificateFailsWithoutPlainText)
{
    StartServer(ca.serverChainPath, ca.serverKeyPath);
    EXPECT_EQ(Login("", {}), OcpSession::STATE_CLOSED);
    EXPECT_EQ(session->error(), OcpSession::ERR_SESSION_EXPIRED);
    EXPECT_TRUE(server.records().isEmpty());
}

TEST_F(OcpTlsTest, CertificateOfAnotherNameFails)
{
    std::string cert, key;
    ASSERT_TRUE(ca.MakeServerCertificate(dir, "other", "DNS:other.test", &cert, &key));
    StartServer(cert, key);
    EXPECT_EQ(Login("", caCertificates), OcpSession::STATE_CLOSED);
    EXPECT_EQ(session->error(), OcpSession::ERR_SESSION_EXPIRED);
    EXPECT_TRUE(server.records().isEmpty());
}

TEST_F(OcpTlsTest, PeerNameVerifiesAServerReachedByAddress)
{
    std::string cert, key;
    ASSERT_TRUE(ca.MakeServerCertificate(dir, "named", "DNS:ocp.test", &cert, &key));
    StartServer(cert, key);
    EXPECT_EQ(Login("ocp.test", caCertificates), OcpSession::STATE_OPEN);
    EXPECT_EQ(Login("", caCertificates), OcpSession::STATE_CLOSED);
    EXPECT_EQ(session->error(), OcpSession::ERR_SESSION_EXPIRED);
}
} // namespace

OCP_TEST_MAIN()
