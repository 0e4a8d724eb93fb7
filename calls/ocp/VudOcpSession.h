#pragma once

#include "AbstractOcpSession.h"
#include "OcpHandlers.h"
#include "TlvSocket.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QSslCertificate>
#include <QTimer>

class QXmlStreamReader;

namespace ocp
{

struct OcpTransaction
{
    quint32 invokeId = 0;
    QSharedPointer<OcpResponseHandler> handler;
    // The queues a monitoring request named.
    QSet<QString> numbers;
};

// The call-centre session over a TLV link to the server: login with nonce and digests, request
// and answer matched by invoke id, the server's requests answered, keep-alive and inactivity
// supervision and reconnection with back-off. Everything runs on the thread that owns it.
class VudOcpSession : public QObject, public AbstractOcpSession
{
    Q_OBJECT
public:
    VudOcpSession(const QString& clientHostId, const QString& host, quint16 port, bool secure);
    ~VudOcpSession() override;

    void setKeepAliveInterval(int ms);
    void setIdleTimeout(int ms);
    void setReconnectionTimeout(int ms);
    void setCompressionOptions(int options) { m_compressionOptions = options; }
    // The API's vocabulary: namespace URI and the realm words of the two digests.
    void setApiNamespaceUri(const QString& uri) { m_namespaceUri = uri; }
    void setRealms(const QString& passwordRealm, const QString& tokenRealm);
    // TLS checks beyond the system store and the host name: extra trusted CAs and the name the
    // certificate must carry (for a host given by address).
    void setTlsVerification(const QString& peerName, const QList<QSslCertificate>& extraCaCertificates);

    QString clientHostId() const { return m_clientHostId; }
    bool isTls() const { return m_secure; }
    int keepAliveInterval() const { return m_keepAliveTimer.interval(); }
    int idleTimeout() const { return m_inactivityTimer.interval(); }
    int maxReconnectionTime() const { return m_maxReconnectionTimer.interval(); }
    int compressionOptions() const { return m_compressionOptions; }

    int setUserCredentials(const QString& userDn, const QString& password) override;
    int open() override;
    int close() override;
    int changePassword(const QString& newPassword) override;
    int monitorQueues(const QSet<QString>& numbers, bool enable) override;

    // 0 sent, 1 not sendable (too long), 2 the session is closed.
    int sendRequest(const OcpRequestBuilder& builder, const QSharedPointer<OcpResponseHandler>& handler,
                    const QSet<QString>& numbers = {});
    int sendRequest(const OcpRequestBuilder& builder);
    void sendErrorResult(const OcApiHeader& header, const QString& messageType, int result,
                         const QString& description);
    int startSocketAuthentication();

protected:
    void stateEntered(OcpSession::State state) override;

private slots:
    void socketStateChanged(TlvSocket::State state);
    void readTlv();
    void sendKeepAlive();
    void inactivityTimeout();
    void reconnectionTimeout();
    void reconnectSession();
    void answerTimeout();

private:
    friend class AuthenticationResponseHandler;
    friend class ChangePasswordResponseHandler;
    friend class GetQueuesResponseHandler;
    friend class QueuesMonitoringResponseHandler;
    friend class GetCallsResponseHandler;
    friend class EndSessionResponseHandler;
    friend class QueuesChangeIndicationHandler;
    friend class QueuesStateChangeIndicationHandler;

    bool parseOcDocument(QXmlStreamReader& reader);
    void parseResponseBody(const OcpTransaction& transaction, QXmlStreamReader& reader);
    void parseOcpIndicationBody(const OcApiHeader& header, QXmlStreamReader& reader);
    // Sends a request whose answer must come within the idle time.
    int sendAwaitedRequest(const OcpRequestBuilder& builder,
                           const QSharedPointer<OcpResponseHandler>& handler);
    // Asks the socket to disconnect; when there is nothing to disconnect, the session is closed.
    void disconnectOrClose();
    // Applies a calls report to a queue; `refresh`: ask for the full list when out of step.
    void applyCallsReport(const QString& number, const CallsSnapshotPtr& snapshot, bool refresh);
    void sendMonitoredQueues();

    QString m_clientHostId;
    UserProfileBuilder m_profileBuilder;
    bool m_secure;
    QTimer m_keepAliveTimer;
    QTimer m_inactivityTimer;
    QTimer m_maxReconnectionTimer;
    QTimer m_answerTimer;
    int m_reconnectAttempts = 0;
    TlvSocket m_socket;
    QTimer m_reconnectTimer;
    int m_compressionOptions = 0;
    QString m_sessionId;
    QString m_authenticationDigest;
    QString m_pendingPassword;
    quint32 m_invokeCounter = 0;
    quint32 m_awaitedInvokeId = 0;
    QString m_namespaceUri;
    QString m_passwordRealm;
    QString m_tokenRealm;
    QList<QSharedPointer<OcpIndicationHandler>> m_indicationHandlers;
    QHash<quint32, OcpTransaction> m_transactions;
    // The queues of the monitoring request whose answer is being handled.
    QSet<QString> m_answeredNumbers;

    QSharedPointer<OcpResponseHandler> m_authenticationHandler;
    QSharedPointer<OcpResponseHandler> m_changePasswordHandler;
    QSharedPointer<OcpResponseHandler> m_getQueuesHandler;
    QSharedPointer<OcpResponseHandler> m_monitoringHandler;
    QSharedPointer<OcpResponseHandler> m_getCallsHandler;
    QSharedPointer<OcpResponseHandler> m_endSessionHandler;
};

} // namespace ocp
