/*
 * Tests the stored history against a real SQLite file: entries go in through the rig, and the
 * checks compare the list in memory, the rows in the file and the recorded events. Adding and
 * changing queue events that reach the recorder when the rig delivers them, so a test delivers
 * before it reads the recorder and clears it when the earlier events would blur the result.
 * Stopping and starting the history forces a reload, which shows that a change reached the rows
 * and not just the memory. Failures are provoked from outside, by renaming a table or by adding a
 * trigger through a second handle on the same file. The last case adds from two threads while the
 * main thread filters.
 */
#include "HistoryFilter.h"
#include "HistoryTestRig.h"

#include <thread>

namespace
{

class HistoryManagerTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no case runs on a rig that
    // is not ready.
    void SetUp() override { ASSERT_TRUE(rig.Ready()); }
    // Builds an SMS entry with its message part and one destination. The number is used twice, for
    // the entry itself and for the destination, because SetStatus picks destinations by number.
    // The callers pass the raw pointer on to the history and do not delete it. No time is set
    // here, unlike in Call.
    static HistoryEntry* Sms(const QString& number, unsigned int reference)
    {
        auto* sms = new HistoryEntry(CLString(number), CLString(), HistoryEntry::TYPE_SMS, false);
        auto* message = new HistoryEntry::SmsMessage;
        message->SetReference(reference);
        sms->SetSmsMessage(message);
        sms->AddDestination(new HistoryEntry::Destination(CLString(), CLString(number)));
        return sms;
    }
    // Dates the call one minute before the rig's clock, so the age limits leave it alone. It reads
    // the clock of this rig, which is why it cannot be static like Sms.
    HistoryEntry* Call(const QString& number, int type = 1)
    {
        return HistoryTestRig::Call(number, QStringLiteral("Ann"), type, rig.clock.seconds - 60);
    }
    HistoryTestRig rig;
};

TEST_F(HistoryManagerTest, AStoredEntryIsLoadedWithTheSameIdsAtTheNextLogin)
{
    rig.LogIn();
    const CLInt64 call = rig.Add(Call(QStringLiteral("100")));
    const CLInt64 sms = rig.Add(Sms(QStringLiteral("+441234567"), 7));
    const std::vector<qint64> before = rig.Visible();
    rig.Deliver();
    EXPECT_EQ(rig.recorder.Values(AddHistoryEvent::EventType),
              (std::vector<qint64>{HistoryTestRig::Plain(call), HistoryTestRig::Plain(sms)}));
    // The ids of the parts are noted as well as those of the entries: a reload that numbered
    // destinations or SMS parts anew would leave the list of entries unchanged and show up nowhere
    // else.
    const qint64 destination =
        HistoryTestRig::Plain(rig.History().GetEntry(call)->GetDestinations().Get(0)->GetId());
    const qint64 smsPart = HistoryTestRig::Plain(rig.History().GetEntry(sms)->GetSmsMessage()->GetId());

    // Stopping empties the memory but leaves the rows, so everything compared after the next start
    // has been read back from the file.
    rig.StopHistory();
    EXPECT_TRUE(rig.Visible().empty());
    ASSERT_EQ(rig.StartHistory(), CLStatusCode());
    EXPECT_EQ(rig.Visible(), before);
    EXPECT_EQ(HistoryTestRig::Plain(rig.History().GetEntry(call)->GetDestinations().Get(0)->GetId()),
              destination);
    EXPECT_EQ(HistoryTestRig::Plain(rig.History().GetEntry(sms)->GetSmsMessage()->GetId()), smsPart);
    EXPECT_EQ(rig.History().GetEntry(sms)->GetSmsMessage()->GetReference(), 7u);
}

TEST_F(HistoryManagerTest, AFailingReadEndsTheStartAndARepeatedLoadHoldsEachEntryOnce)
{
    rig.LogIn();
    rig.Add(Call(QStringLiteral("100")));
    rig.Add(Sms(QStringLiteral("+4412"), 1));
    rig.StopHistory();
    {
        // The inner block ends the life of this handle before the history is started again.
        SqliteFile file(rig.DatabasePath());
        // With this table gone the History rows can still be read, but the SMS parts cannot. The
        // start has to report the error and hold nothing, not even the call that could have been
        // loaded without the missing table.
        ASSERT_TRUE(file.Exec("ALTER TABLE HISTORY_SMS RENAME TO HISTORY_SMS_AWAY"));
    }
    EXPECT_EQ(rig.StartHistory(), zel::makeCLStatusCode(zel::SC_UNKNOWN));
    EXPECT_TRUE(rig.Visible().empty());
    {
        SqliteFile file(rig.DatabasePath());
        ASSERT_TRUE(file.Exec("ALTER TABLE HISTORY_SMS_AWAY RENAME TO HISTORY_SMS"));
    }
    // A second load without a stop in between starts from nothing.
    ASSERT_EQ(rig.StartHistory(), CLStatusCode());
    // The start just before has already loaded both entries. If this one added to the list instead
    // of rebuilding it, four entries would be visible instead of two.
    ASSERT_EQ(rig.StartHistory(), CLStatusCode());
    EXPECT_EQ(rig.Visible().size(), 2u);
}

TEST_F(HistoryManagerTest, AnSmsEntryIsFoundByReferenceAndTheLastSevenDigits)
{
    rig.LogIn();
    // Both SMS entries share reference 7, so the number has to decide between them, and the call
    // with the wanted number must not be picked.
    const CLInt64 other = rig.Add(Sms(QStringLiteral("+449999999"), 7));
    const CLInt64 wanted = rig.Add(Sms(QStringLiteral("+441234567"), 7));
    rig.Add(Call(QStringLiteral("+441234567")));
    // The spellings differ, but the last seven digits of 00441234567 and +441234567 are both
    // 1234567. The other entry ends in 9999999 and drops out.
    EXPECT_EQ(rig.History().GetSmsEntry(7, CLString(QStringLiteral("00441234567"))),
              rig.History().GetEntry(wanted));
    // Without a number the reference alone decides, and of the two entries with reference 7 the
    // one added first is returned.
    EXPECT_EQ(rig.History().GetSmsEntry(7, CLString()), rig.History().GetEntry(other));
    EXPECT_EQ(rig.History().GetSmsEntry(8, CLString()), nullptr);
    EXPECT_EQ(rig.History().GetSmsEntry(7, CLString(QStringLiteral("1234567"))),
              rig.History().GetEntry(wanted));
    // Six digits are too few to match, although the wanted number does end in them.
    EXPECT_EQ(rig.History().GetSmsEntry(7, CLString(QStringLiteral("234567"))), nullptr);
}

TEST_F(HistoryManagerTest, GroupDeletionsAreAnnouncedWithTheirMask)
{
    rig.LogIn();
    const CLInt64 call = rig.Add(Call(QStringLiteral("100"), 1025));
    const CLInt64 sms = rig.Add(Sms(QStringLiteral("+4412"), 1));
    rig.Deliver();
    rig.recorder.Clear();

    // Mask 4 matches neither entry, so the call answers false and both rows stay. The request is
    // announced all the same: 4 is the first value in the list of group events at the end.
    EXPECT_FALSE(rig.History().DeleteAllEntries(4));
    EXPECT_EQ(rig.Visible(), (std::vector<qint64>{HistoryTestRig::Plain(call), HistoryTestRig::Plain(sms)}));
    EXPECT_EQ(rig.Rows("History"), 2);

    // Mask 1 takes the call of type 1025 and leaves the SMS. The one destination row and the one
    // SMS row that remain belong to that SMS.
    EXPECT_TRUE(rig.History().DeleteAllEntries(1));
    EXPECT_EQ(rig.Visible(), (std::vector<qint64>{HistoryTestRig::Plain(sms)}));
    EXPECT_EQ(rig.Rows("HISTORY_DEST"), 1);
    EXPECT_EQ(rig.Rows("HISTORY_SMS"), 1);

    rig.Add(Call(QStringLiteral("100")));
    EXPECT_TRUE(rig.History().DeleteAllEntries(511));
    EXPECT_TRUE(rig.Visible().empty());
    for (const char* table : {"History", "HISTORY_DEST", "HISTORY_SMS"})
        EXPECT_EQ(rig.Rows(table), 0) << table;
    rig.Deliver();
    // One event per request, in the order of the calls, each with the mask as it was passed in and
    // not with the ids of the removed entries.
    EXPECT_EQ(rig.recorder.Values(DeleteHistoryGroupEvent::EventType), (std::vector<qint64>{4, 1, 511}));
}

// Row ids were kept in 32 bits: a row past 2^32 was skipped at load, so it could be neither found,
// changed nor deleted, and an entry in memory would have answered for another one with the same low
// 32 bits.
TEST_F(HistoryManagerTest, RowIdsPast32BitsAreLoadedFoundChangedAndDeleted)
{
    // All three ids lie above 2^32 = 4294967296 and start from different values, so an id taken
    // from the wrong table cannot pass a check by chance.
    constexpr qint64 smsId = 5000000000LL;
    constexpr qint64 firstDestination = 6000000000LL;
    constexpr qint64 smsPart = 7000000000LL;
    // The same low 32 bits as the small entry 1.
    constexpr qint64 twin = (1LL << 32) + 1;
    // Older than the default age limit: deleted by its id at the load.
    constexpr qint64 stale = (1LL << 32) + 2;
    // The tables have to exist before the inserts, and the inserts have to be done before LogIn,
    // which loads the rows and applies the age limit.
    rig.OpenUser();
    {
        SqliteFile file(rig.DatabasePath());
        const std::string recent = std::to_string(rig.clock.seconds - 60);
        const std::string old = std::to_string(rig.clock.seconds - 800 * 86400LL);
        const auto entry = [&](qint64 id, int type, const std::string& number, const std::string& time)
        {
            return file.Exec("INSERT INTO History (id, from_id, from_name, from_number, incoming, is_read, "
                             "type, entry_time, duration, term_reason) VALUES (" +
                             std::to_string(id) + ", -1, 'n', '" + number + "', 0, 0, " +
                             std::to_string(type) + ", " + time + ", 0, NULL)");
        };
        const auto destination = [&](qint64 id, qint64 historyId, const std::string& number)
        {
            return file.Exec("INSERT INTO HISTORY_DEST (ID, HISTORY_ID, DEST_ID, DEST_NAME, DEST_NUMBER, "
                             "STATUS, STATUS_TIME, BILLED) VALUES (" +
                             std::to_string(id) + ", " + std::to_string(historyId) + ", -1, '', '" + number +
                             "', 0, " + recent + ", 1)");
        };
        ASSERT_TRUE(entry(1, 1, "100", recent));
        ASSERT_TRUE(destination(1, 1, "100"));
        ASSERT_TRUE(entry(smsId, 2, "+4412", recent));
        ASSERT_TRUE(destination(firstDestination, smsId, "+4412"));
        ASSERT_TRUE(destination(firstDestination + 1, smsId, "+4413"));
        ASSERT_TRUE(file.Exec("INSERT INTO HISTORY_SMS (ID, HISTORY_ID, REFERENCE, SMS_REFERENCE, "
                              "DELIVERY_REPORT, DELIVERY_TIME, MESSAGE_TEXT) VALUES (" +
                              std::to_string(smsPart) + ", " + std::to_string(smsId) +
                              ", 9, 1, 0, 0, 'hi')"));
        ASSERT_TRUE(entry(twin, 1, "200", recent));
        ASSERT_TRUE(destination(firstDestination + 2, twin, "200"));
        ASSERT_TRUE(entry(stale, 1, "300", old));
        ASSERT_TRUE(destination(firstDestination + 3, stale, "300"));
    }
    rig.LogIn();
    // In the order of the rows.
    EXPECT_EQ(rig.Visible(), (std::vector<qint64>{1, twin, smsId}));
    EXPECT_EQ(rig.History().GetEntry(CLInt64(stale)), nullptr);
    // Queries through this handle read the rows themselves, so the checks below can tell a stored
    // change from one made in memory alone.
    SqliteFile file(rig.DatabasePath());
    EXPECT_EQ(file.Number("SELECT COUNT(*) FROM HISTORY_DEST WHERE HISTORY_ID = " + std::to_string(stale)),
              0);
    EXPECT_TRUE(rig.History().GetEntry(CLInt64(1))->GetFromNumber() == L"100");
    EXPECT_TRUE(rig.History().GetEntry(CLInt64(twin))->GetFromNumber() == L"200");
    // 5000000000 modulo 2^32 is 705032704. No entry has that id, so a hit would mean that the big
    // id had been shortened somewhere.
    EXPECT_EQ(rig.History().GetEntry(CLInt64(smsId % (1LL << 32))), nullptr);
    const HistoryEntry* sms = rig.History().GetEntry(CLInt64(smsId));
    ASSERT_NE(sms, nullptr);
    ASSERT_EQ(sms->GetDestinations().Count(), 2);
    EXPECT_EQ(HistoryTestRig::Plain(sms->GetDestinations().Get(1)->GetId()), firstDestination + 1);
    // GetSmsMessage also answers for an entry without an SMS part, with a shared default. The own
    // part has to be there for the values below to come from the HISTORY_SMS row.
    ASSERT_NE(sms->GetOwnSmsMessage(), nullptr);
    EXPECT_EQ(HistoryTestRig::Plain(sms->GetSmsMessage()->GetId()), smsPart);
    EXPECT_EQ(sms->GetSmsMessage()->GetReference(), 9u);
    EXPECT_EQ(rig.History().GetSmsEntry(9, CLString(QStringLiteral("+4412"))), sms);
    CLList<CLInt64> listed;
    // 4413 occurs in the second destination alone, since the entry's own number and its first
    // destination are both +4412. The hit therefore proves that the second destination was
    // attached to the entry with the big id.
    TextHistoryFilter byNumber(CLString(QStringLiteral("4413")));
    ASSERT_TRUE(rig.History().GetEntries(listed, byNumber));
    ASSERT_EQ(listed.Count(), 1);
    EXPECT_EQ(listed.Get(0)->Value(), smsId);
    // Delivering first and then clearing drops whatever is still queued from the load, so the
    // event lists at the end hold just the changes made from here on.
    rig.Deliver();
    rig.recorder.Clear();

    // The number limits the change to the second destination: the first row keeps status 0 and the
    // second gets 2.
    EXPECT_TRUE(rig.History().SetStatus(CLInt64(smsId), HistoryEntry::STATUS_RECEIVED,
                                        CLString(QStringLiteral("+4413"))));
    EXPECT_TRUE(rig.History().SetRead(CLInt64(smsId), true));
    // The time is given in milliseconds and stored in whole seconds: 1700000000000 becomes
    // 1700000000 in DELIVERY_TIME.
    EXPECT_TRUE(rig.History().UpdateDeliveryStatus(CLInt64(smsId), 5, CLDateTime(1700000000000LL)));
    EXPECT_TRUE(rig.History().UpdateSmsText(CLInt64(smsId), CLString(QStringLiteral("bye"))));
    EXPECT_EQ(file.Texts("SELECT ID || ',' || STATUS FROM HISTORY_DEST WHERE HISTORY_ID = " +
                         std::to_string(smsId) + " ORDER BY ID"),
              (std::vector<std::string>{std::to_string(firstDestination) + ",0",
                                        std::to_string(firstDestination + 1) + ",2"}));
    EXPECT_EQ(file.Number("SELECT is_read FROM History WHERE id = " + std::to_string(smsId)), 1);
    EXPECT_EQ(file.Texts("SELECT DELIVERY_REPORT || ',' || DELIVERY_TIME || ',' || MESSAGE_TEXT FROM "
                         "HISTORY_SMS WHERE ID = " +
                         std::to_string(smsPart)),
              (std::vector<std::string>{"5,1700000000,bye"}));
    EXPECT_FALSE(rig.History().GetEntry(CLInt64(1))->IsRead());

    // A new row follows the largest id (the stale entry's destination is gone).
    const CLInt64 added = rig.Add(Call(QStringLiteral("400")));
    // The largest id left is 5000000000, so the new entry gets 5000000001. Among the destinations
    // 6000000002 is the largest left, so the new one gets 6000000003, the id that the stale
    // entry's destination had before the load removed it.
    EXPECT_EQ(HistoryTestRig::Plain(added), smsId + 1);
    EXPECT_EQ(HistoryTestRig::Plain(rig.History().GetEntry(added)->GetDestinations().Get(0)->GetId()),
              firstDestination + 3);
    EXPECT_EQ(
        file.Number("SELECT HISTORY_ID FROM HISTORY_DEST WHERE ID = " + std::to_string(firstDestination + 3)),
        smsId + 1);

    EXPECT_TRUE(rig.History().DeleteEntry(CLInt64(smsId)));
    EXPECT_EQ(rig.History().GetEntry(CLInt64(smsId)), nullptr);
    for (const char* table : {"HISTORY_DEST", "HISTORY_SMS"})
        EXPECT_EQ(file.Number(std::string("SELECT COUNT(*) FROM ") + table +
                              " WHERE HISTORY_ID = " + std::to_string(smsId)),
                  0)
            << table;
    // Entry 1 shares its low 32 bits with this one and has to survive the deletion, in memory and
    // in the rows.
    EXPECT_TRUE(rig.History().DeleteEntry(CLInt64(twin)));
    EXPECT_EQ(rig.Visible(), (std::vector<qint64>{1, smsId + 1}));
    EXPECT_EQ(rig.Rows("History"), 2);
    EXPECT_EQ(rig.Rows("HISTORY_DEST"), 2);
    rig.Deliver();
    // Four changes to the same entry give four events; they are not merged into one.
    EXPECT_EQ(rig.recorder.Values(UpdateHistoryEvent::EventType),
              (std::vector<qint64>{smsId, smsId, smsId, smsId}));
    EXPECT_EQ(rig.recorder.Values(AddHistoryEvent::EventType), (std::vector<qint64>{smsId + 1}));
    EXPECT_EQ(rig.recorder.Values(DeleteHistoryEvent::EventType), (std::vector<qint64>{smsId, twin}));

    rig.StopHistory();
    // A last reload confirms that the rows agree with the memory after the additions and
    // deletions.
    ASSERT_EQ(rig.StartHistory(), CLStatusCode());
    EXPECT_EQ(rig.Visible(), (std::vector<qint64>{1, smsId + 1}));
}

// The rows of an entry were written without a transaction: a failed destination left the History
// row behind, to reappear at the next login.
TEST_F(HistoryManagerTest, AFailedDestinationInsertLeavesNoRowAndNoEntry)
{
    rig.LogIn();
    {
        SqliteFile file(rig.DatabasePath());
        // The History row itself can still be written; it is the destination that is refused.
        // RAISE(ABORT) undoes just the failing statement, so an entry row written earlier in the
        // same transaction goes away only if the transaction is rolled back.
        ASSERT_TRUE(file.Exec("CREATE TRIGGER refuse_destinations BEFORE INSERT ON HISTORY_DEST "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    // An arbitrary start value: a failed AddEntry has to leave the caller's id as it was, so the
    // same number must come back.
    CLInt64 id(4711);
    EXPECT_FALSE(rig.History().AddEntry(Call(QStringLiteral("100")), id));
    EXPECT_EQ(HistoryTestRig::Plain(id), 4711);
    EXPECT_EQ(rig.Rows("History"), 0);
    EXPECT_TRUE(rig.Visible().empty());
    rig.Deliver();
    EXPECT_EQ(rig.recorder.Count(AddHistoryEvent::EventType), 0u);
}

// Deletions removed memory first and rows afterwards, statement by statement.
TEST_F(HistoryManagerTest, AFailedDeletionLeavesRowsAndMemoryAsTheyWere)
{
    rig.LogIn();
    const CLInt64 call = rig.Add(Call(QStringLiteral("100")));
    const CLInt64 sms = rig.Add(Sms(QStringLiteral("+4412"), 1));
    {
        SqliteFile file(rig.DatabasePath());
        // The refusal hits the History table alone. Destination and SMS rows can still be deleted,
        // so their unchanged counts below show that the whole deletion was rolled back and not
        // merely its last step.
        ASSERT_TRUE(file.Exec("CREATE TRIGGER refuse_deletion BEFORE DELETE ON History "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    EXPECT_FALSE(rig.History().DeleteEntry(call));
    EXPECT_FALSE(rig.History().DeleteAllEntries(1));
    EXPECT_FALSE(rig.History().DeleteAllEntries(3));
    EXPECT_FALSE(rig.History().DeleteAllEntries(255));
    // Keeping no calls would remove the call. The deletion started by this setting fails like the
    // direct ones, and the call must stay visible as well as stored.
    rig.SetProperty(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, 0);
    EXPECT_EQ(rig.Visible(), (std::vector<qint64>{HistoryTestRig::Plain(call), HistoryTestRig::Plain(sms)}));
    EXPECT_EQ(rig.Rows("History"), 2);
    EXPECT_EQ(rig.Rows("HISTORY_DEST"), 2);
    EXPECT_EQ(rig.Rows("HISTORY_SMS"), 1);
    rig.Deliver();
    EXPECT_EQ(rig.recorder.Count(DeleteHistoryEvent::EventType), 0u);
    {
        SqliteFile file(rig.DatabasePath());
        ASSERT_TRUE(file.Exec("DROP TRIGGER refuse_deletion"));
    }
    // The same request succeeds once the trigger is gone, so the failed attempts left nothing
    // behind that blocks a later one.
    EXPECT_TRUE(rig.History().DeleteEntry(call));
    EXPECT_EQ(rig.Rows("HISTORY_DEST"), 1);
    rig.Deliver();
    EXPECT_EQ(rig.recorder.Values(DeleteHistoryEvent::EventType),
              (std::vector<qint64>{HistoryTestRig::Plain(call)}));
}

TEST_F(HistoryManagerTest, StatusReadAndDeliveryChangesAreStoredAndAnnounced)
{
    rig.LogIn();
    auto* entry = Sms(QStringLiteral("+4412"), 3);
    // The second destination makes it visible whether SetStatus changes the one with the given
    // number or simply the first.
    entry->AddDestination(new HistoryEntry::Destination(CLString(), CLString(QStringLiteral("+4413"))));
    const CLInt64 sms = rig.Add(entry);
    const CLInt64 call = rig.Add(Call(QStringLiteral("100")));
    rig.Deliver();
    rig.recorder.Clear();

    EXPECT_TRUE(
        rig.History().SetStatus(sms, HistoryEntry::STATUS_RECEIVED, CLString(QStringLiteral("+4413"))));
    // No destination has the number: nothing to change and nothing to announce.
    EXPECT_FALSE(
        rig.History().SetStatus(sms, HistoryEntry::STATUS_FAILED, CLString(QStringLiteral("+4499"))));
    EXPECT_TRUE(rig.History().SetRead(call, true));
    EXPECT_TRUE(rig.History().UpdateDeliveryStatus(sms, 5, CLDateTime(1700000000000LL)));
    EXPECT_TRUE(rig.History().UpdateSmsText(sms, CLString(QString::fromUtf8("Tschüss"))));
    // A call has no SMS part: the shared default part stays as it is.
    EXPECT_FALSE(rig.History().UpdateDeliveryStatus(call, 5, CLDateTime(1700000000000LL)));
    EXPECT_FALSE(rig.History().UpdateSmsText(call, CLString(QStringLiteral("x"))));
    EXPECT_EQ(HistoryEntry().GetSmsMessage()->GetReport(), 0);
    EXPECT_TRUE(HistoryEntry().GetSmsMessage()->GetText().IsEmpty());
    // An unknown id answers false and adds no event to the list checked below.
    EXPECT_FALSE(rig.History().SetRead(CLInt64(999999), true));
    rig.Deliver();
    // Just the four successful changes appear, in the order of the calls: status, read mark,
    // delivery and text. The four refused ones left no event.
    EXPECT_EQ(rig.recorder.Values(UpdateHistoryEvent::EventType),
              (std::vector<qint64>{HistoryTestRig::Plain(sms), HistoryTestRig::Plain(call),
                                   HistoryTestRig::Plain(sms), HistoryTestRig::Plain(sms)}));

    // The call is already read at this point and the SMS is not. After the reload both have to be
    // read, so the mark was written to the rows.
    EXPECT_TRUE(rig.History().MarkAllAsRead());
    rig.StopHistory();
    ASSERT_EQ(rig.StartHistory(), CLStatusCode());
    const HistoryEntry* loaded = rig.History().GetEntry(sms);
    ASSERT_NE(loaded, nullptr);
    // The first destination keeps its initial status: the successful change named +4413, and the
    // one for +4499 found no destination.
    EXPECT_EQ(loaded->GetDestinations().Get(0)->GetStatus(), HistoryEntry::STATUS_PENDING);
    EXPECT_EQ(loaded->GetDestinations().Get(1)->GetStatus(), HistoryEntry::STATUS_RECEIVED);
    EXPECT_EQ(loaded->GetSmsMessage()->GetReport(), 5);
    EXPECT_EQ(loaded->GetSmsMessage()->GetDeliveryTime().GetTimeSeconds(), 1700000000LL);
    EXPECT_EQ(loaded->GetSmsMessage()->GetText().ToQStringFromUtf8(), QString::fromUtf8("Tschüss"));
    EXPECT_TRUE(loaded->IsRead());
    EXPECT_TRUE(rig.History().GetEntry(call)->IsRead());
}

TEST_F(HistoryManagerTest, NamesAreMatchedWithoutCaseOrAccentsBeforeAndAfterAReload)
{
    rig.LogIn();
    const CLInt64 zoe = rig.Add(
        HistoryTestRig::Call(QStringLiteral("100"), QString::fromUtf8("Zoë"), 1, rig.clock.seconds - 60));
    auto* twoTargets = Sms(QStringLiteral("+4412"), 1);
    twoTargets->AddDestination(
        new HistoryEntry::Destination(CLString(), CLString(QStringLiteral("0170555123"))));
    const CLInt64 sms = rig.Add(twoTargets);
    // 5A 6F is "Zo" and C3 AB is the UTF-8 form of the accented letter. The row keeps the name as
    // it was given; ignoring case and accents is a matter of the search.
    EXPECT_EQ(SqliteFile(rig.DatabasePath())
                  .Texts("SELECT hex(from_name) FROM History WHERE id = " +
                         std::to_string(HistoryTestRig::Plain(zoe))),
              (std::vector<std::string>{"5A6FC3AB"}));
    // The first pass searches the entries as they were added, the second one the entries read back
    // from the rows, because each pass ends with a restart.
    for (int run = 0; run < 2; ++run)
    {
        CLList<CLInt64> ids;
        TextHistoryFilter byName(CLString(QStringLiteral("zoe")));
        ASSERT_TRUE(rig.History().GetEntries(ids, byName)) << run;
        EXPECT_EQ(ids.Count(), 1) << run;
        EXPECT_EQ(ids.Get(0)->Value(), HistoryTestRig::Plain(zoe)) << run;
        CLList<CLInt64> byDigits;
        // These digits occur in the second destination of the SMS alone, so the search has to look
        // beyond the first one.
        TextHistoryFilter digits(CLString(QStringLiteral("555")));
        ASSERT_TRUE(rig.History().GetEntries(byDigits, digits)) << run;
        EXPECT_EQ(byDigits.Count(), 1) << run;
        EXPECT_EQ(byDigits.Get(0)->Value(), HistoryTestRig::Plain(sms)) << run;
        EXPECT_EQ(rig.History().GetEntry(zoe)->GetFromName().ToQStringFromUtf8(), QString::fromUtf8("Zoë"));
        rig.StopHistory();
        ASSERT_EQ(rig.StartHistory(), CLStatusCode());
    }
}

TEST_F(HistoryManagerTest, TwoThreadsAddWhileTheGuiThreadFilters)
{
    rig.LogIn();
    constexpr int perThread = 100;
    std::atomic<int> failures{0};
    // No ASSERT may stand between here and the joins: it would return from the test, and
    // destroying a std::thread that is still joinable ends the whole program. The adders count
    // their failures in an atomic, and the main thread checks it after the joins.
    std::vector<std::thread> adders;
    for (int t = 0; t < 2; ++t)
    {
        adders.emplace_back(
            [&, t]
            {
                for (int i = 0; i < perThread; ++i)
                {
                    CLInt64 id;
                    // The first thread adds calls numbered 1000 to 1099, the second SMS entries
                    // numbered 2000 to 2099, so both kinds of entry are written at the same time.
                    auto* entry =
                        t == 0 ? Call(QString::number(1000 + i)) : Sms(QString::number(2000 + i), i);
                    if (!rig.History().AddEntry(entry, id))
                        ++failures;
                    // Ten times per thread an entry just added is changed too, so updates mix with
                    // the additions and the filtering.
                    if (i % 10 == 0)
                        rig.History().SetStatus(id, HistoryEntry::STATUS_SENT);
                }
            });
    }
    ListHistoryFilter filter;
    filter.AddFilter(new TextHistoryFilter(CLString(QStringLiteral("1"))));
    filter.AddFilter(
        new TypeAndStatusHistoryFilter(HistoryManager::FILTER_TYPE_CALLS, HistoryManager::FILTER_STATUS_ALL));
    size_t rounds = 0;
    // The bound on the rounds ends the loop even if an addition fails and the 200 entries are
    // never reached; the checks after the joins then report it.
    while (rig.Visible().size() < 2 * perThread && rounds < 100000)
    {
        CLList<CLInt64> ids;
        // The results are ignored on purpose: the two queries are there to walk the entries while
        // the other threads add and change them.
        rig.History().GetEntries(ids, filter);
        rig.History().HasEntries(filter);
        QCoreApplication::processEvents();
        ++rounds;
    }
    for (std::thread& adder : adders)
        adder.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rig.Visible().size(), 2u * perThread);
    EXPECT_EQ(rig.Rows("History"), 2 * perThread);
    EXPECT_EQ(rig.Rows("HISTORY_SMS"), perThread);
    // All 200 entries can be in memory while some of their events are still queued for this
    // thread, so the count is awaited and not read once.
    ASSERT_TRUE(
        RunEventsUntil([&] { return rig.recorder.Count(AddHistoryEvent::EventType) == 2u * perThread; }));
}

} // namespace

HISTORY_TEST_MAIN
