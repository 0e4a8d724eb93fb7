#include "MockOcpSession.h"

#include <QDateTime>

namespace ocp
{
namespace
{
const char* const DemoHost = "hostname";
const quint16 DemoPort = 1234;
const char* const RefusedPassword = "fable";
const char* const ExpiredPassword = "lapsing";
const int SampleCallPriority = 10;
const int SampleCallWaitedSeconds = 5;
} // namespace

const char* const MockOcpSession::FirstQueueNumber = "123456789012";
const char* const MockOcpSession::SecondQueueNumber = "210987654321";
const char* const MockOcpSession::SampleCallId = "123";
const char* const MockOcpSession::SampleCallerNumber = "3906123456";

int MockOcpSession::setUserCredentials(const QString& userDn, const QString& password)
{
    UserProfileBuilder builder(DemoHost, DemoPort, false);
    builder.setCredentials(userDn, password);
    return setUserProfile(builder.build());
}

int MockOcpSession::open()
{
    if (state() != OcpSession::STATE_CLOSED)
        return 2;
    setState(OcpSession::STATE_OPENING, true);
    const QString password = currentUserProfile().isNull() ? QString() : currentUserProfile().getPassword();
    if (password == QLatin1String(ExpiredPassword))
        setState(OcpSession::STATE_WAITING_PASSWORD_CHANGE, true);
    else if (password == QLatin1String(RefusedPassword))
        raiseSessionError(OcpSession::ERR_UNAUTHORIZED, QString(), OcpSession::STATE_CLOSED, true);
    else
    {
        fillQueues();
        setState(OcpSession::STATE_OPEN, true);
    }
    return 0;
}

int MockOcpSession::close()
{
    if (state() != OcpSession::STATE_OPEN)
        return 2;
    setState(OcpSession::STATE_CLOSED, true);
    return 0;
}

int MockOcpSession::changePassword(const QString& newPassword)
{
    const bool waiting = state() == OcpSession::STATE_WAITING_PASSWORD_CHANGE;
    const int result = updateUserPassword(newPassword);
    if (result == 0 && waiting)
    {
        fillQueues();
        setState(OcpSession::STATE_OPEN, true);
    }
    return result;
}

int MockOcpSession::monitorQueues(const QSet<QString>& numbers, bool enable)
{
    for (const QString& number : numbers)
    {
        const CallsQueue queue = queueInformation(number);
        if (queue.isNull())
            continue;
        updateQueue(CallsQueueBuilder(queue).setMonitoring(enable).build());
        if (!enable)
            continue;
        QueuedCallBuilder call(SampleCallId);
        call.setCallingParty(SampleCallerNumber);
        call.setStatus(0);
        call.setCalledParty(number);
        call.setPriority(SampleCallPriority);
        call.setEstablished(quint32(QDateTime::currentSecsSinceEpoch() - SampleCallWaitedSeconds));
        syncQueuedCalls(number, 0, QSet<QueuedCall>{call.build()});
    }
    return 0;
}

void MockOcpSession::fillQueues()
{
    setAvailableQueues(QSet<CallsQueue>{CallsQueueBuilder::build(FirstQueueNumber),
                                        CallsQueueBuilder::build(SecondQueueNumber)});
}

} // namespace ocp
