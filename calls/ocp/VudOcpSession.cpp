#include "VudOcpSession.h"

#include "OcpDefaults.h"
#include "OcpLogger.h"
#include "XMLStreamBounds.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace ocp
{
namespace
{
const Logger& logger = sessionLogger();

const int MaxClientHostIdLength = 32;
const int DefaultKeepAliveInterval = 20000;
const int DefaultIdleTimeout = 10000;
const int DefaultReconnectionTimeout = 30000;
const int FirstReconnectDelay = 500;
const int MaxReconnectAttempts = 5;

const char* socketStateName(TlvSocket::State state)
{
    static const char* const names[] = {"DISCONNECTED", "-", "CONNECTING", "CONNECTED", "-", "CLOSING"};
    return int(state) >= 0 && int(state) <= 5 ? names[state] : "-";
}

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}
} // namespace

VudOcpSession::VudOcpSession(const QString& clientHostId, const QString& host, quint16 port, bool secure)
    : m_clientHostId(clientHostId.left(MaxClientHostIdLength)), m_profileBuilder(host, port, secure),
      m_secure(secure), m_keepAliveTimer(this), m_inactivityTimer(this), m_answerTimer(this), m_socket(this),
      m_reconnectTimer(this), m_namespaceUri(DefaultApiNamespaceUri), m_passwordRealm(DefaultPasswordRealm),
      m_tokenRealm(DefaultTokenRealm)
{
    if (clientHostId.size() > MaxClientHostIdLength)
        logger.warning("Given GUID exceeds maximum allowed length!! Value truncated...");
    m_socket.setTls(secure);
    m_keepAliveTimer.setInterval(DefaultKeepAliveInterval);
    m_inactivityTimer.setInterval(DefaultIdleTimeout);
    m_maxReconnectionTimer.setInterval(DefaultReconnectionTimeout);
    for (QTimer* timer :
         {&m_keepAliveTimer, &m_inactivityTimer, &m_maxReconnectionTimer, &m_reconnectTimer, &m_answerTimer})
        timer->setSingleShot(true);
    // The back-off delays are lower bounds: a coarse timer could fire a little early.
    m_reconnectTimer.setTimerType(Qt::PreciseTimer);

    m_authenticationHandler = QSharedPointer<AuthenticationResponseHandler>::create(this);
    m_changePasswordHandler = QSharedPointer<ChangePasswordResponseHandler>::create(this);
    m_getQueuesHandler = QSharedPointer<GetQueuesResponseHandler>::create(this);
    m_monitoringHandler = QSharedPointer<QueuesMonitoringResponseHandler>::create(this);
    m_getCallsHandler = QSharedPointer<GetCallsResponseHandler>::create(this);
    m_endSessionHandler = QSharedPointer<EndSessionResponseHandler>::create(this);
    m_indicationHandlers.append(QSharedPointer<QueuesChangeIndicationHandler>::create(this));
    m_indicationHandlers.append(QSharedPointer<QueuesStateChangeIndicationHandler>::create(this));

    connect(&m_socket, &TlvSocket::readyRead, this, &VudOcpSession::readTlv);
    connect(&m_socket, &TlvSocket::stateChanged, this, &VudOcpSession::socketStateChanged);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &VudOcpSession::sendKeepAlive);
    connect(&m_inactivityTimer, &QTimer::timeout, this, &VudOcpSession::inactivityTimeout);
    connect(&m_maxReconnectionTimer, &QTimer::timeout, this, &VudOcpSession::reconnectionTimeout);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &VudOcpSession::reconnectSession);
    connect(&m_answerTimer, &QTimer::timeout, this, &VudOcpSession::answerTimeout);
}

VudOcpSession::~VudOcpSession()
{
    m_reconnectAttempts = 0;
    m_reconnectTimer.stop();
    m_socket.disconnect(this);
    m_socket.disconnectFromHost();
}

void VudOcpSession::setKeepAliveInterval(int ms)
{
    m_keepAliveTimer.stop();
    m_keepAliveTimer.setInterval(ms);
}

void VudOcpSession::setIdleTimeout(int ms)
{
    m_inactivityTimer.stop();
    m_inactivityTimer.setInterval(ms);
}

void VudOcpSession::setReconnectionTimeout(int ms)
{
    m_maxReconnectionTimer.setInterval(ms);
}

void VudOcpSession::setRealms(const QString& passwordRealm, const QString& tokenRealm)
{
    m_passwordRealm = passwordRealm;
    m_tokenRealm = tokenRealm;
}

void VudOcpSession::setTlsVerification(const QString& peerName,
                                       const QList<QSslCertificate>& extraCaCertificates)
{
    m_socket.setTls(m_secure, peerName, extraCaCertificates);
}

int VudOcpSession::setUserCredentials(const QString& userDn, const QString& password)
{
    m_profileBuilder.setCredentials(userDn, password);
    return setUserProfile(m_profileBuilder.build());
}

int VudOcpSession::open()
{
    if (state() == OcpSession::STATE_OPENING)
    {
        if (m_reconnectAttempts < 2)
            return 0;
        logger.debug("Reconnect attempt #%d", m_reconnectAttempts - 1);
    }
    else if (state() == OcpSession::STATE_CLOSED)
    {
        m_sessionId.clear();
        m_authenticationDigest.clear();
        m_reconnectAttempts = 0;
        m_invokeCounter = 0;
        raiseSessionError(OcpSession::ERR_NONE, QString(), OcpSession::STATE_OPENING, true);
        if (state() != OcpSession::STATE_OPENING)
            return 0;
    }
    else
    {
        return 2;
    }
    if (m_socket.getState() != TlvSocket::DISCONNECTED)
    {
        socketStateChanged(m_socket.getState());
    }
    else
    {
        const UserProfile profile = currentUserProfile();
        m_socket.connectToHost(profile.getHost(), profile.getPort());
    }
    return 0;
}

void VudOcpSession::socketStateChanged(TlvSocket::State socketState)
{
    logger.debug("TlvSocket changed state to '%s' (session state is '%s')", socketStateName(socketState),
                 utf8(stateString()).constData());
    if (socketState == TlvSocket::DISCONNECTED)
    {
        m_keepAliveTimer.stop();
        m_inactivityTimer.stop();
        if (state() == OcpSession::STATE_CLOSING)
        {
            raiseSessionError(OcpSession::ERR_NONE, QString(), OcpSession::STATE_CLOSED, true);
        }
        else if (state() == OcpSession::STATE_CLOSED)
        {
        }
        else if (m_reconnectAttempts == 0)
        {
            logger.debug("Could not connect to OCP ...");
            raiseSessionError(OcpSession::ERR_SESSION_EXPIRED, m_socket.getErrorString(),
                              OcpSession::STATE_CLOSED, true);
        }
        else if (m_reconnectAttempts > MaxReconnectAttempts)
        {
            m_reconnectAttempts = 0;
            m_maxReconnectionTimer.stop();
            logger.warning("Reconnect attempts exausted...");
            raiseSessionError(OcpSession::ERR_SESSION_EXPIRED, m_socket.getErrorString(),
                              OcpSession::STATE_CLOSED, true);
        }
        else
        {
            logger.debug("Connection to OCP was lost ...");
            m_answerTimer.stop();
            if (m_reconnectAttempts == 1)
            {
                m_maxReconnectionTimer.start();
                m_reconnectTimer.start(FirstReconnectDelay);
            }
            else
            {
                m_reconnectTimer.start(FirstReconnectDelay << (m_reconnectAttempts - 1));
            }
            raiseSessionError(OcpSession::ERR_SESSION_EXPIRED, m_socket.getErrorString(),
                              OcpSession::STATE_OPENING, true);
        }
    }
    else if (socketState == TlvSocket::CONNECTED)
    {
        if (state() == OcpSession::STATE_OPENING)
        {
            m_maxReconnectionTimer.stop();
            // Nothing asked on an earlier connection is answered on this one.
            m_transactions.clear();
            startSocketAuthentication();
        }
        else
        {
            logger.error("BUG!!!! --- socket connected without OcpSession::STATE_OPENING ---");
        }
    }
}

void VudOcpSession::reconnectSession()
{
    ++m_reconnectAttempts;
    open();
}

void VudOcpSession::reconnectionTimeout()
{
    if (state() != OcpSession::STATE_OPENING)
        return;
    logger.warning("Maximum reconnection timeout!!!");
    m_reconnectAttempts = 0;
    if (m_reconnectTimer.isActive())
    {
        // Only a back-off delay is pending: no attempt under way will end the session.
        m_reconnectTimer.stop();
        raiseSessionError(OcpSession::ERR_SESSION_EXPIRED, m_socket.getErrorString(),
                          OcpSession::STATE_CLOSED, true);
    }
}

int VudOcpSession::close()
{
    logger.debug("Closing OcpSession [old state: %s]", utf8(stateString()).constData());
    const OcpSession::State oldState = state();
    if (oldState == OcpSession::STATE_CLOSED || oldState == OcpSession::STATE_CLOSING)
        return 0;
    m_reconnectTimer.stop();
    m_keepAliveTimer.stop();
    m_inactivityTimer.stop();
    setState(OcpSession::STATE_CLOSING, true);
    if (state() != OcpSession::STATE_CLOSING)
        return 0;
    if (oldState == OcpSession::STATE_OPEN)
        return sendAwaitedRequest(EndSessionRequestBuilder(), m_endSessionHandler);
    m_reconnectAttempts = 0;
    disconnectOrClose();
    return 0;
}

void VudOcpSession::disconnectOrClose()
{
    if (!m_socket.disconnectFromHost() && state() != OcpSession::STATE_CLOSED)
        setState(OcpSession::STATE_CLOSED, true);
}

int VudOcpSession::changePassword(const QString& newPassword)
{
    if (state() != OcpSession::STATE_WAITING_PASSWORD_CHANGE && state() != OcpSession::STATE_OPEN)
        return 2;
    const UserProfile profile = currentUserProfile();
    if (newPassword.isEmpty() || newPassword == profile.getPassword())
        return 1;
    m_pendingPassword = newPassword;
    return sendRequest(
        ChangePasswordRequestBuilder(profile.getUserDn(), m_authenticationDigest,
                                     passwordDigest(profile.getUserDn(), newPassword, m_passwordRealm)),
        m_changePasswordHandler);
}

int VudOcpSession::monitorQueues(const QSet<QString>& numbers, bool enable)
{
    QSet<QString> wanted;
    for (const QString& number : numbers)
    {
        const CallsQueue queue = queueInformation(number);
        if (!queue.isNull() && queue.monitoringActive() != enable)
            wanted.insert(number);
    }
    if (wanted.isEmpty())
        return 0;
    return sendRequest(QueuesMonitoringRequestBuilder(wanted, enable), m_monitoringHandler, wanted);
}

void VudOcpSession::sendMonitoredQueues()
{
    QSet<CallsQueue> queues;
    availableQueues(queues);
    QSet<QString> monitored;
    for (const CallsQueue& queue : queues)
    {
        if (queue.monitoringActive())
            monitored.insert(queue.number());
    }
    if (!monitored.isEmpty())
        sendRequest(QueuesMonitoringRequestBuilder(monitored, true), m_monitoringHandler, monitored);
}

int VudOcpSession::sendRequest(const OcpRequestBuilder& builder)
{
    return sendRequest(builder, QSharedPointer<OcpResponseHandler>());
}

int VudOcpSession::sendRequest(const OcpRequestBuilder& builder,
                               const QSharedPointer<OcpResponseHandler>& handler,
                               const QSet<QString>& numbers)
{
    if (state() == OcpSession::STATE_CLOSED)
        return 2;
    const quint32 invokeId = ++m_invokeCounter;
    const QByteArray document =
        writeRequestDocument(builder, invokeId, m_sessionId, m_compressionOptions, m_namespaceUri);
    if (!m_socket.send(2, document))
        return 1;
    m_transactions.insert(invokeId, OcpTransaction{invokeId, handler, numbers});
    switch (state())
    {
    case OcpSession::STATE_AUTHENTICATING:
    case OcpSession::STATE_WAITING_PASSWORD_CHANGE:
    case OcpSession::STATE_AUTHENTICATED:
    case OcpSession::STATE_OPEN:
        if (m_keepAliveTimer.interval() > 0)
            m_keepAliveTimer.start();
        break;
    default:
        m_keepAliveTimer.stop();
        break;
    }
    return 0;
}

int VudOcpSession::sendAwaitedRequest(const OcpRequestBuilder& builder,
                                      const QSharedPointer<OcpResponseHandler>& handler)
{
    const int result = sendRequest(builder, handler);
    if (result == 0)
    {
        m_awaitedInvokeId = m_invokeCounter;
        const int idle = m_inactivityTimer.interval();
        m_answerTimer.start(idle > 0 ? idle : DefaultIdleTimeout);
    }
    return result;
}

void VudOcpSession::answerTimeout()
{
    logger.warning("No answer from the server in %d ms (session state is '%s')", m_answerTimer.interval(),
                   utf8(stateString()).constData());
    if (state() == OcpSession::STATE_CLOSING)
    {
        disconnectOrClose();
        return;
    }
    if (state() == OcpSession::STATE_CLOSED)
        return;
    m_reconnectAttempts = 0;
    m_reconnectTimer.stop();
    m_maxReconnectionTimer.stop();
    raiseSessionError(OcpSession::ERR_SESSION_EXPIRED, "No answer from the server", OcpSession::STATE_CLOSED,
                      true);
    m_socket.disconnectFromHost();
}

void VudOcpSession::stateEntered(OcpSession::State newState)
{
    if (newState == OcpSession::STATE_CLOSED)
    {
        m_transactions.clear();
        m_answerTimer.stop();
        m_maxReconnectionTimer.stop();
        m_reconnectTimer.stop();
    }
}

void VudOcpSession::sendErrorResult(const OcApiHeader& header, const QString& messageType, int result,
                                    const QString& description)
{
    m_socket.send(2, writeAnswerDocument(header, messageType, result, description, m_compressionOptions,
                                         m_namespaceUri));
    if (state() == OcpSession::STATE_OPEN && m_keepAliveTimer.interval() > 0)
        m_keepAliveTimer.start();
    else
        m_keepAliveTimer.stop();
}

int VudOcpSession::startSocketAuthentication()
{
    if (state() != OcpSession::STATE_OPENING || m_socket.getState() != TlvSocket::CONNECTED)
        return 2;
    logger.info("Starting socket authentication...");
    return sendAwaitedRequest(TokenRequestBuilder(), QSharedPointer<OcpResponseHandler>());
}

void VudOcpSession::sendKeepAlive()
{
    switch (state())
    {
    case OcpSession::STATE_WAITING_PASSWORD_CHANGE:
    case OcpSession::STATE_AUTHENTICATED:
    case OcpSession::STATE_OPEN:
        sendRequest(KeepAliveRequestBuilder());
        break;
    default:
        logger.error("BUG!!!! --- trying to send keep-alive in bad state ---");
        break;
    }
}

void VudOcpSession::inactivityTimeout()
{
    logger.warning("Session inactivity detected...");
    m_socket.disconnectFromHost();
}

void VudOcpSession::readTlv()
{
    while (true)
    {
        std::unique_ptr<GenericTlv<unsigned short, unsigned short>> record(m_socket.readTlv());
        if (!record)
            return;
        if (!m_sessionId.isEmpty() && m_inactivityTimer.interval() > 0)
            m_inactivityTimer.start();
        if (record->type() != 2)
        {
            logger.debug("Dropping TLV packet of unknown type 0x%x", unsigned(record->type()));
            continue;
        }
        const QByteArray text(reinterpret_cast<const char*>(record->value()), record->length());
        logger.debug("Processing TLV packet:\n%s\n--end msg--",
                     utf8(maskSecrets(QString::fromUtf8(text))).constData());
        m_reconnectAttempts = 1;
        QXmlStreamReader reader;
        XMLStreamBounds::Admit(reader, text);
        if (!reader.readNextStartElement())
        {
            logger.warning("Dropped TLV packet due to bad content: %s",
                           utf8(reader.errorString()).constData());
            continue;
        }
        if (reader.name().compare(QLatin1String("OCDocument"), Qt::CaseInsensitive) != 0 ||
            reader.namespaceUri() != m_namespaceUri)
        {
            logger.warning("Received packet with bad XML root [name='%s'; namespaceUri='%s']",
                           utf8(reader.name().toString()).constData(),
                           utf8(reader.namespaceUri().toString()).constData());
            continue;
        }
        parseOcDocument(reader);
        if (reader.hasError())
            logger.warning("Failure parsing OcDocument: %s", utf8(reader.errorString()).constData());
    }
}

bool VudOcpSession::parseOcDocument(QXmlStreamReader& reader)
{
    if (!expectStartElement(reader, "header", m_namespaceUri))
        return false;
    const OcApiHeaderPtr header = OcApiHeader::parse(reader, m_namespaceUri);
    if (!header || !reader.readNextStartElement() || !isElement(reader, "body", m_namespaceUri))
        return false;
    if (!reader.readNextStartElement())
    {
        reader.raiseError("Expected body with 'request' or 'response' element");
        return false;
    }
    const auto transaction = m_transactions.find(header->invokeId);
    if (transaction != m_transactions.end() && isElement(reader, "response", m_namespaceUri))
    {
        logger.debug("OCDocument matched UAC transaction. Assuming RX response...");
        if (header->sessionId != m_sessionId)
        {
            reader.raiseError("Invalid 'sessionId' value");
            return false;
        }
        const OcpTransaction taken = *transaction;
        m_transactions.erase(transaction);
        if (taken.invokeId == m_awaitedInvokeId && state() != OcpSession::STATE_CLOSING)
            m_answerTimer.stop();
        parseResponseBody(taken, reader);
        return true;
    }
    logger.debug("OCDocument did not match any transaction. Assuming RX request...");
    if (header->sessionId != m_sessionId)
    {
        reader.raiseError("Invalid 'sessionId' value");
        sendErrorResult(*header, QString(), 401, "Invalid sessionId");
        return false;
    }
    if (!isElement(reader, "request", m_namespaceUri))
    {
        reader.raiseError("Expected body with 'request' element");
        return false;
    }
    m_invokeCounter = std::max(m_invokeCounter, header->invokeId);
    parseOcpIndicationBody(*header, reader);
    return true;
}

void VudOcpSession::parseResponseBody(const OcpTransaction& transaction, QXmlStreamReader& reader)
{
    OcpStatus status;
    if (!parseStatus(reader, m_namespaceUri, &status))
        return;
    if (status.challenge)
    {
        const UserProfile profile = currentUserProfile();
        // A challenge without nonce gives an empty digest.
        m_authenticationDigest =
            status.hasNonce ? authenticationDigest(
                                  passwordDigest(profile.getUserDn(), profile.getPassword(), m_passwordRealm),
                                  status.nonce, m_tokenRealm)
                            : QString();
        if (state() == OcpSession::STATE_OPENING)
            setState(OcpSession::STATE_AUTHENTICATING, false);
        sendAwaitedRequest(OcpAuthenticationRequestBuilder(profile.getUserDn(), m_authenticationDigest,
                                                           m_clientHostId, !m_sessionId.isEmpty()),
                           m_authenticationHandler);
    }
    const bool message = reader.readNextStartElement() && isElement(reader, "message", m_namespaceUri);
    logger.debug("Parsing response (%d) for UAC transaction with ID %u", status.result, transaction.invokeId);
    m_answeredNumbers = transaction.numbers;
    if (transaction.handler)
        transaction.handler->handleResponse(status.result, status.description, message ? &reader : nullptr);
    else if (message)
        processUnknownElement(reader);
    m_answeredNumbers.clear();
    logger.debug("Terminated UAC transaction with ID %u", transaction.invokeId);
}

void VudOcpSession::parseOcpIndicationBody(const OcApiHeader& header, QXmlStreamReader& reader)
{
    const QString type =
        expectStartElement(reader, "message", m_namespaceUri) ? readMessageType(reader) : QString();
    if (type.isEmpty())
    {
        if (!reader.hasError())
            reader.raiseError("Unrecognized message type");
        sendErrorResult(header, QString(), 400, "Unrecognized message type");
        return;
    }
    if (type.compare("KeepAliveIndication", Qt::CaseInsensitive) == 0)
    {
        reader.skipCurrentElement();
        sendErrorResult(header, "KeepAliveConfirmation", 200, QString());
        return;
    }
    if (type.compare("EndSessionIndication", Qt::CaseInsensitive) == 0)
    {
        reader.skipCurrentElement();
        setState(OcpSession::STATE_CLOSING, true);
        if (state() == OcpSession::STATE_CLOSING)
            disconnectOrClose();
        return;
    }
    if (type.compare("ForceReAuthenticationIndication", Qt::CaseInsensitive) == 0)
    {
        reader.skipCurrentElement();
        sendErrorResult(header, "ForceReAuthenticationConfirmation", 200, QString());
        m_socket.disconnectFromHost();
        return;
    }
    int result = 200;
    QString description;
    QString answerType;
    bool handled = false;
    for (const auto& handler : m_indicationHandlers)
    {
        if ((handled = handler->handleIndication(type, reader, result, description, answerType)))
            break;
    }
    if (!handled)
    {
        result = 501;
        description = "Not Implemented";
        reader.skipCurrentElement();
    }
    sendErrorResult(header, answerType, result, description);
}

void VudOcpSession::applyCallsReport(const QString& number, const CallsSnapshotPtr& snapshot, bool refresh)
{
    if (!snapshot)
        return;
    if (snapshot->previousDeltaId == -1)
    {
        syncQueuedCalls(number, snapshot->deltaId, snapshot->calls);
        return;
    }
    const int held = updateQueuedCalls(number, snapshot->deltaId, snapshot->calls, snapshot->removed);
    if (held == snapshot->previousDeltaId)
        return;
    if (!refresh)
    {
        logger.error("Could not send sync queue '%s'", utf8(number).constData());
        return;
    }
    if (sendRequest(GetCallsRequestBuilder(number), m_getCallsHandler) == 0)
        logger.debug("Queue '%s' out of sync, refreshing", utf8(number).constData());
    else
        logger.error("Could not send request to sync queues");
}

} // namespace ocp
