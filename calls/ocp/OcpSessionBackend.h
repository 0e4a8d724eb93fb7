/*
 * Defines the abstract interface through which OcpSession drives whichever engine its constructor
 * picked. The signatures mirror those of the facade, which passes arguments and results through
 * unchanged, so a new operation has to be added on both sides.
 */
#pragma once

#include "OcpSession.h"

namespace ocp
{

// What every call-centre session offers; see OcpSession for the operations.
class OcpSessionBackend
{
public:
    // Must stay virtual: OcpSession deletes its engine through a pointer to this base.
    virtual ~OcpSessionBackend() = default;
    virtual int setUserCredentials(const QString& userDn, const QString& password) = 0;
    virtual UserProfile currentUserProfile() const = 0;
    virtual int open() = 0;
    virtual int close() = 0;
    virtual int changePassword(const QString& newPassword) = 0;
    virtual OcpSession::State state() const = 0;
    virtual QString stateString() const = 0;
    virtual OcpSession::Error error() const = 0;
    virtual QString errorString() const = 0;
    virtual void setStateListener(OcpSession::StateListener* listener) = 0;
    virtual void setCallsListener(OcpSession::CallsListener* listener) = 0;
    virtual void setQueuesListener(OcpSession::QueuesListener* listener) = 0;
    // The int is the status of the operation; the queues themselves come back through the
    // reference.
    virtual int availableQueues(QSet<CallsQueue>& out) const = 0;
    virtual CallsQueue queueInformation(const QString& number) const = 0;
    virtual int monitorQueue(const QString& number, bool enable) = 0;
    virtual int monitorQueues(const QSet<QString>& numbers, bool enable) = 0;
    virtual int queuedCalls(const QString& number, QSet<QueuedCall>& out) const = 0;
    virtual QueuedCall queuedCall(const QString& number, const QString& id) const = 0;
};

} // namespace ocp
