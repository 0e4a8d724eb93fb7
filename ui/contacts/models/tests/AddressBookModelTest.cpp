#include "AddressBookModel.h"
#include "AddressBookTestRig.h"
#include "ContactEvents.h"
#include "TestPictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QThread>

using namespace AddressBookTestRig;

namespace
{

const bool collationLocale = UseLocale("en_GB.UTF-8");

QModelIndex rowOf(AddressBookModel& model, const QString& name)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, 0).data().toString() == name)
            return model.index(row, 0);
    return QModelIndex();
}

QString sectionKeys(AddressBookModel& model)
{
    QString keys;
    for (int row = 0; row < model.rowCount(); ++row)
        keys += model.index(row, 0).data(AbstractContactsModel::SectionKeyRole).toChar();
    return keys;
}

// Polls without running the event loop, so that nothing the loader hands over is taken meanwhile.
bool WaitWithoutEvents(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done())
    {
        if (timer.elapsed() > 20000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

class AddressBookModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(collationLocale) << "en_GB.UTF-8 is missing: run scripts/install-deps.sh";
    }
};

// The first load from the store builds the sections in one reset; added, updated and deleted
// contacts then move rows and headers one by one.
TEST_F(AddressBookModelTest, SectionsFollowTheFirstLoadAndEveryContactEvent)
{
    Rig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Login());
    const CLContactId adams = rig.Save(OwnContact("", "Adams", "0111"));
    const CLContactId baker = rig.Save(OwnContact("", "baker"));
    rig.Save(OwnContact("", "42 Street"));
    ASSERT_TRUE(rig.WaitForRows({"A", "Adams", "B", "baker", "#", "42 Street"}));
    ASSERT_TRUE(rig.Logout());
    EXPECT_EQ(rig.Model().rowCount(), 0);

    QSignalSpy resets(&rig.Model(), &QAbstractItemModel::modelReset);
    ASSERT_TRUE(rig.Login());
    ASSERT_TRUE(rig.WaitForRows({"A", "Adams", "B", "baker", "#", "42 Street"}));
    EXPECT_EQ(resets.count(), 2) << "the login's reset, then the first load's";
    EXPECT_EQ(sectionKeys(rig.Model()), "AABB##");
    EXPECT_FALSE(
        rig.Model().index(0, 0).data(AbstractContactsModel::ContactRole).value<CLContact>().id().isValid());
    EXPECT_TRUE(rig.Model().index(0, 0).data(AbstractContactsModel::SectionHeaderRole).toBool());
    EXPECT_FALSE(rig.Model().data(rig.Model().index(6, 0), AbstractContactsModel::SectionKeyRole).isValid());

    // Renamed: Adams moves behind baker under a new header, and the emptied section goes.
    CLContact renamed = rig.Model().contact(rig.Model().contactIndex(adams));
    CLContactDetail name(renamed.detail(CLContactName::DefinitionName), CLContactName::DefinitionName);
    name.setValue(CLContactName::FieldLastName, QStringLiteral("Zed"));
    renamed.saveDetail(&name);
    CLStatusCode status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
    EXPECT_EQ(rig.Model().saveContact(renamed, &status), rig.Model().contactIndex(adams));
    EXPECT_EQ(status, CLStatusCode());
    ASSERT_TRUE(rig.WaitForRows({"B", "baker", "Z", "Zed", "#", "42 Street"}));

    // Added: a new header when the section is new, none when it exists.
    rig.Save(OwnContact("", "Cole"));
    ASSERT_TRUE(rig.WaitForRows({"B", "baker", "C", "Cole", "Z", "Zed", "#", "42 Street"}));
    rig.Save(OwnContact("", "Bell"));
    ASSERT_TRUE(rig.WaitForRows({"B", "baker", "Bell", "C", "Cole", "Z", "Zed", "#", "42 Street"}));

    // Deleted: the header goes with the last contact of its section.
    ASSERT_EQ(rig.Contacts().removeContact(baker), CLStatusCode());
    ASSERT_TRUE(rig.WaitForRows({"B", "Bell", "C", "Cole", "Z", "Zed", "#", "42 Street"}));
    ASSERT_EQ(rig.Contacts().removeContact(rig.Model().contactId(rowOf(rig.Model(), "Bell"))),
              CLStatusCode());
    ASSERT_TRUE(rig.WaitForRows({"C", "Cole", "Z", "Zed", "#", "42 Street"}));

    // One id twice in a deleted event: removed once, then unknown.
    const CLContactId cole = rig.Model().contactId(rowOf(rig.Model(), "Cole"));
    rig.messages.clear();
    rig.core->Events().DispatchEvent(ContactsDeletedEvent({cole, cole}));
    EXPECT_EQ(rig.Rows(), (QStringList{"Z", "Zed", "#", "42 Street"}));
    EXPECT_EQ(rig.messages.count("Received delete event for unknown contact"), 1);
    rig.core->Events().DispatchEvent(ContactsUpdatedEvent({cole}));
    EXPECT_EQ(rig.messages.count("Received update event for unknown contact"), 1);
    rig.core->Events().DispatchEvent(ContactsAddedEvent(QList<CLContactId>()));
    EXPECT_EQ(rig.messages.count("Received empty update event"), 1);
    EXPECT_EQ(rig.Rows(), (QStringList{"Z", "Zed", "#", "42 Street"}));
}

// Under every company but VO-ZU the directory's contacts have sections of their own: on the first
// load a directory contact between two of the user's own gets its '$' header, and the next of the
// user's own a new header of its letter.
TEST_F(AddressBookModelTest, DirectoryContactsGetTheirOwnSectionsExceptUnderVoZu)
{
    struct Case
    {
        std::string company;
        QStringList directoryOnly;
        QStringList rows;
        QString keys;
    };
    const Case cases[] = {
        {"KV-UK", {"$", "Alice"}, {"A", "Alan", "$", "Alice", "A", "Amy"}, "AA$$AA"},
        {"VO-ZU", {"A", "Alice"}, {"A", "Alan", "Alice", "Amy"}, "AAAA"},
    };
    for (const Case& c : cases)
    {
        Rig::Options options;
        options.company = c.company;
        options.directory = {{"alice", "", "Alice", "+44 20 7946 0101"}};
        Rig rig(options);
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.Login());
        ASSERT_TRUE(rig.WaitForRows(c.directoryOnly)) << c.company;
        rig.Save(OwnContact("", "Alan"));
        rig.Save(OwnContact("", "Amy"));
        ASSERT_TRUE(RunEventsUntil([&] { return rig.ContactCount() == 3; }));
        ASSERT_TRUE(rig.Logout());
        ASSERT_TRUE(rig.Login());
        ASSERT_TRUE(rig.WaitForRows(c.rows)) << c.company;
        EXPECT_EQ(sectionKeys(rig.Model()), c.keys) << c.company;
        EXPECT_TRUE(rig.Model().isCorporateContact(rowOf(rig.Model(), "Alice")));
        EXPECT_FALSE(rig.Model().isCorporateContact(rowOf(rig.Model(), "Alan")));
    }
}

// A changed directory is read again after its synchronisation; headers left empty go.
TEST_F(AddressBookModelTest, ADirectoryChangeReloadsItsContacts)
{
    Rig::Options options;
    options.company = "VO-ZU";
    options.directory = {{"baker", "", "Baker", "0201"}, {"young", "", "Young", "0202"}};
    Rig rig(options);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Login());
    ASSERT_TRUE(rig.WaitForRows({"B", "Baker", "Y", "Young"}));
    rig.Save(OwnContact("", "Adams"));
    ASSERT_TRUE(rig.WaitForRows({"A", "Adams", "B", "Baker", "Y", "Young"}));

    ASSERT_TRUE(rig.ModifyDirectory("dn: uid=baker,ou=people,dc=example,dc=test\nchangetype: modify\n"
                                    "replace: sn\nsn: Yates\n"));
    rig.messages.clear();
    const CLStatusCode scheduled = rig.Contacts().synchronizeContacts();
    EXPECT_TRUE(scheduled.code() == 0 || scheduled.isNonError()) << qPrintable(scheduled.getDescription());
    ASSERT_TRUE(rig.WaitForRows({"A", "Adams", "Y", "Yates", "Young"}));
    EXPECT_EQ(rig.messages.count("Contact manager 'ts:ldap:Corporate' has been reset"), 1);
}

// The ways into the rows by id, number and favourites, and saving through the model.
TEST_F(AddressBookModelTest, LookupsAndSavesThroughTheModel)
{
    Rig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Login());
    QList<CLContactId> ids;
    for (const char* name : {"Ames", "Bond", "Bose", "Cash", "Dunn", "Dyer"})
        ids.append(rig.Save(OwnContact("", name, QStringLiteral("0113 496 00%1").arg(ids.size()))));
    ASSERT_TRUE(rig.WaitForRows({"A", "Ames", "B", "Bond", "Bose", "C", "Cash", "D", "Dunn", "Dyer"}));
    AddressBookModel& model = rig.Model();

    struct Range
    {
        int id;
        int from;
        int count;
        int found;
    };
    // Rows: 0 A, 1 Ames (id 0), 2 B, 3 Bond (1), 4 Bose (2), 5 C, 6 Cash (3), 7 D, 8 Dunn (4), 9 Dyer (5).
    for (const Range& r : {Range{2, 3, 2, 4}, Range{3, 3, 2, -1}, Range{3, 3, 0, 6}, Range{5, 8, 5, 9},
                           Range{3, 8, 5, -1}, Range{5, 10, 0, -1}, Range{0, -1, 0, -1}, Range{0, 0, 2, 1}})
    {
        const QModelIndex found = model.contactIndex(ids[r.id], r.from, r.count);
        EXPECT_EQ(found.isValid() ? found.row() : -1, r.found) << r.id << " " << r.from << " " << r.count;
    }
    EXPECT_EQ(model.contactIndex(ids[4]).row(), 8);
    EXPECT_EQ(model.contactId(model.index(8, 0)), ids[4]);
    EXPECT_FALSE(model.contactId(model.index(10, 0)).isValid());
    EXPECT_EQ(model.findContactByNumber(QStringLiteral("0113 496 003")).row(), 6);
    EXPECT_FALSE(model.findContactByNumber(QString()).isValid());
    EXPECT_FALSE(model.findContactByNumber(QStringLiteral("0999")).isValid());

    // resetContact gives the model's copy, with its display information.
    CLContact bare;
    bare.setId(ids[0]);
    EXPECT_EQ(model.resetContact(bare), CLStatusCode());
    EXPECT_EQ(bare.displayName(), "Ames");
    CLContact unsaved = OwnContact("", "New");
    EXPECT_EQ(model.resetContact(unsaved), zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT));

    // A contact the model does not hold yet (its added event is still queued) is not saved.
    CLContact stored = OwnContact("", "Queued");
    ASSERT_EQ(rig.Contacts().saveContact(stored), CLStatusCode());
    CLContact changed = stored;
    CLContactDetail name(changed.detail(CLContactName::DefinitionName), CLContactName::DefinitionName);
    name.setValue(CLContactName::FieldLastName, QStringLiteral("Changed"));
    changed.saveDetail(&name);
    CLStatusCode status;
    EXPECT_FALSE(model.saveContact(changed, &status).isValid());
    EXPECT_EQ(status, zel::makeCLStatusCode(zel::SC_NOT_FOUND));
    EXPECT_EQ(model.resetContact(changed), zel::makeCLStatusCode(zel::SC_NOT_FOUND));
    EXPECT_EQ(rig.Contacts()
                  .getContact(stored.id(), nullptr)
                  .detail(CLContactName::DefinitionName)
                  .value(CLContactName::FieldLastName),
              "Queued");
    // A new contact goes to the store and comes back through its event.
    CLContact fresh = OwnContact("", "Eddy");
    EXPECT_FALSE(model.saveContact(fresh, &status).isValid());
    EXPECT_EQ(status, CLStatusCode());
    ASSERT_TRUE(
        RunEventsUntil([&] { return rowOf(model, "Eddy").isValid() && rowOf(model, "Queued").isValid(); }));

    // Nine favourites fill them.
    ids.append(model.contactId(rowOf(model, "Eddy")));
    ids.append(model.contactId(rowOf(model, "Queued")));
    ids.append(rig.Save(OwnContact("", "Fay")));
    ASSERT_TRUE(RunEventsUntil([&] { return model.contactIndex(ids.last()).isValid(); }));
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_FALSE(model.isFavouritesFull()) << i;
        ASSERT_EQ(rig.Contacts().setFavoriteContact(ids[i], true), CLStatusCode());
        ASSERT_TRUE(RunEventsUntil([&] { return model.favouritesCount() == i + 1; }));
    }
    EXPECT_TRUE(model.isFavouritesFull());
}

// A contact added while the first read runs, and returned by that read as well, gives one row when
// both reach the model together.
TEST_F(AddressBookModelTest, TheFirstLoadDropsAContactItHeardOfTwice)
{
    Rig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Login());
    // The login's whole read is over before the contact is saved, so the row comes from the added
    // event's read alone, after that read's messages: none of them comes after the clearing below.
    ASSERT_TRUE(RunEventsUntil([&] { return rig.messages.countStartingWith("Time to load") == 1; }));
    const CLContactId first = rig.Save(OwnContact("", "Adams"));
    ASSERT_TRUE(rig.WaitForRows({"A", "Adams"}));

    // A reset of the store empties the model and queues its whole read; the added event of the same
    // contact comes next. Neither hand-over is taken before both reads are done.
    rig.messages.clear();
    rig.core->Events().DispatchEvent(ContactListResetEvent(QStringLiteral("contacts:local")));
    EXPECT_EQ(rig.Model().rowCount(), 0);
    rig.core->Events().DispatchEvent(ContactsAddedEvent({first}));
    ASSERT_TRUE(WaitWithoutEvents([&] { return rig.messages.countStartingWith("Time to load") == 2; }));
    ASSERT_TRUE(rig.WaitForRows({"A", "Adams"}));
    EXPECT_EQ(
        rig.messages.count(QStringLiteral("Ignoring would-be duplicated contact '%1'").arg(first.localId())),
        1);
}

// A picture that would take 400 MB once decoded (10,000 x 10,000 pixels in a 390 KB PNG) gives no
// avatar; a small one does.
TEST_F(AddressBookModelTest, AHugePictureGivesNoAvatar)
{
    Rig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Login());
    for (const auto& [name, side] : {std::pair<const char*, quint32>{"Huge", 10000}, {"Small", 48}})
    {
        CLContact contact = OwnContact("", name);
        CLContactDetail avatar(CLContactAvatar::DefinitionName);
        avatar.setValue(CLContactAvatar::FieldImageData, TestPictures::GreyPng(side, side));
        contact.saveDetail(&avatar);
        rig.Save(contact);
    }
    ASSERT_TRUE(rig.WaitForRows({"H", "Huge", "S", "Small"}));
    const QImage small = rowOf(rig.Model(), "Small").data(AbstractContactsModel::AvatarRole).value<QImage>();
    EXPECT_EQ(small.size(), QSize(48, 48));
    EXPECT_TRUE(rowOf(rig.Model(), "Huge").data(AbstractContactsModel::AvatarRole).value<QImage>().isNull());
}

} // namespace
