#include "AbstractOcpSession.h"
#include "OcpTestMain.h"

using namespace ocp;

namespace
{
// The base with the backend's operations left trivial and its helpers opened to the tests.
class Model : public AbstractOcpSession
{
public:
    int setUserCredentials(const QString& dn, const QString& password) override
    {
        return setUserProfile(UserProfileBuilder("h", 1, false).setCredentials(dn, password).build());
    }
    int open() override { return 0; }
    int close() override { return 0; }
    int changePassword(const QString& password) override { return updateUserPassword(password); }
    int monitorQueues(const QSet<QString>&, bool) override { return 0; }

    using AbstractOcpSession::raiseSessionError;
    using AbstractOcpSession::setAvailableQueues;
    using AbstractOcpSession::setState;
    using AbstractOcpSession::syncQueuedCalls;
    using AbstractOcpSession::updateQueue;
    using AbstractOcpSession::updateQueuedCalls;
};

struct Listener : OcpSession::StateListener, OcpSession::QueuesListener, OcpSession::CallsListener
{
    void stateChanged(OcpSession::State state) override { states.append(state); }
    void queueUpdated(const CallsQueue& queue, const CallsQueue& previous) override
    {
        updated.append(queue.number() + (previous.isNull() ? ":new" : ":known"));
    }
    void callAdded(const QString&, const QueuedCall& call) override { events.append("+" + call.id()); }
    void callUpdated(const QString&, const QueuedCall& call) override { events.append("~" + call.id()); }
    void callRemoved(const QString&, const QString& id, CallRemovalReason reason) override
    {
        events.append(QString("-%1/%2").arg(id).arg(reason));
    }
    QList<int> states;
    QStringList updated;
    QStringList events;
};

QueuedCall Call(const QString& id)
{
    return QueuedCallBuilder(id).build();
}

class AbstractOcpSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.setStateListener(&listener);
        model.setQueuesListener(&listener);
        model.setCallsListener(&listener);
    }
    Model model;
    Listener listener;
};

TEST_F(AbstractOcpSessionTest, ErrorStringNamesTheError)
{
    EXPECT_EQ(model.errorString(), "OcpSession::ERR_NONE");
    EXPECT_EQ(model.stateString(), "OcpSession::STATE_CLOSED");
    model.raiseSessionError(OcpSession::ERR_SOCKET, "Service unavailable", OcpSession::STATE_CLOSED, false);
    EXPECT_EQ(model.errorString(), "OcpSession::ERR_SOCKET: Service unavailable");
    model.setState(OcpSession::STATE_OPENING, false);
    EXPECT_EQ(model.error(), OcpSession::ERR_SOCKET);
}

TEST_F(AbstractOcpSessionTest, ClosedForgetsQueuesAndCalls)
{
    model.setState(OcpSession::STATE_OPEN, true);
    model.setState(OcpSession::STATE_OPEN, true);
    model.setAvailableQueues({CallsQueueBuilder::build("111")});
    model.updateQueuedCalls("111", 1, {Call("a")}, {});
    model.setState(OcpSession::STATE_CLOSED, true);
    QSet<CallsQueue> queues;
    EXPECT_EQ(model.availableQueues(queues), 0);
    QSet<QueuedCall> calls;
    EXPECT_EQ(model.queuedCalls("111", calls), 0);
    EXPECT_EQ(listener.states, (QList<int>{5, 5, 0}));
}

TEST_F(AbstractOcpSessionTest, UpdatesAndFullLists)
{
    EXPECT_EQ(model.updateQueuedCalls("111", 3, {Call("a"), Call("b")}, {}), -1);
    EXPECT_EQ(listener.events.size(), 2);
    EXPECT_TRUE(listener.events.contains("+a") && listener.events.contains("+b"));
    listener.events.clear();
    EXPECT_EQ(model.updateQueuedCalls("111", 4, {Call("a")}, {{"x", 7}}), 3);
    EXPECT_EQ(listener.events, (QStringList{"-x/7", "~a"}));
    listener.events.clear();
    model.syncQueuedCalls("111", 5, {});
    EXPECT_EQ(listener.events.size(), 2);
    EXPECT_TRUE(listener.events.contains("-a/0") && listener.events.contains("-b/0"));
    QSet<QueuedCall> calls;
    EXPECT_EQ(model.queuedCalls("111", calls), 0);
}

TEST_F(AbstractOcpSessionTest, CallBothAddedAndRemovedIsReportedRemovedOnly)
{
    model.updateQueuedCalls("111", 1, {Call("a")}, {{"a", 2}});
    EXPECT_EQ(listener.events, QStringList{"-a/2"});
    EXPECT_TRUE(model.queuedCall("111", "a").isNull());
}

TEST_F(AbstractOcpSessionTest, QueueReplacementIsReportedOnlyWhenOpen)
{
    model.setAvailableQueues({CallsQueueBuilder::build("111")});
    model.updateQueuedCalls("111", 1, {Call("a")}, {});
    listener.events.clear();
    model.setState(OcpSession::STATE_AUTHENTICATED, false);
    model.updateQueue(CallsQueueBuilder("111").setState(2).build());
    EXPECT_TRUE(listener.updated.isEmpty());
    EXPECT_TRUE(listener.events.isEmpty());
    QSet<QueuedCall> calls;
    EXPECT_EQ(model.queuedCalls("111", calls), 0);
    EXPECT_EQ(model.updateQueuedCalls("111", 2, {Call("b")}, {}), -1);

    listener.events.clear();
    model.setState(OcpSession::STATE_OPEN, false);
    model.updateQueue(CallsQueueBuilder("111").setState(3).build());
    EXPECT_EQ(listener.updated, QStringList{"111:known"});
    EXPECT_EQ(listener.events, QStringList{"-b/4"});
    EXPECT_EQ(model.queueInformation("111").state(), 3);
}

TEST_F(AbstractOcpSessionTest, AvailableQueuesKeepRecordsAndDropMissingNumbers)
{
    model.setAvailableQueues({CallsQueueBuilder::build("111"), CallsQueueBuilder::build("222")});
    model.setState(OcpSession::STATE_OPEN, false);
    model.updateQueue(CallsQueueBuilder("111").setMonitoring(true).build());
    model.updateQueuedCalls("222", 1, {Call("a")}, {});
    // Same numbers again: the stored records stay.
    model.setAvailableQueues({CallsQueueBuilder::build("111"), CallsQueueBuilder::build("222")});
    EXPECT_TRUE(model.queueInformation("111").monitoringActive());
    // 222 is gone from the server's list: it is forgotten with its calls.
    model.setAvailableQueues({CallsQueueBuilder::build("111"), CallsQueueBuilder::build("333")});
    QSet<CallsQueue> queues;
    EXPECT_EQ(model.availableQueues(queues), 2);
    EXPECT_TRUE(model.queueInformation("222").isNull());
    EXPECT_TRUE(model.queuedCall("222", "a").isNull());
    EXPECT_FALSE(model.queueInformation("333").isNull());
}

TEST_F(AbstractOcpSessionTest, ProfileAndPasswordRules)
{
    EXPECT_EQ(model.setUserCredentials("1234", "pw"), 1);
    EXPECT_EQ(model.setUserCredentials("12345", "pw"), 0);
    EXPECT_EQ(model.changePassword("new"), 2);
    model.setState(OcpSession::STATE_OPENING, false);
    EXPECT_EQ(model.setUserCredentials("54321", "pw"), 2);
    EXPECT_EQ(model.currentUserProfile().getUserDn(), "12345");
    model.setState(OcpSession::STATE_OPEN, false);
    EXPECT_EQ(model.changePassword("pw"), 1);
    EXPECT_EQ(model.changePassword("new"), 0);
    EXPECT_EQ(model.currentUserProfile().getPassword(), "new");
}
} // namespace

OCP_TEST_MAIN()
