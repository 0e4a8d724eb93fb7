#pragma once

#include "OcpValueTypes.h"

#include <QMap>
#include <QSet>
#include <QString>

namespace ocp
{

class OcpSessionBackend;

// The call-centre session the calls services hold: chosen and configured from a session type
// and a configuration map, then every operation goes to its backend. Lives on the Qt thread
// that created it. Operations return 0 success, 1 rejected, 2 not allowed in the current state.
class OcpSession
{
public:
    enum State
    {
        STATE_CLOSED = 0,
        STATE_OPENING = 1,
        STATE_AUTHENTICATING = 2,
        STATE_WAITING_PASSWORD_CHANGE = 3,
        STATE_AUTHENTICATED = 4,
        STATE_OPEN = 5,
        STATE_CLOSING = 6
    };

    enum Error
    {
        ERR_NONE = 0,
        ERR_VERSION = 1,
        ERR_UNAUTHORIZED = 2,
        ERR_PASSWORD_EXPIRED = 3,
        ERR_SOCKET = 4,
        ERR_SESSION_EXPIRED = 5,
        ERR_CONNECTED_ELSEWHERE = 6,
        ERR_NETWORK_TIMEOUT = 7,
        ERR_OTHER = 8,
        ERR_SERVER_UNAVAILABLE = 9
    };

    class StateListener
    {
    public:
        virtual ~StateListener() = default;
        virtual void stateChanged(State state) = 0;
    };

    class QueuesListener
    {
    public:
        virtual ~QueuesListener() = default;
        // `previous` is null when the queue was unknown.
        virtual void queueUpdated(const CallsQueue& queue, const CallsQueue& previous) = 0;
    };

    class CallsListener
    {
    public:
        // The server's reason, or 0 (missing from a full list) or 4 (its queue was replaced).
        typedef int CallRemovalReason;

        virtual ~CallsListener() = default;
        virtual void callAdded(const QString& queue, const QueuedCall& call) = 0;
        virtual void callUpdated(const QString& queue, const QueuedCall& call) = 0;
        virtual void callRemoved(const QString& queue, const QString& callId, CallRemovalReason reason) = 0;
    };

    // `type`: the demo word "kiosk", ":raw:" for a map that already holds the flat
    // configuration keys, or any other word to load them from the map's configuration file.
    OcpSession(const QString& type, const QMap<QString, QString>& configuration);
    ~OcpSession();
    OcpSession(const OcpSession&) = delete;
    OcpSession& operator=(const OcpSession&) = delete;

    bool isValid() const;

    int setUserCredentials(const QString& userDn, const QString& password);
    UserProfile currentUserProfile() const;
    int open();
    int close();
    int changePassword(const QString& newPassword);
    State state() const;
    QString stateString() const;
    Error error() const;
    QString errorString() const;
    void setStateListener(StateListener* listener);
    void setCallsListener(CallsListener* listener);
    void setQueuesListener(QueuesListener* listener);
    int availableQueues(QSet<CallsQueue>& out) const;
    CallsQueue queueInformation(const QString& number) const;
    int monitorQueue(const QString& number, bool enable);
    int monitorQueues(const QSet<QString>& numbers, bool enable);
    int queuedCalls(const QString& number, QSet<QueuedCall>& out) const;
    QueuedCall queuedCall(const QString& number, const QString& id) const;

    // The backend, for the tests of the engine behind the facade; null when invalid.
    OcpSessionBackend* backend() const;

private:
    struct Holder;
    Holder* d;
};

} // namespace ocp
