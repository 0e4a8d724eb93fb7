#include "ContactManagerBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "ContactAsyncRequestTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// A backend whose search waits until the test opens its gate, then finds one contact per
// character of the search text; its batch save fails without writing any status.
class SlowBackend : public ContactManagerBackend
{
public:
    QString backendUri() const override { return QStringLiteral("test:slow"); }
    CLContact getContact(const CLContactId&, CLStatusCode* status) const override
    {
        if (status != nullptr)
            *status = zel::makeCLStatusCode(zel::SC_NOT_FOUND);
        return CLContact();
    }
    CLStatusCode listContactIds(QList<CLContactId>&) const override { return CLStatusCode(); }
    CLStatusCode listContacts(QList<CLContact>& contacts, const ContactFilter& filter) const override
    {
        entered.release();
        gate.acquire();
        for (int i = 0; i < filter.searchString().size(); ++i)
            contacts.append(CLContact());
        return CLStatusCode();
    }
    bool saveContacts(QList<CLContact>&, QList<CLStatusCode>*) override { return false; }
    CLStatusCode saveContacts(SaveContactsHelper&) override { return zel::makeCLStatusCode(zel::SC_UNKNOWN); }
    CLStatusCode setFavoriteContact(const CLContactId&, bool) override { return CLStatusCode(); }
    int countFavorites(CLStatusCode*) const override { return 0; }
    bool removeContacts(const QList<CLContactId>&, QList<CLStatusCode>* statuses) override
    {
        statuses->append(zel::makeCLStatusCode(zel::SC_NOT_FOUND));
        return false;
    }
    CLStatusCode removeContacts(const QString&) override { return CLStatusCode(); }
    void asyncRequestDestroyed(ContactAsyncRequest* request) override
    {
        ++destroyedCalls;
        ContactManagerBackend::asyncRequestDestroyed(request);
    }

    mutable QSemaphore gate;
    mutable QSemaphore entered;
    std::atomic<int> destroyedCalls{0};
};

class ContactAsyncRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        application();
        ContactAsyncRequest::registerMetaTypes();
    }
    void TearDown() override
    {
        backend.gate.release(100);
        QThreadPool::globalInstance()->waitForDone();
    }
    // Runs the GUI loop until the condition holds or five seconds passed.
    template <class Condition> bool spinUntil(Condition condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    SlowBackend backend;
};

TEST_F(ContactAsyncRequestTest, ANewRequestIsInactiveAndNeedsABackend)
{
    ContactSearchRequest request;
    EXPECT_EQ(request.state(), ContactAsyncRequest::STATE_INACTIVE);
    EXPECT_EQ(request.type(), ContactAsyncRequest::TYPE_SEARCH);
    EXPECT_EQ(request.statusCode().code(), 0);
    EXPECT_TRUE(request.contacts().isEmpty());
    EXPECT_FALSE(request.start());
    EXPECT_FALSE(request.cancel());
    EXPECT_EQ(backend.destroyedCalls, 0);
}

TEST_F(ContactAsyncRequestTest, ResultsThenFinishedArriveThroughQueuedConnections)
{
    QObject receiver;
    std::vector<std::string> seen;
    ContactSearchRequest request;
    ContactFilter filter;
    filter.setSearchString(QStringLiteral("abc"));
    request.setFilter(filter);
    request.setBackend(&backend);
    QObject::connect(
        &request, &ContactAsyncRequest::resultsAvailable, &receiver,
        [&]() { seen.push_back("results:" + std::to_string(request.contacts().size())); },
        Qt::QueuedConnection);
    QObject::connect(
        &request, &ContactAsyncRequest::stateChanged, &receiver,
        [&](ContactAsyncRequest::State state) { seen.push_back("state:" + std::to_string(state)); },
        Qt::QueuedConnection);
    ASSERT_TRUE(request.start());
    EXPECT_EQ(request.state(), ContactAsyncRequest::STATE_ACTIVE);
    // While the search runs a second start is refused and cancelling is not supported.
    backend.entered.acquire();
    EXPECT_FALSE(request.start());
    EXPECT_FALSE(request.cancel());
    backend.gate.release();
    ASSERT_TRUE(spinUntil([&]() { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"state:1", "results:3", "state:3"}));
    EXPECT_EQ(request.state(), ContactAsyncRequest::STATE_FINISHED);

    // A finished request runs again with its new filter.
    filter.setSearchString(QStringLiteral("ab"));
    request.setFilter(filter);
    EXPECT_EQ(request.contacts().size(), 3);
    backend.gate.release();
    ASSERT_TRUE(request.start());
    ASSERT_TRUE(spinUntil([&]() { return seen.size() == 6; }));
    EXPECT_EQ(request.contacts().size(), 2);
}

TEST_F(ContactAsyncRequestTest, ARequestDeletedDuringItsSearchIsNotTouchedAgain)
{
    auto* request = new ContactSearchRequest();
    request->setBackend(&backend);
    ASSERT_TRUE(request->start());
    backend.entered.acquire();
    delete request;
    EXPECT_EQ(backend.destroyedCalls, 1);
    backend.gate.release();
    QThreadPool::globalInstance()->waitForDone();

    // Deleted right after the start, before the job ran.
    request = new ContactSearchRequest();
    request->setBackend(&backend);
    backend.gate.release();
    ASSERT_TRUE(request->start());
    delete request;
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(backend.destroyedCalls, 2);
}

TEST_F(ContactAsyncRequestTest, DefaultSaveAndRemoveReportTheBatchOutcome)
{
    CLContact contact;
    EXPECT_EQ(backend.saveContact(contact).code(), zel::SC_BUG);
    EXPECT_EQ(backend.removeContact(CLContactId()).code(), zel::SC_NOT_FOUND);
}

} // namespace
