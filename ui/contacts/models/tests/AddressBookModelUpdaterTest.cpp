#include "AddressBookModelUpdater.h"
#include "AddressBookTestRig.h"
#include "MemoryContactsBackend.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace AddressBookTestRig;

namespace
{

// The calls every test backend saw, in order ("list URI" or "get URI#id").
class CallLog
{
public:
    void add(const QString& call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.append(call);
    }
    QStringList calls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    int count(const QString& call) const { return calls().count(call); }

private:
    mutable std::mutex m_lock;
    QStringList m_calls;
};

// A backend of `size` contacts named "<uri> <n>" whose reads are logged and can be held at their
// start until the test lets them go.
class TestBackend : public MemoryContactsBackend
{
public:
    TestBackend(const QString& uri, int size, CallLog& log) : MemoryContactsBackend(uri), m_log(log)
    {
        for (int i = 1; i <= size; ++i)
            add(OwnContact(QString(), QStringLiteral("%1 %2").arg(uri).arg(i)));
    }

    QStringList names(const QList<CLContact>& contacts) const
    {
        QStringList found;
        for (const CLContact& contact : contacts)
            found.append(contact.detail(CLContactName::DefinitionName).value(CLContactName::FieldLastName));
        return found;
    }

    // While held, each read waits at its start.
    void hold(bool held)
    {
        std::lock_guard<std::mutex> guard(m_gateLock);
        m_held = held;
        m_gate.notify_all();
    }
    int entered() const
    {
        std::lock_guard<std::mutex> guard(m_gateLock);
        return m_entered;
    }

    CLContact getContact(const CLContactId& wanted, CLStatusCode* status) const override
    {
        enter(QStringLiteral("get %1#%2").arg(backendUri()).arg(wanted.localId()));
        return MemoryContactsBackend::getContact(wanted, status);
    }
    CLStatusCode listContacts(QList<CLContact>& contacts) const override
    {
        enter(QStringLiteral("list %1").arg(backendUri()));
        return MemoryContactsBackend::listContacts(contacts);
    }
    using MemoryContactsBackend::listContacts;

private:
    // The loader thread.
    void enter(const QString& call) const
    {
        m_log.add(call);
        std::unique_lock<std::mutex> guard(m_gateLock);
        ++m_entered;
        m_gate.wait(guard, [this] { return !m_held; });
    }

    CallLog& m_log;
    mutable std::mutex m_gateLock;
    mutable std::condition_variable m_gate;
    bool m_held = false;
    mutable int m_entered = 0;
};

class AddressBookModelUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.Start());
        for (TestBackend* backend : {&slow, &other, &five, &empty})
            ASSERT_EQ(rig.Contacts().registerBackend(backend), CLStatusCode());
        loader = std::make_unique<AddressBookModelUpdater>(*rig.core);
        // Counted on the loader thread, where the signal is emitted.
        QObject::connect(
            loader.get(), &AddressBookModelUpdater::contactsReady, loader.get(), [this] { ++ready; },
            Qt::DirectConnection);
    }
    void TearDown() override
    {
        for (TestBackend* backend : {&slow, &other, &five, &empty})
            backend->hold(false);
        loader.reset();
        for (TestBackend* backend : {&slow, &other, &five, &empty})
            EXPECT_EQ(rig.Contacts().unregisterBackend(backend), CLStatusCode());
    }
    bool waitForReady(int count)
    {
        return WaitUntil([&] { return ready == count; }, 20000);
    }
    QList<CLContact> drained()
    {
        QList<CLContact> contacts;
        loader->drainContactsTo(contacts, -1);
        return contacts;
    }
    QStringList names(const QList<CLContact>& contacts) { return slow.names(contacts); }

    Rig rig;
    CallLog log;
    TestBackend slow{"test:slow", 2, log};
    TestBackend other{"test:other", 1, log};
    TestBackend five{"test:five", 5, log};
    TestBackend empty{"test:empty", 0, log};
    std::unique_ptr<AddressBookModelUpdater> loader;
    std::atomic<int> ready{0};
};

// Queued whole-backend loads of one URI replace each other, and one of every backend replaces all.
TEST_F(AddressBookModelUpdaterTest, ALoadOfABackendReplacesItsQueuedTasksAndTheEmptyUriReplacesAll)
{
    slow.hold(true);
    loader->fetchAllContacts(QStringLiteral("test:slow"));
    ASSERT_TRUE(WaitUntil([&] { return slow.entered() == 1; }, 20000));
    loader->fetchAllContacts(QStringLiteral("test:slow"));
    loader->fetchAllContacts(QStringLiteral("test:slow"));
    slow.hold(false);
    ASSERT_TRUE(waitForReady(2));
    EXPECT_EQ(log.count("list test:slow"), 2);
    EXPECT_EQ(names(drained()), (QStringList{"test:slow 1", "test:slow 2", "test:slow 1", "test:slow 2"}));

    slow.hold(true);
    loader->fetchAllContacts(QStringLiteral("test:slow"));
    ASSERT_TRUE(WaitUntil([&] { return slow.entered() == 3; }, 20000));
    loader->fetchContacts({other.id(1)});
    loader->fetchAllContacts(QStringLiteral("test:other"));
    loader->fetchAllContacts(QString());
    slow.hold(false);
    ASSERT_TRUE(waitForReady(4));
    EXPECT_EQ(log.count("list test:slow"), 4);
    EXPECT_EQ(log.count("list test:other"), 1) << "only as part of every backend";
    EXPECT_EQ(log.count("get test:other#1"), 0);
    EXPECT_EQ(drained().size(), 2 + 2 + 1 + 5);
}

// Contacts of two backends are read backend by backend (the service fails a mixed list) and
// handed over once.
TEST_F(AddressBookModelUpdaterTest, IdsOfTwoBackendsAreReadPerBackendAndHandedOverOnce)
{
    loader->fetchContacts({slow.id(1), other.id(1), slow.id(2)});
    ASSERT_TRUE(waitForReady(1));
    EXPECT_EQ(log.calls(), (QStringList{"get test:slow#1", "get test:slow#2", "get test:other#1"}));
    EXPECT_EQ(names(drained()), (QStringList{"test:slow 1", "test:slow 2", "test:other 1"}));

    // A backend that has nothing to give emits nothing.
    loader->fetchAllContacts(QStringLiteral("test:empty"));
    loader->fetchAllContacts(QStringLiteral("test:other"));
    ASSERT_TRUE(waitForReady(2));
    EXPECT_EQ(log.count("list test:empty"), 1);
    EXPECT_EQ(names(drained()), QStringList{"test:other 1"});
    EXPECT_EQ(ready, 2);
}

// A cancel during a load of several backends' contacts ends it before the next backend; what was
// read stays for the next hand-over.
TEST_F(AddressBookModelUpdaterTest, ACancelBetweenGroupsKeepsWhatWasRead)
{
    slow.hold(true);
    loader->fetchContacts({slow.id(1), other.id(1)});
    ASSERT_TRUE(WaitUntil([&] { return slow.entered() == 1; }, 20000));
    loader->cancelPendingTasks();
    slow.hold(false);
    ASSERT_TRUE(WaitUntil([&] { return rig.messages.count("Contacts load canceled!") == 1; }, 20000));
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(log.count("get test:other#1"), 0);
    EXPECT_EQ(names(drained()), QStringList{"test:slow 1"});
}

TEST_F(AddressBookModelUpdaterTest, DrainingMovesTheOldestWaitingContacts)
{
    QList<CLContact> taken;
    EXPECT_FALSE(loader->drainContactsTo(taken, 2)) << "nothing waits";
    loader->fetchAllContacts(QStringLiteral("test:five"));
    ASSERT_TRUE(waitForReady(1));
    EXPECT_TRUE(loader->drainContactsTo(taken, 0));
    EXPECT_TRUE(taken.isEmpty());
    EXPECT_TRUE(loader->drainContactsTo(taken, 2));
    EXPECT_EQ(names(taken), (QStringList{"test:five 1", "test:five 2"}));
    EXPECT_FALSE(loader->drainContactsTo(taken, 3));
    EXPECT_EQ(names(taken),
              (QStringList{"test:five 1", "test:five 2", "test:five 3", "test:five 4", "test:five 5"}));
    EXPECT_FALSE(loader->drainContactsTo(taken, -1));
    EXPECT_EQ(taken.size(), 5);
}

} // namespace
