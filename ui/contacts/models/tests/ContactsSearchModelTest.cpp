#include "ContactsSearchModel.h"
#include "AddressBookTestRig.h"
#include "ContactEvents.h"
#include "ContactListFilter.h"
#include "SearchTestBackend.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <memory>

using namespace AddressBookTestRig;

namespace
{

const bool collationLocale = UseLocale("en_GB.UTF-8");

const QString testUri = QStringLiteral("test:search");

// The search model of a core logged in as "kiosk" (the user's own contacts and slapd's directory,
// unless the options leave them out), with a search backend of the test registered beside them;
// the model, and the sorted filter the contacts tab puts over it, under fatal testers.
class ContactsSearchModelTest : public ::testing::Test
{
protected:
    void Start(Rig::Options options = {})
    {
        options.directory = {{"anna", "Anna", "Banana", "+44 20 7946 0001"}, {"dan", "Dan", "Brown", "200"}};
        rig = std::make_unique<Rig>(options);
        ASSERT_TRUE(rig->Start());
        ASSERT_TRUE(rig->Login());
        model = std::make_unique<ContactsSearchModel>(*rig->core);
        modelTester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        sorted = std::make_unique<ContactListFilter>();
        sorted->setSourceModel(model.get());
        sorted->setSortRole(AbstractContactsModel::OrderStringRole);
        sorted->setDynamicSortFilter(true);
        sorted->setSortLocaleAware(true);
        sorted->sort(0, Qt::AscendingOrder);
        filterTester = std::make_unique<QAbstractItemModelTester>(
            sorted.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void Register(SearchTestBackend& backend)
    {
        ASSERT_EQ(rig->Contacts().registerBackend(&backend), CLStatusCode());
        registered.push_back(&backend);
    }
    void TearDown() override
    {
        filterTester.reset();
        sorted.reset();
        modelTester.reset();
        model.reset();
        for (SearchTestBackend* backend : registered)
        {
            backend->Retire();
            rig->Contacts().unregisterBackend(backend);
        }
        rig.reset();
    }

    // Every search of the pool over, its answers delivered and shown.
    void Settle()
    {
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
        QCoreApplication::sendPostedEvents();
        const auto* slices = model->findChild<QTimer*>(QStringLiteral("appendTimer"));
        ASSERT_NE(slices, nullptr);
        ASSERT_TRUE(RunEventsUntil([&] { return !slices->isActive(); }));
    }

    QStringList Names() const
    {
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row)
            names.append(model->index(row, 0).data().toString());
        return names;
    }
    // The rows that belong to no contact: the typed number's.
    int NumberRows() const
    {
        int count = 0;
        for (int row = 0; row < model->rowCount(); ++row)
            count += model->index(row, 0).data(AbstractContactsModel::UnsavedRole).toBool() ? 1 : 0;
        return count;
    }

    std::unique_ptr<Rig> rig;
    std::unique_ptr<ContactsSearchModel> model;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
    std::unique_ptr<ContactListFilter> sorted;
    std::unique_ptr<QAbstractItemModelTester> filterTester;
    // The test's backends, registered by the test that uses them.
    SearchTestBackend backend{testUri};
    SearchTestBackend copies{QStringLiteral("test:copies")};
    std::vector<SearchTestBackend*> registered;
};

TEST_F(ContactsSearchModelTest, TheSameTextTwiceStartsNothingAndAnEmptyTextOnlyEmpties)
{
    ASSERT_TRUE(collationLocale);
    backend.add(OwnContact(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("12345")));
    Start();
    Register(backend);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);

    EXPECT_TRUE(model->search(QString()));
    EXPECT_EQ(resets.count(), 0) << "a new model's text is null, which equals the empty one";
    EXPECT_TRUE(model->search(QStringLiteral("Lee")));
    EXPECT_EQ(backend.SearchesStarted(), 1);
    Settle();
    EXPECT_EQ(Names(), QStringList{QStringLiteral("Ann Lee")});

    EXPECT_TRUE(model->search(QStringLiteral("Lee")));
    EXPECT_EQ(backend.SearchesStarted(), 1);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model->rowCount(), 1);

    EXPECT_TRUE(model->search(QString()));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(resets.count(), 2);
    Settle();
    EXPECT_EQ(backend.SearchesStarted(), 1);
    EXPECT_EQ(model->searchText(), QString());
}

TEST(ContactsSearchModelNumberTest, DialableNumbers)
{
    const struct
    {
        const char* text;
        bool dialable;
    } cases[] = {
        {"5", true},
        {"+5", true},
        {"999", true},
        {"+442079460000", true},
        {"123456789012345678901234", true},
        {"*21#", true},
        {"+", false},
        {"1234567890123456789012345", false},
        {"ann99", false},
        {"99 9", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContactsSearchModel::isDialableNumber(QString::fromLatin1(c.text)), c.dialable) << c.text;
}

// The typed number gets one row of its own after the first answer when no contact carries it, and
// none after the next answers: the last row shown then carries it. Texts with letters never do.
TEST_F(ContactsSearchModelTest, ADialableTextNoContactCarriesGetsOneRowAfterTheFirstAnswer)
{
    ASSERT_TRUE(collationLocale);
    Start();
    Register(backend);
    model->setAlwaysFindNumbers(true);
    const struct
    {
        QString text;
        int numberRows;
    } cases[] = {
        {QStringLiteral("999"), 1},         {QStringLiteral("5"), 1}, {QStringLiteral("+5"), 1},
        {QString(24, QLatin1Char('7')), 1}, {QStringLiteral("+"), 0}, {QString(25, QLatin1Char('7')), 0},
        {QStringLiteral("ann99"), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text.toStdString());
        // The test backend answers last: its empty answer comes after the number row.
        backend.Hold(c.text);
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        model->search(c.text);
        ASSERT_TRUE(RunEventsUntil([&] { return c.numberRows == 0 || NumberRows() == 1; }));
        backend.Release();
        Settle();
        EXPECT_EQ(NumberRows(), c.numberRows);
        if (c.numberRows == 1)
        {
            const QModelIndex row = model->index(0, 0);
            EXPECT_EQ(row.data(AbstractContactsModel::PreferredNumberRole).toString(), c.text);
            EXPECT_EQ(row.data().toString(), c.text) << "its display name is the number";
            EXPECT_EQ(inserted.count(), 1);
        }
    }
    model->setAlwaysFindNumbers(false);
    model->search(QStringLiteral("888"));
    Settle();
    EXPECT_EQ(model->rowCount(), 0) << "without the number feature";
}

// A contact whose preferred number is the text makes the number row unnecessary. The user's own
// contacts alone answer, so that the answers come in a known order.
TEST_F(ContactsSearchModelTest, AContactCarryingTheNumberLeavesNoNumberRow)
{
    ASSERT_TRUE(collationLocale);
    Rig::Options options;
    options.directoryServer = false;
    Start(options);
    rig->Save(OwnContact(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("12345")));
    model->setAlwaysFindNumbers(true);
    model->search(QStringLiteral("12345"));
    Settle();
    EXPECT_EQ(Names(), QStringList{QStringLiteral("Ann Lee")});
    model->search(QStringLiteral("1234"));
    Settle();
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Ann Lee"), QStringLiteral("1234")}))
        << "a number that only holds the text is another number";
}

TEST_F(ContactsSearchModelTest, UpdatesAndDeletionsOfTheUsersContactsReachTheRows)
{
    ASSERT_TRUE(collationLocale);
    Start();
    const CLContactId twice = rig->Save(OwnContact(QStringLiteral("Zed"), QStringLiteral("First")));
    // The same contact a second time, from another backend under a name of its own.
    CLContact copy = OwnContact(QStringLiteral("Zed"), QStringLiteral("Second"));
    copy.setId(twice);
    copies.keep(copy);
    Register(copies);
    const CLContactId other = rig->Save(OwnContact(QStringLiteral("Zed"), QStringLiteral("Other")));

    model->search(QStringLiteral("Zed"));
    Settle();
    QStringList names = Names();
    ASSERT_EQ(names.size(), 3) << qPrintable(names.join(','));
    ASSERT_TRUE(names.contains(QStringLiteral("Zed First")) && names.contains(QStringLiteral("Zed Second")));

    // Deleting it removes the first of its two rows only.
    const QString firstShown =
        names.indexOf(QStringLiteral("Zed First")) < names.indexOf(QStringLiteral("Zed Second"))
            ? QStringLiteral("Zed First")
            : QStringLiteral("Zed Second");
    ASSERT_EQ(rig->Contacts().removeContact(twice), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return model->rowCount() == 2; }));
    names.removeOne(firstShown);
    EXPECT_EQ(Names(), names);

    // An update replaces the row in place.
    CLContact renamed = rig->Contacts().getContact(other, nullptr);
    CLContactDetail name = renamed.detail(CLContactName::DefinitionName);
    name.setValue(CLContactName::FieldFirstName, QStringLiteral("Zoe"));
    renamed.saveDetail(&name);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    ASSERT_EQ(rig->Contacts().saveContact(renamed), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return Names().contains(QStringLiteral("Zoe Other")); }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model->rowCount(), 2);

    // Events of contacts the search did not find only warn (the address book warns too).
    rig->messages.clear();
    const QString warning = QStringLiteral("Received delete event for unknown contact");
    rig->core->Events().DispatchEvent(ContactsDeletedEvent(QList<CLContactId>{copies.id(99)}));
    EXPECT_EQ(rig->messages.count(warning), 2) << qPrintable(rig->messages.all().join(QLatin1Char('\n')));
    EXPECT_EQ(model->rowCount(), 2);
}

// Answers to a text the user has typed on from are dropped with their requests, also when they
// arrive after the answers to the newer text.
TEST_F(ContactsSearchModelTest, AnswersToAnOlderTextAreDropped)
{
    ASSERT_TRUE(collationLocale);
    backend.add(OwnContact(QStringLiteral("Dan"), QStringLiteral("Danube")));
    backend.add(OwnContact(QStringLiteral("Anna"), QStringLiteral("Karenina")));
    Start();
    Register(backend);
    rig->Save(OwnContact(QStringLiteral("Jan"), QStringLiteral("Mayen")));
    backend.Hold(QStringLiteral("an"));

    model->search(QStringLiteral("an"));
    model->search(QStringLiteral("anna"));
    ASSERT_TRUE(RunEventsUntil([&] { return backend.SearchesEnded() == 1 && model->rowCount() == 2; }));
    backend.Release();
    ASSERT_TRUE(RunEventsUntil([&] { return backend.Idle(); }));
    Settle();
    QStringList names = Names();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Anna Banana"), QStringLiteral("Anna Karenina")}));
    EXPECT_EQ(backend.RequestsDeleted(), 2) << "the held request and the finished one";
}

TEST_F(ContactsSearchModelTest, ARefusedSearchIsDeletedAtOnce)
{
    ASSERT_TRUE(collationLocale);
    backend.RefuseSearches(true);
    Start();
    Register(backend);
    model->search(QStringLiteral("anything"));
    EXPECT_EQ(backend.SearchesStarted(), 0);
    EXPECT_EQ(backend.RequestsDeleted(), 1);
}

TEST_F(ContactsSearchModelTest, AModelDeletedMidSearchDeletesItsSearches)
{
    ASSERT_TRUE(collationLocale);
    backend.add(OwnContact(QStringLiteral("Held"), QStringLiteral("Back")));
    Start();
    Register(backend);
    backend.Hold(QStringLiteral("held"));
    model->setAlwaysFindNumbers(true);
    model->search(QStringLiteral("held"));
    ASSERT_EQ(backend.SearchesStarted(), 1);
    filterTester.reset();
    sorted.reset();
    modelTester.reset();
    model.reset();
    EXPECT_EQ(backend.RequestsDeleted(), 1);
    // The search ends after its model: nothing of it may reach the model's memory.
    backend.Release();
    ASSERT_TRUE(RunEventsUntil([&] { return backend.Idle(); }));
    RunEventsFor(50);
    EXPECT_EQ(backend.SearchesEnded(), 1);
}

// A large answer is shown in slices over several turns of the event loop, in arrival order.
TEST_F(ContactsSearchModelTest, ALargeAnswerArrivesInSlicesInItsOrder)
{
    ASSERT_TRUE(collationLocale);
    constexpr int count = 6000;
    for (int i = 0; i < count; ++i)
        backend.add(OwnContact(QStringLiteral("Person"),
                               QStringLiteral("N%1").arg(count - i, 5, 10, QLatin1Char('0'))));
    Start();
    Register(backend);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    model->search(QStringLiteral("Person"));
    Settle();
    ASSERT_EQ(model->rowCount(), count);
    EXPECT_GE(inserted.count(), count / 2000);
    for (int row = 0; row < count; row += 299)
        EXPECT_EQ(model->index(row, 0).data().toString(),
                  QStringLiteral("Person N%1").arg(count - row, 5, 10, QLatin1Char('0')));
    // The tab's filter sorts them by name.
    EXPECT_EQ(sorted->index(0, 0).data().toString(), QStringLiteral("Person N00001"));
    EXPECT_EQ(sorted->rowCount(), count);
}

// With neither the user's own contacts nor a directory no request starts: the typed number's row
// comes at once.
TEST_F(ContactsSearchModelTest, WithoutBackendsTheNumberRowComesAtOnce)
{
    ASSERT_TRUE(collationLocale);
    Rig::Options options;
    options.ownContacts = false;
    options.directoryServer = false;
    Start(options);
    ASSERT_TRUE(rig->Contacts().listManagers().isEmpty());
    model->setAlwaysFindNumbers(true);
    model->search(QStringLiteral("999"));
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data(AbstractContactsModel::PreferredNumberRole).toString(),
              QStringLiteral("999"));
    EXPECT_TRUE(model->index(0, 0).data(AbstractContactsModel::UnsavedRole).toBool());
    model->search(QStringLiteral("abc"));
    EXPECT_EQ(model->rowCount(), 0);
}

} // namespace
