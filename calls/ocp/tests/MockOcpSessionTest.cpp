// The demo call-centre session through the facade: the passwords that steer opening, the two
// sample queues and the sample call that waits in a monitored queue.
#include "MockOcpSession.h"
#include "OcpSession.h"
#include "OcpTestMain.h"

#include <QDateTime>

using namespace ocp;

namespace
{
const QString first = MockOcpSession::FirstQueueNumber;
const QString second = MockOcpSession::SecondQueueNumber;

struct Listener : OcpSession::StateListener, OcpSession::QueuesListener, OcpSession::CallsListener
{
    void stateChanged(OcpSession::State state) override { states.append(state); }
    void queueUpdated(const CallsQueue& queue, const CallsQueue& previous) override
    {
        updated.append(
            QString("%1:%2:%3").arg(queue.number()).arg(queue.monitoringActive()).arg(previous.isNull()));
    }
    void callAdded(const QString& queue, const QueuedCall& call) override
    {
        events.append(QString("+%1@%2").arg(call.id(), queue));
        added.append(call);
    }
    void callUpdated(const QString& queue, const QueuedCall& call) override
    {
        events.append(QString("~%1@%2").arg(call.id(), queue));
    }
    void callRemoved(const QString& queue, const QString& id, CallRemovalReason reason) override
    {
        events.append(QString("-%1@%2/%3").arg(id, queue).arg(reason));
    }
    QList<int> states;
    QStringList updated;
    QStringList events;
    QList<QueuedCall> added;
};

class MockOcpSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.isValid());
        session.setStateListener(&listener);
        session.setQueuesListener(&listener);
        session.setCallsListener(&listener);
    }
    // Credentials stored, then opened.
    void Open(const QString& password)
    {
        ASSERT_EQ(session.setUserCredentials("kiosk", password), 0);
        ASSERT_EQ(session.open(), 0);
    }
    QSet<QString> Numbers() const
    {
        QSet<CallsQueue> queues;
        session.availableQueues(queues);
        QSet<QString> numbers;
        for (const CallsQueue& queue : queues)
            numbers.insert(queue.number());
        return numbers;
    }

    OcpSession session{"kiosk", {}};
    Listener listener;
};

TEST_F(MockOcpSessionTest, TheProfileNamesThePlaceholderServer)
{
    ASSERT_EQ(session.setUserCredentials("12345", "secret"), 0);
    const UserProfile profile = session.currentUserProfile();
    EXPECT_EQ(profile.getHost(), "hostname");
    EXPECT_EQ(profile.getPort(), 1234);
    EXPECT_FALSE(profile.isSecure());
    EXPECT_EQ(profile.getUserDn(), "12345");
    EXPECT_EQ(profile.getPassword(), "secret");
    EXPECT_EQ(session.setUserCredentials("a", "secret"), 1);
    EXPECT_EQ(session.setUserCredentials("12345", ""), 1);
    EXPECT_TRUE(listener.states.isEmpty());
}

TEST_F(MockOcpSessionTest, TheRefusedPasswordClosesWithUnauthorized)
{
    Open("fable");
    EXPECT_EQ(listener.states, (QList<int>{OcpSession::STATE_OPENING, OcpSession::STATE_CLOSED}));
    EXPECT_EQ(session.state(), OcpSession::STATE_CLOSED);
    EXPECT_EQ(session.error(), OcpSession::ERR_UNAUTHORIZED);
    EXPECT_EQ(session.errorString(), "OcpSession::ERR_UNAUTHORIZED");
    EXPECT_TRUE(Numbers().isEmpty());
}

// The password is compared with regard to case: only the exact words steer the outcome.
TEST_F(MockOcpSessionTest, PasswordWordsAreComparedExactly)
{
    Open("FABLE");
    EXPECT_EQ(session.state(), OcpSession::STATE_OPEN);
    EXPECT_EQ(session.close(), 0);
    Open("Lapsing");
    EXPECT_EQ(session.state(), OcpSession::STATE_OPEN);
}

TEST_F(MockOcpSessionTest, TheExpiredPasswordWaitsForANewOne)
{
    Open("lapsing");
    EXPECT_EQ(listener.states,
              (QList<int>{OcpSession::STATE_OPENING, OcpSession::STATE_WAITING_PASSWORD_CHANGE}));
    EXPECT_TRUE(Numbers().isEmpty());
    EXPECT_EQ(session.close(), 2);
    EXPECT_EQ(session.changePassword("lapsing"), 1);
    EXPECT_EQ(session.changePassword(""), 1);
    EXPECT_EQ(session.state(), OcpSession::STATE_WAITING_PASSWORD_CHANGE);
    EXPECT_EQ(session.changePassword("fresh"), 0);
    EXPECT_EQ(session.state(), OcpSession::STATE_OPEN);
    EXPECT_EQ(listener.states.last(), OcpSession::STATE_OPEN);
    EXPECT_EQ(Numbers(), (QSet<QString>{first, second}));
    EXPECT_EQ(session.currentUserProfile().getPassword(), "fresh");
}

TEST_F(MockOcpSessionTest, AnyOtherPasswordOpensWithTwoUnmonitoredQueues)
{
    Open("x");
    EXPECT_EQ(listener.states, (QList<int>{OcpSession::STATE_OPENING, OcpSession::STATE_OPEN}));
    EXPECT_EQ(Numbers(), (QSet<QString>{first, second}));
    for (const QString& number : {first, second})
    {
        const CallsQueue queue = session.queueInformation(number);
        EXPECT_FALSE(queue.monitoringActive()) << number.toStdString();
        EXPECT_EQ(queue.state(), 0);
        EXPECT_EQ(queue.error(), 0);
    }
    EXPECT_EQ(first.size(), 12);
    EXPECT_EQ(second.size(), 12);
    EXPECT_EQ(session.open(), 2);
    EXPECT_EQ(session.setUserCredentials("kiosk", "y"), 2);
    // While open a password change only replaces the stored password.
    EXPECT_EQ(session.changePassword("other"), 0);
    EXPECT_EQ(listener.states.size(), 2);
    EXPECT_EQ(session.currentUserProfile().getPassword(), "other");
}

TEST_F(MockOcpSessionTest, MonitoringMakesTheSampleCallWaitAndSwitchingOffRemovesIt)
{
    Open("x");
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    EXPECT_EQ(session.monitorQueues({first, second}, true), 0);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_EQ(listener.updated.size(), 2);
    EXPECT_TRUE(listener.updated.contains(first + ":1:0"));
    EXPECT_TRUE(listener.updated.contains(second + ":1:0"));
    EXPECT_EQ(listener.events.size(), 2);
    EXPECT_TRUE(listener.events.contains("+123@" + first));
    EXPECT_TRUE(listener.events.contains("+123@" + second));
    for (const QString& number : {first, second})
    {
        QSet<QueuedCall> calls;
        ASSERT_EQ(session.queuedCalls(number, calls), 1);
        const QueuedCall call = *calls.begin();
        EXPECT_EQ(call.id(), "123");
        EXPECT_EQ(call.calledParty(), number);
        EXPECT_EQ(call.callingParty(), MockOcpSession::SampleCallerNumber);
        EXPECT_EQ(call.callingParty().size(), 10);
        EXPECT_EQ(call.priority(), 10);
        EXPECT_EQ(call.status(), 0);
        EXPECT_GE(qint64(call.established()), before - 5);
        EXPECT_LE(qint64(call.established()), after - 5);
        EXPECT_TRUE(session.queueInformation(number).monitoringActive());
    }

    listener.updated.clear();
    listener.events.clear();
    EXPECT_EQ(session.monitorQueues({first, second}, false), 0);
    EXPECT_EQ(listener.updated.size(), 2);
    EXPECT_TRUE(listener.updated.contains(first + ":0:0"));
    EXPECT_TRUE(listener.updated.contains(second + ":0:0"));
    EXPECT_EQ(listener.events.size(), 2);
    EXPECT_TRUE(listener.events.contains("-123@" + first + "/4"));
    EXPECT_TRUE(listener.events.contains("-123@" + second + "/4"));
    for (const QString& number : {first, second})
    {
        QSet<QueuedCall> calls;
        EXPECT_EQ(session.queuedCalls(number, calls), 0);
        EXPECT_FALSE(session.queueInformation(number).monitoringActive());
    }
}

TEST_F(MockOcpSessionTest, AnUnknownNumberOrAClosedSessionChangesNothing)
{
    EXPECT_EQ(session.monitorQueues({first}, true), 0);
    EXPECT_TRUE(listener.updated.isEmpty());
    Open("x");
    EXPECT_EQ(session.monitorQueues({"999999999999"}, true), 0);
    EXPECT_EQ(session.monitorQueue("999999999999", false), 0);
    EXPECT_TRUE(listener.updated.isEmpty());
    EXPECT_TRUE(listener.events.isEmpty());
}

TEST_F(MockOcpSessionTest, ClosingForgetsQueuesAndCallsAndReopens)
{
    EXPECT_EQ(session.close(), 2);
    Open("x");
    ASSERT_EQ(session.monitorQueue(first, true), 0);
    EXPECT_EQ(session.close(), 0);
    EXPECT_EQ(listener.states.last(), OcpSession::STATE_CLOSED);
    EXPECT_EQ(session.error(), OcpSession::ERR_NONE);
    EXPECT_TRUE(Numbers().isEmpty());
    QSet<QueuedCall> calls;
    EXPECT_EQ(session.queuedCalls(first, calls), 0);
    EXPECT_EQ(session.close(), 2);
    EXPECT_EQ(session.open(), 0);
    EXPECT_EQ(session.state(), OcpSession::STATE_OPEN);
    EXPECT_FALSE(session.queueInformation(first).monitoringActive());
}

} // namespace

OCP_TEST_MAIN()
