#include "OcpHandlers.h"

#include "OcpLogger.h"
#include "VudOcpSession.h"

#include <QXmlStreamReader>

namespace ocp
{
namespace
{
const Logger& logger = sessionLogger();

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// Reads the next child as the named text element; false when it is missing.
bool readText(ChildReader& children, const QString& name, QString* text)
{
    if (!children.expect(name))
        return false;
    *text = children.reader().readElementText();
    return !children.reader().hasError();
}

// Reads the next child as the named integer element; false when it is missing or not a number.
bool readNumber(ChildReader& children, const QString& name, int* value)
{
    return children.expect(name) && readInt(children.reader(), value);
}

// Reads an enumerated result: missing changes nothing, a bad value fails the read.
bool readResult(ChildReader& children, const QString& name, int* value)
{
    QXmlStreamReader& reader = children.reader();
    if (!children.expect(name))
        return false;
    if (!readInt(reader, value))
    {
        reader.raiseError(QString("Invalid '%1' value").arg(name));
        return false;
    }
    if (*value < 0 || *value > 2)
    {
        reader.raiseError(QString("Unsupported '%1' value").arg(name));
        return false;
    }
    return true;
}
} // namespace

void AbstractOcpResponseHandler::handleResponse(int result, const QString& description,
                                                QXmlStreamReader* reader)
{
    if (result == 200 && reader)
        handleResult(*reader);
    else
        handleError(result, description, reader);
}

void AbstractOcpResponseHandler::handleError(int result, const QString& description, QXmlStreamReader* reader)
{
    if (reader)
        reader->skipCurrentElement();
    if (result == 200)
        logger.debug("Ignoring empty response '%d %s'", result, utf8(description).constData());
    else
        logger.debug("Ignoring bad response '%d %s'", result, utf8(description).constData());
}

void AuthenticationResponseHandler::handleError(int result, const QString& description,
                                                QXmlStreamReader* reader)
{
    if (reader)
        reader->skipCurrentElement();
    logger.debug("Authentication failed with server error '%d %s'", result, utf8(description).constData());
    if (result == 503 && !m_session->m_sessionId.isEmpty())
    {
        // One more attempt, after the longest back-off delay.
        m_session->m_reconnectAttempts = 5;
        m_session->m_socket.disconnectFromHost();
    }
    else if (result == 503)
    {
        m_session->raiseSessionError(OcpSession::ERR_SOCKET, "Service unavailable", OcpSession::STATE_CLOSED,
                                     true);
    }
    else
    {
        m_session->m_sessionId.clear();
        m_session->raiseSessionError(OcpSession::ERR_SERVER_UNAVAILABLE, "Server unavailable",
                                     OcpSession::STATE_CLOSED, true);
    }
}

void AuthenticationResponseHandler::handleResult(QXmlStreamReader& reader)
{
    ChildReader children(reader, m_session->m_namespaceUri);
    int result = 0;
    if (!readResult(children, "AuthenticationResult", &result))
        return;
    if (result == 1)
    {
        m_session->m_sessionId.clear();
        m_session->raiseSessionError(OcpSession::ERR_UNAUTHORIZED, "AgentDN and/or password are not valid",
                                     OcpSession::STATE_CLOSED, true);
        return;
    }
    if (!children.expect("agentLoggedInStatus"))
        return;
    reader.skipCurrentElement();
    QString newSessionId;
    if (!readText(children, "newSessionId", &newSessionId))
        return;
    if (!newSessionId.isEmpty())
    {
        const bool changed = newSessionId != m_session->m_sessionId;
        m_session->m_sessionId = newSessionId;
        if (result == 2)
            m_session->setState(OcpSession::STATE_WAITING_PASSWORD_CHANGE, true);
        else
            m_session->setState(changed ? OcpSession::STATE_AUTHENTICATED : OcpSession::STATE_OPEN, true);
    }
    children.skipRest();
    if (m_session->state() != OcpSession::STATE_AUTHENTICATED)
        return;
    QSet<CallsQueue> queues;
    if (m_session->availableQueues(queues) == 0)
        m_session->sendRequest(GetServiceNumbersRequestBuilder(), m_session->m_getQueuesHandler);
    else
        m_session->sendMonitoredQueues();
}

void ChangePasswordResponseHandler::handleResult(QXmlStreamReader& reader)
{
    ChildReader children(reader, m_session->m_namespaceUri);
    int result = 0;
    if (!readResult(children, "result", &result))
        return;
    if (result == 0)
    {
        // The server now knows the new password: later logins must use it.
        m_session->updateUserPassword(m_session->m_pendingPassword);
        m_session->m_profileBuilder.setCredentials(m_session->currentUserProfile().getUserDn(),
                                                   m_session->currentUserProfile().getPassword());
        m_session->setState(OcpSession::STATE_AUTHENTICATED, true);
    }
    else
    {
        m_session->m_sessionId.clear();
        m_session->raiseSessionError(OcpSession::ERR_UNAUTHORIZED, "AgentDN and/or password are not valid",
                                     OcpSession::STATE_CLOSED, true);
    }
    m_session->m_pendingPassword.clear();
    children.skipRest();
    if (m_session->state() == OcpSession::STATE_AUTHENTICATED)
        m_session->sendRequest(GetServiceNumbersRequestBuilder(), m_session->m_getQueuesHandler);
}

void GetQueuesResponseHandler::handleError(int result, const QString& description, QXmlStreamReader* reader)
{
    if (reader)
        reader->skipCurrentElement();
    logger.debug("Closing session due to bad response message '%d %s'", result,
                 utf8(description).constData());
    m_session->close();
}

void GetQueuesResponseHandler::handleResult(QXmlStreamReader& reader)
{
    const QString& ns = m_session->m_namespaceUri;
    ChildReader children(reader, ns);
    if (!children.expect("serviceNumbers"))
        return;
    QSet<CallsQueue> queues;
    ChildReader numbers(reader, ns);
    while (numbers.next())
    {
        if (!numbers.is("ServiceNumber"))
        {
            processUnknownElement(reader);
            continue;
        }
        const QString number = reader.readElementText().trimmed();
        if (number.isEmpty())
            logger.debug("Could not add service number '%s'", utf8(number).constData());
        else
            queues.insert(CallsQueueBuilder::build(number));
    }
    children.skipRest();
    if (reader.hasError())
        return;
    m_session->setAvailableQueues(queues);
    m_session->setState(OcpSession::STATE_OPEN, true);
}

void QueuesMonitoringResponseHandler::handleError(int result, const QString& description,
                                                  QXmlStreamReader* reader)
{
    if (reader)
        reader->skipCurrentElement();
    if (result == 408 || m_session->state() == OcpSession::STATE_AUTHENTICATED)
    {
        logger.error("Closing session due to queues Monitoring failure %d: %s", result,
                     utf8(description).constData());
        m_session->close();
        return;
    }
    logger.error("Queues monitoring failure %d: %s", result, utf8(description).constData());
    // Each queue of the request carries the failure, so that the listener hears of it.
    for (const QString& number : m_session->m_answeredNumbers)
    {
        const CallsQueue queue = m_session->queueInformation(number);
        if (!queue.isNull())
            m_session->updateQueue(CallsQueueBuilder(queue).setError(result).build());
    }
}

void QueuesMonitoringResponseHandler::handleResult(QXmlStreamReader& reader)
{
    const bool start = readMessageType(reader) == QLatin1String("StartMonitoringResponse");
    if (start && m_session->state() == OcpSession::STATE_AUTHENTICATED)
        m_session->setState(OcpSession::STATE_OPEN, true);
    ChildReader children(reader, m_session->m_namespaceUri);
    while (children.next())
    {
        if (!children.is("result"))
            processUnknownElement(reader);
        else if (start)
            applyStartResult(reader);
        else
            applyStopResult(reader);
    }
}

void QueuesMonitoringResponseHandler::applyStartResult(QXmlStreamReader& reader)
{
    const QString& ns = m_session->m_namespaceUri;
    ChildReader children(reader, ns);
    QString number;
    int code = 0;
    if (!readText(children, "serviceNumber", &number) || !readNumber(children, "resultCode", &code))
    {
        children.skipRest();
        return;
    }
    const CallsQueue queue = m_session->queueInformation(number);
    if (queue.isNull())
    {
        logger.error("Received monitoring response for unknown queue: %s", utf8(number).constData());
        children.skipRest();
        return;
    }
    CallsQueueBuilder builder(queue);
    builder.setError(code);
    if (code == 0)
        builder.setMonitoring(true);
    bool more = children.next();
    if (more && children.is("errorDescription"))
    {
        const QString description = reader.readElementText();
        if (code != 0)
            logger.error("Queue '%s' monitoring failed: %s", utf8(number).constData(),
                         utf8(description).constData());
        more = children.next();
    }
    m_session->updateQueue(builder.build());
    if (more && children.is("calls"))
        m_session->applyCallsReport(number, parseCallsSnapshot(reader, ns), true);
    children.skipRest();
}

void QueuesMonitoringResponseHandler::applyStopResult(QXmlStreamReader& reader)
{
    ChildReader children(reader, m_session->m_namespaceUri);
    QString number;
    int code = 0;
    if (readText(children, "serviceNumber", &number) && readNumber(children, "result", &code))
    {
        const CallsQueue queue = m_session->queueInformation(number);
        if (!queue.isNull())
        {
            CallsQueueBuilder builder(queue);
            builder.setError(code);
            if (code == 0)
                builder.setMonitoring(false).setState(0);
            m_session->updateQueue(builder.build());
        }
    }
    children.skipRest();
}

void GetCallsResponseHandler::handleResult(QXmlStreamReader& reader)
{
    const QString& ns = m_session->m_namespaceUri;
    ChildReader children(reader, ns);
    QString number;
    int result = 0;
    if (readText(children, "serviceNumber", &number) && readNumber(children, "result", &result))
    {
        if (result != 0)
            logger.error("Could not sync queue '%s': %d", utf8(number).constData(), result);
        else if (children.expect("numberStatus"))
            m_session->applyCallsReport(number, parseCallsSnapshot(reader, ns), false);
    }
    children.skipRest();
}

void EndSessionResponseHandler::handleResult(QXmlStreamReader& reader)
{
    reader.skipCurrentElement();
    logger.info("Session destroyed '%s'", utf8(maskedSessionId(m_session->m_sessionId)).constData());
    m_session->m_sessionId.clear();
    m_session->setState(OcpSession::STATE_CLOSED, true);
    m_session->m_socket.disconnectFromHost();
}

bool OcpIndicationHandler::handleIndication(const QString& type, QXmlStreamReader& reader, int& result,
                                            QString& description, QString& answerType)
{
    const bool handled = processIndication(type, reader, result, description);
    // The answer names its type whatever the result, so that the server can match it.
    if (type.endsWith("Indication", Qt::CaseInsensitive))
        answerType = type.left(type.size() - 10) + "Confirmation";
    return handled;
}

bool QueuesChangeIndicationHandler::processIndication(const QString& type, QXmlStreamReader& reader,
                                                      int& result, QString& description)
{
    if (type.compare("QueueChangeNotificationIndication", Qt::CaseInsensitive) != 0)
        return false;
    const QString& ns = m_session->m_namespaceUri;
    ChildReader children(reader, ns);
    QString number;
    if (!readText(children, "serviceNumber", &number))
    {
        // A change that names no queue cannot be applied: the server hears so.
        result = 400;
        description = reader.hasError() ? reader.errorString() : QString("Missing 'serviceNumber' element");
        return true;
    }
    if (children.expect("changes"))
        m_session->applyCallsReport(number, parseCallsSnapshot(reader, ns), true);
    children.skipRest();
    return true;
}

bool QueuesStateChangeIndicationHandler::processIndication(const QString& type, QXmlStreamReader& reader,
                                                           int& result, QString& description)
{
    if (type.compare("QueueStateChangeNotificationIndication", Qt::CaseInsensitive) != 0)
        return false;
    ChildReader children(reader, m_session->m_namespaceUri);
    QString number;
    if (!readText(children, "serviceNumber", &number))
    {
        result = 400;
        description = reader.hasError() ? reader.errorString() : QString("Unexpected end of message");
        return true;
    }
    int oldState = -1;
    int newState = 0;
    bool more = children.next();
    if (more && children.is("oldState"))
    {
        if (!readInt(reader, &oldState))
        {
            result = 400;
            description = "Invalid 'oldState' value";
            children.skipRest();
            return true;
        }
        more = children.next();
    }
    if (!more || !children.is("newState"))
    {
        result = 400;
        description = "Unexpected end of message";
        children.skipRest();
        return true;
    }
    if (!readInt(reader, &newState))
    {
        result = 400;
        description = "Invalid 'newState' value";
        children.skipRest();
        return true;
    }
    if (oldState == newState)
        logger.warning("'oldState' and 'newState' values are equal");
    const CallsQueue queue = m_session->queueInformation(number);
    if (queue.isNull())
    {
        result = 404;
        description = "Not found";
    }
    else
    {
        m_session->updateQueue(CallsQueueBuilder(queue).setState(newState).build());
    }
    children.skipRest();
    return true;
}

} // namespace ocp
