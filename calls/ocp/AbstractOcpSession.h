#pragma once

#include "OcpSessionBackend.h"

#include <QHash>

namespace ocp
{

// The state, error, profile, queues and queued calls every session keeps, and the listeners it
// tells about changes. Backends feed it through the protected helpers; all on one thread.
class AbstractOcpSession : public OcpSessionBackend
{
public:
    AbstractOcpSession() = default;
    ~AbstractOcpSession() override = default;

    UserProfile currentUserProfile() const override { return m_profile; }
    OcpSession::State state() const override { return m_state; }
    QString stateString() const override;
    OcpSession::Error error() const override { return m_error; }
    QString errorString() const override;
    void setStateListener(OcpSession::StateListener* listener) override { m_stateListener = listener; }
    void setCallsListener(OcpSession::CallsListener* listener) override { m_callsListener = listener; }
    void setQueuesListener(OcpSession::QueuesListener* listener) override { m_queuesListener = listener; }
    int availableQueues(QSet<CallsQueue>& out) const override;
    CallsQueue queueInformation(const QString& number) const override;
    int monitorQueue(const QString& number, bool enable) override;
    int queuedCalls(const QString& number, QSet<QueuedCall>& out) const override;
    QueuedCall queuedCall(const QString& number, const QString& id) const override;

    static QString stateName(OcpSession::State state);
    static QString errorName(OcpSession::Error error);

protected:
    int setUserProfile(const UserProfile& profile);
    int updateUserPassword(const QString& newPassword);
    int setAvailableQueues(const QSet<CallsQueue>& queues);
    int updateQueue(CallsQueue queue);
    int syncQueuedCalls(const QString& number, int changeId, const QSet<QueuedCall>& calls);
    int updateQueuedCalls(const QString& number, int changeId, const QSet<QueuedCall>& calls,
                          const QHash<QString, OcpSession::CallsListener::CallRemovalReason>& removed);
    void setState(OcpSession::State state, bool notify);
    void raiseSessionError(OcpSession::Error error, const QString& text, OcpSession::State state,
                           bool notify);
    // Called by setState after the new state is stored, before the listener hears of it.
    virtual void stateEntered(OcpSession::State) {}

private:
    UserProfile m_profile;
    OcpSession::State m_state = OcpSession::STATE_CLOSED;
    OcpSession::Error m_error = OcpSession::ERR_NONE;
    QString m_errorText;
    OcpSession::StateListener* m_stateListener = nullptr;
    OcpSession::CallsListener* m_callsListener = nullptr;
    OcpSession::QueuesListener* m_queuesListener = nullptr;
    QHash<QString, CallsQueue> m_queues;
    QHash<QString, int> m_changeIds;
    QHash<QString, QHash<QString, QueuedCall>> m_calls;
};

} // namespace ocp
