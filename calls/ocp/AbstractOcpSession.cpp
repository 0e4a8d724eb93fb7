#include "AbstractOcpSession.h"

#include "OcpLogger.h"

namespace ocp
{
namespace
{
const Logger& logger = sessionLogger();
}

QString AbstractOcpSession::stateName(OcpSession::State state)
{
    switch (state)
    {
    case OcpSession::STATE_CLOSED:
        return "OcpSession::STATE_CLOSED";
    case OcpSession::STATE_OPENING:
        return "OcpSession::STATE_OPENING";
    case OcpSession::STATE_AUTHENTICATING:
        return "OcpSession::STATE_AUTHENTICATING";
    case OcpSession::STATE_WAITING_PASSWORD_CHANGE:
        return "OcpSession::STATE_WAITING_PASSWORD_CHANGE";
    case OcpSession::STATE_AUTHENTICATED:
        return "OcpSession::STATE_AUTHENTICATED";
    case OcpSession::STATE_OPEN:
        return "OcpSession::STATE_OPEN";
    case OcpSession::STATE_CLOSING:
        return "OcpSession::STATE_CLOSING";
    }
    return QString("OcpSession::STATE_%1").arg(int(state));
}

QString AbstractOcpSession::errorName(OcpSession::Error error)
{
    static const char* const names[] = {"OcpSession::ERR_NONE",
                                        "OcpSession::ERR_VERSION",
                                        "OcpSession::ERR_UNAUTHORIZED",
                                        "OcpSession::ERR_PASSWORD_EXPIRED",
                                        "OcpSession::ERR_SOCKET",
                                        "OcpSession::ERR_SESSION_EXPIRED",
                                        "OcpSession::ERR_CONNECTED_ELSEWHERE",
                                        "OcpSession::ERR_NETWORK_TIMEOUT",
                                        "OcpSession::ERR_OTHER",
                                        "OcpSession::ERR_SERVER_UNAVAILABLE"};
    if (error >= 0 && error < int(sizeof names / sizeof names[0]))
        return names[error];
    return QString("OcpSession::ERR_%1").arg(int(error));
}

QString AbstractOcpSession::stateString() const
{
    return stateName(m_state);
}

QString AbstractOcpSession::errorString() const
{
    return m_errorText.isEmpty() ? errorName(m_error)
                                 : QString("%1: %2").arg(errorName(m_error), m_errorText);
}

int AbstractOcpSession::availableQueues(QSet<CallsQueue>& out) const
{
    for (const CallsQueue& queue : m_queues)
        out.insert(queue);
    return m_queues.size();
}

CallsQueue AbstractOcpSession::queueInformation(const QString& number) const
{
    return m_queues.value(number);
}

int AbstractOcpSession::monitorQueue(const QString& number, bool enable)
{
    return monitorQueues(QSet<QString>{number}, enable);
}

int AbstractOcpSession::queuedCalls(const QString& number, QSet<QueuedCall>& out) const
{
    const auto found = m_calls.constFind(number);
    if (found == m_calls.constEnd())
        return 0;
    for (const QueuedCall& call : *found)
        out.insert(call);
    return found->size();
}

QueuedCall AbstractOcpSession::queuedCall(const QString& number, const QString& id) const
{
    return m_calls.value(number).value(id);
}

int AbstractOcpSession::setUserProfile(const UserProfile& profile)
{
    if (m_state != OcpSession::STATE_CLOSED)
        return 2;
    if (!profile.isValid())
        return 1;
    m_profile = profile;
    return 0;
}

int AbstractOcpSession::updateUserPassword(const QString& newPassword)
{
    if (m_state != OcpSession::STATE_WAITING_PASSWORD_CHANGE && m_state != OcpSession::STATE_OPEN)
        return 2;
    const UserProfile changed = UserProfileBuilder::changePassword(m_profile, newPassword).build();
    if (!changed.isValid())
        return 1;
    m_profile = changed;
    return 0;
}

int AbstractOcpSession::setAvailableQueues(const QSet<CallsQueue>& queues)
{
    bool allStoredKept = true;
    for (auto it = m_queues.begin(); it != m_queues.end();)
    {
        if (queues.contains(CallsQueueBuilder::build(it.key())))
        {
            ++it;
            continue;
        }
        // A queue the server no longer names is forgotten with its calls.
        allStoredKept = false;
        m_changeIds.remove(it.key());
        m_calls.remove(it.key());
        it = m_queues.erase(it);
    }
    for (const CallsQueue& queue : queues)
    {
        if (!allStoredKept || !m_queues.contains(queue.number()))
            m_queues.insert(queue.number(), queue);
    }
    return m_queues.size();
}

int AbstractOcpSession::updateQueue(CallsQueue queue)
{
    const CallsQueue previous = queueInformation(queue.number());
    QSet<QueuedCall> waiting;
    queuedCalls(queue.number(), waiting);
    m_changeIds.remove(queue.number());
    m_calls.remove(queue.number());
    m_queues.insert(queue.number(), queue);
    if (m_state == OcpSession::STATE_OPEN)
    {
        if (m_queuesListener)
            m_queuesListener->queueUpdated(queue, previous);
        if (m_callsListener)
        {
            for (const QueuedCall& call : waiting)
                m_callsListener->callRemoved(queue.number(), call.id(), 4);
        }
    }
    return 0;
}

int AbstractOcpSession::syncQueuedCalls(const QString& number, int changeId, const QSet<QueuedCall>& calls)
{
    QSet<QueuedCall> stored;
    queuedCalls(number, stored);
    QHash<QString, OcpSession::CallsListener::CallRemovalReason> removed;
    for (const QueuedCall& call : stored)
    {
        if (!calls.contains(call))
            removed.insert(call.id(), 0);
    }
    updateQueuedCalls(number, changeId, calls, removed);
    return 0;
}

int AbstractOcpSession::updateQueuedCalls(
    const QString& number, int changeId, const QSet<QueuedCall>& calls,
    const QHash<QString, OcpSession::CallsListener::CallRemovalReason>& removed)
{
    const int previousChangeId = m_changeIds.value(number, -1);
    const QHash<QString, QueuedCall> stored = m_calls.value(number);
    QHash<QString, QueuedCall> content = stored;
    for (const QueuedCall& call : calls)
        content.insert(call.id(), call);
    for (auto it = removed.constBegin(); it != removed.constEnd(); ++it)
        content.remove(it.key());
    m_changeIds.insert(number, changeId);
    m_calls.insert(number, content);
    if (m_callsListener)
    {
        for (auto it = removed.constBegin(); it != removed.constEnd(); ++it)
            m_callsListener->callRemoved(number, it.key(), it.value());
        for (const QueuedCall& call : calls)
        {
            // A call the same report removes is gone: it is reported removed only.
            if (removed.contains(call.id()))
                continue;
            if (stored.contains(call.id()))
                m_callsListener->callUpdated(number, call);
            else
                m_callsListener->callAdded(number, call);
        }
    }
    return previousChangeId;
}

void AbstractOcpSession::setState(OcpSession::State state, bool notify)
{
    logger.debug("State changed [%s -> %s]", stateName(m_state).toUtf8().constData(),
                 stateName(state).toUtf8().constData());
    m_state = state;
    if (state == OcpSession::STATE_CLOSED)
    {
        m_queues.clear();
        m_changeIds.clear();
        m_calls.clear();
    }
    stateEntered(state);
    if (notify && m_stateListener)
        m_stateListener->stateChanged(m_state);
}

void AbstractOcpSession::raiseSessionError(OcpSession::Error error, const QString& text,
                                           OcpSession::State state, bool notify)
{
    m_error = error;
    m_errorText = text;
    setState(state, notify);
}

} // namespace ocp
