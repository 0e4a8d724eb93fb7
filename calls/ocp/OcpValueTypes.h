#pragma once

#include <QHash>
#include <QSet>
#include <QSharedData>
#include <QString>

class QXmlStreamReader;

namespace ocp
{

// A call waiting in a queue, identified by the server's call reference. Immutable and shared.
class QueuedCall
{
public:
    typedef int Status;

    QueuedCall() = default;
    bool isNull() const { return !d; }

    QString id() const { return d->id; }
    QString callingParty() const { return d->callingParty; }
    QString calledParty() const { return d->calledParty; }
    int priority() const { return d->priority; }
    quint32 established() const { return d->established; }
    Status status() const { return d->status; }
    QString agent() const { return d->agent; }

    bool operator==(const QueuedCall& other) const { return id() == other.id(); }

private:
    friend class QueuedCallBuilder;
    struct Data : QSharedData
    {
        QString id;
        QString callingParty;
        QString calledParty;
        int priority = 0;
        quint32 established = 0;
        Status status = 0;
        QString agent;
    };
    explicit QueuedCall(const QSharedDataPointer<Data>& data) : d(data) {}
    QSharedDataPointer<Data> d;
};

inline uint qHash(const QueuedCall& call, uint seed = 0)
{
    return ::qHash(call.id(), seed);
}

class QueuedCallBuilder
{
public:
    explicit QueuedCallBuilder(const QString& id);
    explicit QueuedCallBuilder(const QueuedCall& call) : d(call.d) {}

    void setCallingParty(const QString& value) { d->callingParty = value; }
    void setCalledParty(const QString& value) { d->calledParty = value; }
    void setAgent(const QString& value) { d->agent = value; }
    void setPriority(int value) { d->priority = value; }
    void setEstablished(quint32 value) { d->established = value; }
    void setStatus(QueuedCall::Status value) { d->status = value; }
    QueuedCall build() const { return QueuedCall(d); }

private:
    QSharedDataPointer<QueuedCall::Data> d;
};

// A queue (service number) of the agent. Immutable and shared.
class CallsQueue
{
public:
    typedef int State;
    typedef int Error;

    CallsQueue() = default;
    bool isNull() const { return !d; }

    QString number() const { return d->number; }
    State state() const { return d->state; }
    bool monitoringActive() const { return d->monitoring == 1; }
    Error error() const { return d->error; }

    bool operator==(const CallsQueue& other) const { return number() == other.number(); }

    // The queue of `queues` with that number, or a null queue.
    static CallsQueue find(const QSet<CallsQueue>& queues, const QString& number);

private:
    friend class CallsQueueBuilder;
    struct Data : QSharedData
    {
        QString number;
        State state = 0;
        int monitoring = 0;
        Error error = 0;
    };
    explicit CallsQueue(const QSharedDataPointer<Data>& data) : d(data) {}
    QSharedDataPointer<Data> d;
};

inline uint qHash(const CallsQueue& queue, uint seed = 0)
{
    return ::qHash(queue.number(), seed);
}

class CallsQueueBuilder
{
public:
    explicit CallsQueueBuilder(const QString& number);
    explicit CallsQueueBuilder(const CallsQueue& queue) : d(queue.d) {}

    CallsQueueBuilder& setState(CallsQueue::State value);
    CallsQueueBuilder& setMonitoring(bool value);
    CallsQueueBuilder& setError(CallsQueue::Error value);
    CallsQueue build() const { return CallsQueue(d); }
    static CallsQueue build(const QString& number) { return CallsQueueBuilder(number).build(); }

private:
    QSharedDataPointer<CallsQueue::Data> d;
};

// The agent's login: identity, password (in memory only) and the server. Immutable and shared.
class UserProfile
{
public:
    UserProfile() = default;
    bool isNull() const { return !d; }

    QString getUserDn() const { return d->userDn; }
    QString getPassword() const { return d->password; }
    QString getHost() const { return d->host; }
    quint16 getPort() const { return d->port; }
    bool isSecure() const { return d->secure; }
    // A user DN of 5 to 15 characters that is the demo word or a decimal number above 0 not
    // written with "+", and a password.
    bool isValid() const;

private:
    friend class UserProfileBuilder;
    struct Data : QSharedData
    {
        QString userDn;
        QString password;
        QString host;
        quint16 port = 0;
        bool secure = false;
    };
    explicit UserProfile(const QSharedDataPointer<Data>& data) : d(data) {}
    QSharedDataPointer<Data> d;
};

class UserProfileBuilder
{
public:
    UserProfileBuilder(const QString& host, quint16 port, bool secure);

    UserProfileBuilder& setCredentials(const QString& userDn, const QString& password);
    UserProfileBuilder& setHost(const QString& host, quint16 port, bool secure);
    UserProfile build() const { return UserProfile(d); }
    // A builder for `profile` with a new password; one that builds a null profile when the
    // profile is invalid or the password unchanged.
    static UserProfileBuilder changePassword(const UserProfile& profile, const QString& newPassword);

private:
    UserProfileBuilder() = default;
    QSharedDataPointer<UserProfile::Data> d;
};

// The demo login's user DN.
extern const char* const DemoUserDn;

// Skips the reader's current element with everything inside it.
void processUnknownElement(QXmlStreamReader& reader);
// Skips every further child of the current element, up to its end.
void skipRemainingStartElements(QXmlStreamReader& reader);

} // namespace ocp
