// The call history model on a logged-in demo program under ZO-RU: the demo calls service's calls,
// entries stored through the real history service and its SQLite file, and names from the user's
// own contacts through the caller identification. The model runs under a fatal
// QAbstractItemModelTester throughout.
#include "RecentCallsModel.h"
#include "CallsController.h"
#include "DemoCallsProgram.h"

#include "AbstractContactsModel.h"
#include "ContactOperations.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "PhoneNumberResolver.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QSignalSpy>

#include <memory>

namespace
{

using CallsTestSupport::Person;

class RecentCallsModelTest : public ::testing::Test, protected DemoCallsProgram
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        MakeControllers();
        model().setPhoneNumberResolver(addressBook->phoneNumberResolver());
        calls().setInDemoMode(true);
        Watch(model());
        ASSERT_TRUE(rig.LogIn("kiosk", "x"));
    }

    void TearDown() override { Finish(); }

    RecentCallsModel& model() { return *controller->recentCallsModel(); }
    CallsModel& calls() { return *controller->callsListModel(); }
    HistoryManager& history() { return *core().History(); }

    // Stores an entry as the calls services would; a call waits for its row.
    qint64 store(const QString& number, HistoryEntry::Type type, bool incoming, unsigned int duration,
                 const QString& fromName = QString())
    {
        auto* entry = new HistoryEntry(CLString(number), CLString(fromName), type, incoming);
        entry->SetDuration(duration);
        const int rows = model().rowCount();
        CLInt64 id;
        EXPECT_TRUE(history().AddEntry(entry, id));
        if ((type & HistoryEntry::KIND_MASK) == HistoryEntry::TYPE_CALL)
        {
            EXPECT_TRUE(RunEventsUntil([&] { return model().rowCount() == rows + 1; }));
        }
        qint64 value = 0;
        id.GetValue(value);
        return value;
    }
    QString text(int row, int role = Qt::DisplayRole) { return model().index(row).data(role).toString(); }
    int type(int row) { return model().index(row).data(RecentCallsModel::CallTypeRole).toInt(); }
    static bool shows(const QModelIndex& index, const char* picture)
    {
        const QImage expected = QPixmap(QString::fromLatin1(picture)).toImage();
        return !expected.isNull() && index.data(Qt::DecorationRole).value<QPixmap>().toImage() == expected;
    }
    // Every history entry read.
    bool allRead()
    {
        CLList<CLInt64> ids;
        history().GetEntries(ids);
        for (const CLInt64* id : ids)
            if (!history().GetEntry(*id)->IsRead())
                return false;
        return true;
    }
};

// The demo's calls reach the list as they end: a call placed and hung up is made, a refused
// ringing call is missed and counted, an answered one is received; the newest is row 0.
TEST_F(RecentCallsModelTest, DemoCallsAreListedNewestFirstByTheirKind)
{
    QSignalSpy unread(&model(), &RecentCallsModel::unreadMissedCallsChanged);
    EXPECT_EQ(model().rowCount(), 0);

    const QModelIndex placed = calls().makeCall(QStringLiteral("123"));
    ASSERT_TRUE(
        RunEventsUntil([&] { return calls().callState(placed) == CallsModel::CALL_STATE_CONNECTED; }));
    EXPECT_TRUE(calls().hangupCall(placed));
    ASSERT_TRUE(RunEventsUntil([&] { return model().rowCount() == 1; }));
    EXPECT_EQ(type(0), RecentCallsModel::CALL_MADE);
    EXPECT_EQ(text(0, RecentCallsModel::NumberRole), QStringLiteral("123"));
    EXPECT_EQ(model().index(0).data(RecentCallsModel::DurationRole).toUInt(), 7u) << "the demo's call length";
    EXPECT_TRUE(shows(model().index(0), ":/images/v2/History/call_made@2x.png"));
    EXPECT_FALSE(model().index(0).data(RecentCallsModel::DateTimeTextRole).toString().isEmpty());
    EXPECT_TRUE(model().flags(model().index(0)).testFlag(Qt::ItemIsDragEnabled));
    ASSERT_EQ(unread.size(), 1);
    EXPECT_EQ(unread.takeFirst().at(0).toUInt(), 0u) << "a made call emits the unchanged count";

    QSignalSpy added(&calls(), &CallsModel::incomingCallAdded);
    core().CallsAndQueues().ResetCalls();
    ASSERT_TRUE(RunEventsUntil([&] { return added.size() == 1; }));
    EXPECT_TRUE(calls().hangupCall(added.at(0).at(0).toModelIndex()));
    ASSERT_TRUE(RunEventsUntil([&] { return model().rowCount() == 2; }));
    EXPECT_EQ(type(0), RecentCallsModel::CALL_MISSED);
    EXPECT_TRUE(shows(model().index(0), ":/images/v2/History/call_missed_new@2x.png"));
    EXPECT_EQ(model().unreadMissedCalls(), 1u);
    ASSERT_EQ(unread.size(), 1);
    EXPECT_EQ(unread.takeFirst().at(0).toUInt(), 1u);

    core().CallsAndQueues().ResetCalls();
    ASSERT_TRUE(RunEventsUntil([&] { return added.size() == 2; }));
    const QModelIndex ringing = added.at(1).at(0).toModelIndex();
    EXPECT_TRUE(calls().answerCall(ringing));
    ASSERT_TRUE(
        RunEventsUntil([&] { return calls().callState(ringing) == CallsModel::CALL_STATE_CONNECTED; }));
    EXPECT_TRUE(calls().hangupCall(ringing));
    ASSERT_TRUE(RunEventsUntil([&] { return model().rowCount() == 3; }));
    EXPECT_EQ(type(0), RecentCallsModel::CALL_RECEIVED);
    EXPECT_TRUE(shows(model().index(0), ":/images/v2/History/call_received@2x.png"));
    EXPECT_EQ(type(1), RecentCallsModel::CALL_MISSED);
    EXPECT_EQ(type(2), RecentCallsModel::CALL_MADE);
    EXPECT_EQ(model().unreadMissedCalls(), 1u);

    // The next login loads the same rows in the same order from the history file.
    ASSERT_TRUE(rig.LogOut());
    ASSERT_TRUE(rig.LogIn("kiosk", "x"));
    ASSERT_EQ(model().rowCount(), 3);
    EXPECT_EQ(type(0), RecentCallsModel::CALL_RECEIVED);
    EXPECT_EQ(type(2), RecentCallsModel::CALL_MADE);
    EXPECT_EQ(model().unreadMissedCalls(), 1u);
}

// Every call entry shows as it is stored, flags above the kind or not; SMS entries never do; the
// kind follows the direction and the duration.
TEST_F(RecentCallsModelTest, StoredCallEntriesShowAtOnceWhateverTheirFlags)
{
    struct Case
    {
        HistoryEntry::Type type;
        bool incoming;
        unsigned int duration;
        int expected;
    };
    const Case cases[] = {
        {HistoryEntry::TYPE_CALL, true, 0, RecentCallsModel::CALL_MISSED},
        {HistoryEntry::TYPE_CALL, true, 12, RecentCallsModel::CALL_RECEIVED},
        {HistoryEntry::TYPE_CALL, false, 0, RecentCallsModel::CALL_MADE},
        {HistoryEntry::TYPE_CALL_PICKED_UP, true, 5, RecentCallsModel::CALL_RECEIVED},
        {HistoryEntry::TYPE_CALL_MONITORED_QUEUE, true, 0, RecentCallsModel::CALL_MISSED},
        {HistoryEntry::TYPE_CALL_UNMONITORED_QUEUE, false, 3, RecentCallsModel::CALL_MADE},
    };
    int rows = 0;
    for (const Case& c : cases)
    {
        store(QStringLiteral("555%1").arg(rows), c.type, c.incoming, c.duration);
        ++rows;
        ASSERT_EQ(model().rowCount(), rows) << "type " << c.type;
        EXPECT_EQ(type(0), c.expected) << "type " << c.type;
        EXPECT_EQ(text(0, RecentCallsModel::NumberRole), QStringLiteral("555%1").arg(rows - 1));
    }
    EXPECT_EQ(model().unreadMissedCalls(), 2u);
    store(QStringLiteral("5559"), HistoryEntry::TYPE_SMS, true, 0);
    store(QStringLiteral("5558"), HistoryEntry::TYPE_CALL, false, 1);
    ++rows;
    EXPECT_EQ(text(1, RecentCallsModel::NumberRole), QStringLiteral("5555")) << "an SMS is not a call";

    // The load after the next login reads the same list.
    ASSERT_TRUE(rig.LogOut());
    ASSERT_TRUE(rig.LogIn("kiosk", "x"));
    ASSERT_EQ(model().rowCount(), rows);
    for (int row = 1; row < rows; ++row)
        EXPECT_EQ(type(row), cases[rows - 1 - row].expected) << "row " << row;
    EXPECT_EQ(model().unreadMissedCalls(), 2u);
}

// Marking missed calls seen reaches the history and every row; with nothing unseen the history is
// left alone; an emptied history empties the list and the count.
TEST_F(RecentCallsModelTest, MissedCallsAreMarkedSeenAndTheListEmptied)
{
    store(QStringLiteral("5551"), HistoryEntry::TYPE_CALL, true, 0);
    store(QStringLiteral("5552"), HistoryEntry::TYPE_CALL, true, 9);
    store(QStringLiteral("5553"), HistoryEntry::TYPE_CALL, true, 0);
    ASSERT_EQ(model().unreadMissedCalls(), 2u);
    EXPECT_TRUE(shows(model().index(2), ":/images/v2/History/call_missed_new@2x.png"));
    QSignalSpy unread(&model(), &RecentCallsModel::unreadMissedCallsChanged);
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);

    model().resetUnreadMissedCalls();
    ASSERT_EQ(unread.size(), 1);
    EXPECT_EQ(unread.takeFirst().at(0).toUInt(), 0u);
    EXPECT_EQ(model().unreadMissedCalls(), 0u);
    EXPECT_TRUE(allRead());
    EXPECT_TRUE(shows(model().index(0), ":/images/v2/History/call_missed@2x.png"));
    EXPECT_TRUE(shows(model().index(2), ":/images/v2/History/call_missed@2x.png"))
        << "an unread received call above does not keep a missed one new";
    EXPECT_EQ(changed.size(), 3);

    // A new unread entry while the count is 0 stays unread in the history.
    store(QStringLiteral("5554"), HistoryEntry::TYPE_CALL, true, 4);
    changed.clear();
    unread.clear();
    model().resetUnreadMissedCalls();
    EXPECT_TRUE(unread.isEmpty());
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(allRead()) << "nothing unseen leaves the history alone";

    store(QStringLiteral("5555"), HistoryEntry::TYPE_CALL, true, 0);
    unread.clear();
    model().clearListPressed();
    ASSERT_TRUE(RunEventsUntil([&] { return model().rowCount() == 0; }));
    ASSERT_TRUE(RunEventsUntil([&] { return !unread.isEmpty(); }));
    EXPECT_EQ(unread.last().at(0).toUInt(), 0u);
    EXPECT_EQ(model().unreadMissedCalls(), 0u);
    EXPECT_EQ(CallsTestSupport::HistoryEntries(core()), 0);
}

// Rows without a contact are named later from the contacts; both rows of a number take the name;
// a deleted contact's rows read their number again.
TEST_F(RecentCallsModelTest, RowsAreNamedFromContactsAndLoseTheNameWithThem)
{
    const QString number = QStringLiteral("+351210000011");
    store(number, HistoryEntry::TYPE_CALL, false, 3);
    store(QStringLiteral("5556"), HistoryEntry::TYPE_CALL, true, 8, QStringLiteral("Front Desk"));
    store(number, HistoryEntry::TYPE_CALL, true, 0);
    store(QString(), HistoryEntry::TYPE_CALL, true, 0);
    ASSERT_EQ(model().rowCount(), 4);
    EXPECT_EQ(text(0), PhoneNumberResolver::anonymousNumberText());
    EXPECT_EQ(text(0, Qt::ToolTipRole), PhoneNumberResolver::anonymousNumberText() + QLatin1Char('\n'));
    EXPECT_FALSE(model().flags(model().index(0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_EQ(text(1), number);
    EXPECT_EQ(text(1, Qt::ToolTipRole), number);
    EXPECT_EQ(text(2), QStringLiteral("Front Desk")) << "the caller's network name";
    EXPECT_EQ(text(2, Qt::ToolTipRole), QStringLiteral("Front Desk\n5556"));

    CLContact ann = Person(QStringLiteral("Ann"), QStringLiteral("Lee"), number);
    ASSERT_EQ(core().Contacts().saveContact(ann), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return text(1) == QStringLiteral("Ann Lee") && text(3) == text(1); }));
    EXPECT_EQ(model().remoteParty(model().index(1)).id(), ann.id());
    EXPECT_EQ(model().remoteParty(model().index(3)).id(), ann.id());
    EXPECT_EQ(model().index(1).data(AbstractContactsModel::ContactRole).value<CLContact>().id(), ann.id());
    EXPECT_FALSE(model().index(1).data(AbstractContactsModel::CorporateContactRole).toBool());
    EXPECT_EQ(text(1, Qt::ToolTipRole), QStringLiteral("Ann Lee\n") + number);
    EXPECT_FALSE(model().remoteParty(model().index(2)).id().isValid());
    EXPECT_FALSE(model().remoteParty(QModelIndex()).id().isValid());

    ASSERT_EQ(core().Contacts().removeContact(ann.id()), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return text(1) == number && text(3) == number; }));
    EXPECT_FALSE(model().remoteParty(model().index(1)).id().isValid());
}

} // namespace
