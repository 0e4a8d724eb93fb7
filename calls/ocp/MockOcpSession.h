#pragma once

#include "AbstractOcpSession.h"

#include <QObject>

namespace ocp
{

// The call-centre session of the demo mode. It never touches the network: the password decides
// how opening ends ("fable" is refused, "lapsing" must be changed, any other opens with two
// sample queues), and monitoring a sample queue makes one sample call wait in it. Everything
// runs at once on the caller's thread.
class MockOcpSession : public QObject, public AbstractOcpSession
{
public:
    // The sample queues' numbers, the first one created first, and the sample call.
    static const char* const FirstQueueNumber;
    static const char* const SecondQueueNumber;
    static const char* const SampleCallId;
    static const char* const SampleCallerNumber;

    MockOcpSession() = default;
    ~MockOcpSession() override = default;

    int setUserCredentials(const QString& userDn, const QString& password) override;
    int open() override;
    int close() override;
    int changePassword(const QString& newPassword) override;
    int monitorQueues(const QSet<QString>& numbers, bool enable) override;

private:
    void fillQueues();
};

} // namespace ocp
