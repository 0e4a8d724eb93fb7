/*
 * Tests which entries the history removes by itself: by age, by number of rows and after a change
 * of the settings. Most cases write rows straight into the database between OpenUser and LogIn,
 * because the login loads them and applies the limits; the others log in first and then change a
 * setting. The clock is pinned, so the cut-off times can be given as exact local dates. Every
 * removal has to treat an entry's destination and SMS rows together with it, and the row counts of
 * the tables are compared for that reason.
 */
#include "HistoryTestRig.h"

#include <algorithm>

namespace
{

// The clock of every case: noon on a summer day, in the pinned zone.
const char* const now = "2026-06-15 12:00:00";

class HistoryRetentionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.Ready());
        rig.clock.seconds = HistoryTestRig::LocalSeconds(now);
        rig.OpenUser();
    }
    // Seeds a History row with one destination and, for an SMS, one SMS row; answers its id.
    static qint64 Seed(SqliteFile& file, int type, long long seconds)
    {
        const std::string time = std::to_string(seconds);
        // EXPECT is used because googletest's ASSERT macros need a function that returns void, and
        // this one returns the id.
        EXPECT_TRUE(
            file.Exec("INSERT INTO History (from_id, from_name, from_number, incoming, is_read, type, "
                      "entry_time, duration, term_reason) VALUES (-1, 'n', '123', 1, 0, " +
                      std::to_string(type) + ", " + time + ", 0, NULL)"));
        // max(id) is the History row inserted just above. This holds as long as new ids are the
        // largest and nothing else writes to the file in between.
        EXPECT_TRUE(
            file.Exec("INSERT INTO HISTORY_DEST (HISTORY_ID, DEST_ID, DEST_NAME, DEST_NUMBER, STATUS, "
                      "STATUS_TIME, BILLED) SELECT max(id), -1, 'n', '123', 0, " +
                      time + ", 1 FROM History"));
        if (type == HistoryEntry::TYPE_SMS)
        {
            EXPECT_TRUE(
                file.Exec("INSERT INTO HISTORY_SMS (HISTORY_ID, REFERENCE, SMS_REFERENCE, DELIVERY_REPORT, "
                          "DELIVERY_TIME, MESSAGE_TEXT) SELECT max(id), 1, 1, 0, 0, 'hi' FROM History"));
        }
        return file.Number("SELECT max(id) FROM History");
    }
    // Asks for the entry in memory, visible or not: an entry hidden by the settings counts as
    // loaded too.
    bool Loaded(qint64 id) { return rig.History().GetEntry(CLInt64(id)) != nullptr; }

    HistoryTestRig rig;
};

TEST_F(HistoryRetentionTest, TheDefaultsKeepAYearFromTheStartOfItsDay)
{
    const long long cutOff = HistoryTestRig::LocalSeconds("2025-06-15 00:00:00");
    // Value 6 goes back one year and then to midnight: from noon on 2026-06-15 to 2025-06-15
    // 00:00.
    EXPECT_EQ(rig.History().CalculateLogLimitTime(6), cutOff);
    qint64 before = 0, atCutOff = 0, recent = 0, smsBefore = 0, smsAt = 0;
    {
        SqliteFile file(rig.DatabasePath());
        // One second before the cut-off is too old, the cut-off itself is kept. The same pair is
        // seeded for SMS, and type 257 is held to the rule for calls.
        before = Seed(file, 1, cutOff - 1);
        atCutOff = Seed(file, 257, cutOff);
        recent = Seed(file, 1, rig.clock.seconds - 364 * 86400);
        smsBefore = Seed(file, 2, cutOff - 1);
        smsAt = Seed(file, 2, cutOff);
    }
    rig.LogIn();
    EXPECT_FALSE(Loaded(before));
    EXPECT_TRUE(Loaded(atCutOff));
    EXPECT_TRUE(Loaded(recent));
    EXPECT_FALSE(Loaded(smsBefore));
    EXPECT_TRUE(Loaded(smsAt));
    // Five entries were seeded and the two older than the cut-off are gone, with their
    // destinations. One of them was an SMS, so one of the two SMS rows remains.
    EXPECT_EQ(rig.Rows("History"), 3);
    EXPECT_EQ(rig.Rows("HISTORY_DEST"), 3);
    EXPECT_EQ(rig.Rows("HISTORY_SMS"), 1);
    EXPECT_EQ(rig.recorder.Count(DeleteHistoryGroupEvent::EventType), 0u) << "the load announces nothing";
}

TEST_F(HistoryRetentionTest, TheCutOffIsTheStartOfTheLocalDayAcrossAClockChange)
{
    // 2026-03-29 begins at 00:00 CET, an hour before the clocks go forward.
    rig.clock.seconds = HistoryTestRig::LocalSeconds("2026-04-05 12:00:00");
    // Value 2 goes back seven calendar days. Subtracting 7 * 86400 seconds from midnight on 5
    // April would give 23:00 on 28 March, because the week with the clock change is an hour short.
    EXPECT_EQ(rig.History().CalculateLogLimitTime(2), HistoryTestRig::LocalSeconds("2026-03-29 00:00:00"));
    EXPECT_EQ(rig.History().CalculateLogLimitTime(1), HistoryTestRig::LocalSeconds("2026-04-04 00:00:00"));
    EXPECT_EQ(rig.History().CalculateLogLimitTime(0), HistoryTestRig::LocalSeconds("2026-04-05 00:00:00"));
}

TEST_F(HistoryRetentionTest, TheRowLimitRemovesTheOldestRowsWithTheirParts)
{
    std::vector<qint64> oldest;
    {
        SqliteFile file(rig.DatabasePath());
        // One transaction around all the inserts; otherwise SQLite would commit every statement on
        // its own, which is far slower for some 20000 rows.
        ASSERT_TRUE(file.Exec("BEGIN"));
        for (int i = 0; i < 10005; ++i)
        {
            // Distinct shuffled minutes within the last week; the five oldest are known in advance.
            const long long seconds = rig.clock.seconds - 3600 - ((i * 7919) % 10005) * 60;
            // Every tenth entry is an SMS, from i = 0 to i = 10000, which makes 1001 of them.
            const qint64 id = Seed(file, i % 10 == 0 ? 2 : 1, seconds);
            // 7919 has no factor in common with 10005 = 3 * 5 * 23 * 29, so the remainder takes
            // each value from 0 to 10004 exactly once. The five values from 10000 on are the most
            // minutes back and so the oldest rows. The furthest is 10004 minutes and one hour
            // back, just under seven days, so the age limit removes none of them.
            if ((i * 7919) % 10005 >= 10000)
                oldest.push_back(id);
        }
        ASSERT_TRUE(file.Exec("COMMIT"));
    }
    ASSERT_EQ(oldest.size(), 5u);
    // Has to be counted before the login, which deletes these rows. How many of the five are SMS
    // entries follows from the shuffle, so it is queried and not written down as a number.
    const long long smsOfOldest = [&]
    {
        SqliteFile file(rig.DatabasePath());
        std::string list;
        for (qint64 id : oldest)
            list += (list.empty() ? "" : ",") + std::to_string(id);
        return file.Number("SELECT COUNT(*) FROM HISTORY_SMS WHERE HISTORY_ID IN (" + list + ")");
    }();
    // The limit has to be set before the login, since it is applied during the load.
    rig.Configuration().SetPropertyValue(Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT, 10000, false);
    rig.LogIn();
    EXPECT_EQ(rig.Rows("History"), 10000);
    EXPECT_EQ(rig.Rows("HISTORY_DEST"), 10000);
    EXPECT_EQ(rig.Rows("HISTORY_SMS"), 1001 - smsOfOldest);
    for (qint64 id : oldest)
        EXPECT_FALSE(Loaded(id)) << id;
    EXPECT_EQ(rig.Visible().size(), 10000u);
}

// A limit of 0 used to wipe the whole history, a negative one too as an unsigned number.
TEST_F(HistoryRetentionTest, ALimitOfZeroOrBelowRemovesNothing)
{
    // The rows of the first pass are still there in the second, so the expected count is 2 and
    // then 4.
    for (int limit : {0, -1})
    {
        {
            SqliteFile file(rig.DatabasePath());
            Seed(file, 1, rig.clock.seconds - 60);
            Seed(file, 2, rig.clock.seconds - 60);
        }
        const long long rows = rig.Rows("History");
        rig.Configuration().SetPropertyValue(Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT, limit,
                                             false);
        rig.LogIn();
        EXPECT_EQ(rig.Rows("History"), rows) << limit;
        EXPECT_EQ(rig.Visible().size(), static_cast<size_t>(rows)) << limit;
        rig.StopHistory();
    }
}

TEST_F(HistoryRetentionTest, KeepingNoCallsHidesNewCallsUntilTheSettingChanges)
{
    rig.LogIn();
    std::vector<CLInt64> calls;
    // Four different call types, which all have to fall under the one setting for calls.
    for (int type : {1, 257, 513, 1025})
        calls.push_back(rig.Add(HistoryTestRig::Call(QStringLiteral("100"), QStringLiteral("Ann"), type,
                                                     rig.clock.seconds - 60)));
    auto* sms =
        new HistoryEntry(CLString(QStringLiteral("+4412")), CLString(), HistoryEntry::TYPE_SMS, false);
    sms->SetTime(CLDateTime((rig.clock.seconds - 60) * 1000));
    const CLInt64 smsId = rig.Add(sms);
    rig.Deliver();
    rig.recorder.Clear();

    rig.SetProperty(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, 0);
    // All calls go with a single group event for mask 255, and the SMS is not touched by it.
    EXPECT_EQ(rig.recorder.Values(DeleteHistoryGroupEvent::EventType), (std::vector<qint64>{255}));
    for (const CLInt64& id : calls)
        EXPECT_EQ(rig.History().GetEntry(id), nullptr);
    EXPECT_EQ(rig.Visible(), (std::vector<qint64>{HistoryTestRig::Plain(smsId)}));
    EXPECT_EQ(rig.Rows("History"), 1);
    EXPECT_EQ(rig.Rows("HISTORY_DEST"), 0);

    // A call added while no calls are kept is still announced and can be found by its id, but it
    // is marked as not visible and left out of the list.
    const CLInt64 hidden =
        rig.Add(HistoryTestRig::Call(QStringLiteral("200"), QStringLiteral("Bo"), 1, rig.clock.seconds));
    rig.Deliver();
    EXPECT_EQ(rig.recorder.Values(AddHistoryEvent::EventType),
              (std::vector<qint64>{HistoryTestRig::Plain(hidden)}));
    ASSERT_NE(rig.History().GetEntry(hidden), nullptr);
    EXPECT_FALSE(rig.History().GetEntry(hidden)->IsVisible());
    EXPECT_EQ(rig.Visible(), (std::vector<qint64>{HistoryTestRig::Plain(smsId)}));

    // The hidden call is as recent as the clock and would fit into a week, yet it is removed and
    // does not appear after all. Calls added from now on are visible again.
    rig.SetProperty(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, 2);
    EXPECT_EQ(rig.History().GetEntry(hidden), nullptr);
    EXPECT_EQ(rig.Rows("History"), 1);
    const CLInt64 shown =
        rig.Add(HistoryTestRig::Call(QStringLiteral("300"), QStringLiteral("Cy"), 1, rig.clock.seconds));
    EXPECT_EQ(rig.Visible(),
              (std::vector<qint64>{HistoryTestRig::Plain(smsId), HistoryTestRig::Plain(shown)}));
}

TEST_F(HistoryRetentionTest, ValuesOutsideTheTableKeepEverythingAndSmsRetentionSparesCalls)
{
    rig.LogIn();
    // Three years old, far beyond the default of one year. It stays after being added, because
    // adding an entry does not apply the age limits.
    const long long old = rig.clock.seconds - 3 * 365 * 86400LL;
    const long long tenDays = rig.clock.seconds - 10 * 86400LL;
    const CLInt64 oldCall = rig.Add(HistoryTestRig::Call(QStringLiteral("1"), QStringLiteral("a"), 1, old));
    const CLInt64 oldQueueCall =
        rig.Add(HistoryTestRig::Call(QStringLiteral("1"), QStringLiteral("a"), 513, tenDays));
    auto* sms =
        new HistoryEntry(CLString(QStringLiteral("+4412")), CLString(), HistoryEntry::TYPE_SMS, false);
    sms->SetTime(CLDateTime(tenDays * 1000));
    const CLInt64 oldSms = rig.Add(sms);
    auto* fresh =
        new HistoryEntry(CLString(QStringLiteral("+4413")), CLString(), HistoryEntry::TYPE_SMS, false);
    fresh->SetTime(CLDateTime((rig.clock.seconds - 3600) * 1000));
    const CLInt64 freshSms = rig.Add(fresh);

    for (int value : {9, -3, 100})
    {
        rig.SetProperty(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, value);
        rig.SetProperty(Properties::CM_PROP_HISTORY_SETTINGS_SMS_HISTORY_LOG_DURATION, value);
        EXPECT_EQ(rig.Visible().size(), 4u) << value;
    }
    // The week now set for SMS removes the one that is ten days old. The call of the same age
    // stays, and so does the one three years old, because the setting for calls still holds 100
    // from the loop.
    rig.SetProperty(Properties::CM_PROP_HISTORY_SETTINGS_SMS_HISTORY_LOG_DURATION, 2);
    EXPECT_EQ(rig.Visible(),
              (std::vector<qint64>{HistoryTestRig::Plain(oldCall), HistoryTestRig::Plain(oldQueueCall),
                                   HistoryTestRig::Plain(freshSms)}));
    EXPECT_EQ(rig.History().GetEntry(oldSms), nullptr);
    EXPECT_EQ(rig.Rows("HISTORY_SMS"), 1);
}

TEST_F(HistoryRetentionTest, OnlyUpdatesOfTheHistorySettingsReapplyTheRules)
{
    rig.LogIn();
    rig.Deliver();
    rig.recorder.Clear();
    rig.SetProperty(Properties::CM_PROP_HISTORY_SETTINGS_CHAT_HISTORY_LOG_DURATION, 3);
    // The chat setting also counts as a history setting: the rules run again and the group event
    // comes even though there is no entry to remove.
    EXPECT_EQ(rig.recorder.Values(DeleteHistoryGroupEvent::EventType), (std::vector<qint64>{255}));

    rig.recorder.Clear();
    // 400 days is more than the default year, so this call would disappear if one of the next two
    // changes applied the rules again. Neither removing a property nor changing the row limit does
    // so.
    const CLInt64 call = rig.Add(
        HistoryTestRig::Call(QStringLiteral("1"), QStringLiteral("a"), 1, rig.clock.seconds - 400 * 86400LL));
    rig.Configuration().RemoveProperty(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, false);
    rig.SetProperty(Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT, 5);
    rig.Deliver();
    EXPECT_EQ(rig.recorder.Count(DeleteHistoryGroupEvent::EventType), 0u);
    EXPECT_NE(rig.History().GetEntry(call), nullptr);
}

// The row limit and the age limits deleted statement by statement (and memory first): a failure
// left destinations without their entry, or entries in memory without rows.
TEST_F(HistoryRetentionTest, AFailedTrimLeavesRowsAndMemoryAsTheyWere)
{
    qint64 oldest = 0;
    {
        SqliteFile file(rig.DatabasePath());
        oldest = Seed(file, 2, rig.clock.seconds - 20 * 86400LL);
        Seed(file, 1, rig.clock.seconds - 60);
        Seed(file, 2, rig.clock.seconds - 30);
        // Destination and SMS rows can still be deleted while the History rows refuse, so a trim
        // without a rollback would show in the counts of those two tables.
        ASSERT_TRUE(file.Exec("CREATE TRIGGER refuse_deletion BEFORE DELETE ON History "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    rig.Configuration().SetPropertyValue(Properties::CM_PROP_UI_SETTINGS_HISTORY_ENTRIES_LIMIT, 2, false);
    // Three rows exceed the limit of 2, but the trim is refused. The login still loads all three
    // instead of failing or dropping the oldest from memory.
    rig.LogIn();
    EXPECT_EQ(rig.Rows("History"), 3);
    EXPECT_EQ(rig.Rows("HISTORY_DEST"), 3);
    EXPECT_EQ(rig.Rows("HISTORY_SMS"), 2);
    EXPECT_EQ(rig.Visible().size(), 3u);

    // A week as the limit would remove the SMS that is 20 days old. This goes through the age
    // limit, not the row limit, and has to leave memory and rows alone in the same way.
    rig.SetProperty(Properties::CM_PROP_HISTORY_SETTINGS_SMS_HISTORY_LOG_DURATION, 2);
    EXPECT_TRUE(Loaded(oldest));
    EXPECT_EQ(rig.Rows("HISTORY_SMS"), 2);
    {
        SqliteFile file(rig.DatabasePath());
        ASSERT_TRUE(file.Exec("DROP TRIGGER refuse_deletion"));
    }
    // Value 1 keeps everything since the start of yesterday: the SMS that is 20 days old goes with
    // its parts, the one 30 seconds old stays.
    rig.SetProperty(Properties::CM_PROP_HISTORY_SETTINGS_SMS_HISTORY_LOG_DURATION, 1);
    EXPECT_FALSE(Loaded(oldest));
    EXPECT_EQ(rig.Rows("HISTORY_SMS"), 1);
    EXPECT_EQ(rig.Rows("HISTORY_DEST"), 2);
}

} // namespace

HISTORY_TEST_MAIN
