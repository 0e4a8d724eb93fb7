#include "HistoryTestRig.h"

namespace
{

class HistoryTablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.Ready());
        rig.clock.seconds = HistoryTestRig::LocalSeconds("2026-06-15 12:00:00");
        rig.LogIn();
    }
    // The entry after a log-out and a new log-in.
    HistoryEntry* Reloaded(const CLInt64& id)
    {
        rig.StopHistory();
        EXPECT_EQ(rig.StartHistory(), CLStatusCode());
        return rig.History().GetEntry(id);
    }
    HistoryTestRig rig;
};

TEST_F(HistoryTablesTest, TheSchemaOfTheThreeTablesIsTheStoredOne)
{
    SqliteFile file(rig.DatabasePath());
    EXPECT_EQ(
        file.Texts("SELECT sql FROM sqlite_master WHERE name IN ('History', 'HISTORY_DEST', 'HISTORY_SMS') "
                   "ORDER BY name"),
        (std::vector<std::string>{
            "CREATE TABLE HISTORY_DEST (   ID INTEGER PRIMARY KEY,   HISTORY_ID INTEGER NOT NULL,   DEST_ID "
            "INTEGER NOT NULL,   DEST_NAME VARCHAR2(120) NOT NULL,   DEST_NUMBER VARCHAR2(300) NOT NULL,   "
            "STATUS "
            "INTEGER  NOT NULL,   STATUS_TIME TIMESTAMP NOT NULL,   BILLED BOOLEAN NOT NULL,   constraint "
            "FK_HISTDEST_REF_HIST foreign key (HISTORY_ID) references History(id))",
            "CREATE TABLE HISTORY_SMS (   ID INTEGER PRIMARY KEY,   HISTORY_ID INTEGER NOT NULL,   REFERENCE "
            "INTEGER NOT NULL,   SMS_REFERENCE INTEGER NOT NULL,   DELIVERY_REPORT BOOLEAN NOT NULL,   "
            "DELIVERY_TIME TIMESTAMP NOT NULL DEFAULT 0,   MESSAGE_TEXT VARCHAR(1000),   constraint "
            "FK_HISTSMS_REF_HIST foreign key (HISTORY_ID) references History(id))",
            "CREATE TABLE History (  id            INTEGER PRIMARY KEY NOT NULL,  from_id       INTEGER      "
            "  "
            "     NOT NULL,  from_name     TEXT                NOT NULL,  from_number   TEXT                "
            "NOT "
            "NULL,  incoming      BOOLEAN             NOT NULL,  is_read       BOOLEAN             NOT NULL, "
            " "
            "type          INTEGER             NOT NULL,  entry_time    TIMESTAMP           NOT NULL,  "
            "duration  "
            "    TIMESTAMP           NOT NULL,  term_reason   TEXT)",
        }));
}

TEST_F(HistoryTablesTest, AnSmsWithoutSmsPartWritesARowOfZerosAndStaysWithoutPart)
{
    auto* sms =
        new HistoryEntry(CLString(QStringLiteral("+441234567")), CLString(), HistoryEntry::TYPE_SMS, false);
    const CLInt64 id = rig.Add(sms);
    EXPECT_EQ(rig.History().GetEntry(id)->GetOwnSmsMessage(), nullptr);
    SqliteFile file(rig.DatabasePath());
    EXPECT_EQ(
        file.Texts("SELECT HISTORY_ID || ',' || REFERENCE || ',' || SMS_REFERENCE || ',' || DELIVERY_REPORT "
                   "|| ',' || DELIVERY_TIME || ',[' || MESSAGE_TEXT || ']' FROM HISTORY_SMS"),
        (std::vector<std::string>{std::to_string(HistoryTestRig::Plain(id)) + ",0,0,0,0,[]"}));
}

TEST_F(HistoryTablesTest, SmsReferencesAndTimesReadBack)
{
    auto* sms =
        new HistoryEntry(CLString(QStringLiteral("+441234567")), CLString(), HistoryEntry::TYPE_SMS, false);
    auto* message = new HistoryEntry::SmsMessage;
    message->SetReference(300);
    message->SetSmsReference(45);
    message->SetReport(3);
    const long long noon = HistoryTestRig::LocalSeconds("2026-03-04 12:00:00");
    message->SetDeliveryTime(CLDateTime(noon * 1000));
    message->SetText(CLString(QString::fromUtf8("Grüße")));
    sms->SetSmsMessage(message);
    const CLInt64 id = rig.Add(sms);

    const HistoryEntry* loaded = Reloaded(id);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetOwnSmsMessage(), nullptr);
    EXPECT_EQ(loaded->GetSmsMessage()->GetReference(), 300u);
    EXPECT_EQ(loaded->GetSmsMessage()->GetSmsReference(), 45);
    EXPECT_EQ(loaded->GetSmsMessage()->GetReport(), 3);
    EXPECT_EQ(loaded->GetSmsMessage()->GetDeliveryTime().GetTimeSeconds(), noon);
    EXPECT_EQ(loaded->GetSmsMessage()->GetText().ToQStringFromUtf8(), QString::fromUtf8("Grüße"));
    EXPECT_EQ(SqliteFile(rig.DatabasePath()).Texts("SELECT hex(MESSAGE_TEXT) FROM HISTORY_SMS"),
              (std::vector<std::string>{"4772C3BCC39F65"}));
}

TEST_F(HistoryTablesTest, TerminationReasonsAreStoredAsTextAndReadBack)
{
    struct Case
    {
        const char* stored; // NULL when nullptr
        int reason;
        const char* transferredTo;
    };
    const Case cases[] = {
        {"TRANSFERRED2345", 7, "2345"},
        {"BUSYX", 2, ""},
        {"busy", 0, ""},
        {nullptr, 0, ""},
        {"PARKED", 6, ""},
        {"ANSWERED_ELSEWHERE", 1, ""},
        {"", 0, ""},
    };
    // Written by the service: reason 7 with its number.
    auto* transferred =
        HistoryTestRig::Call(QStringLiteral("100"), QStringLiteral("Ann"), 1, rig.clock.seconds - 60);
    transferred->SetTerminationReason(HistoryEntry::TRANSFERRED);
    transferred->SetTransferredTo(CLString(QStringLiteral("2345")));
    const CLInt64 written = rig.Add(transferred);
    EXPECT_EQ(SqliteFile(rig.DatabasePath())
                  .Texts("SELECT term_reason FROM History WHERE id = " +
                         std::to_string(HistoryTestRig::Plain(written))),
              (std::vector<std::string>{"TRANSFERRED2345"}));
    // Written as stored texts, read by the load.
    rig.StopHistory();
    std::vector<qint64> ids;
    {
        SqliteFile file(rig.DatabasePath());
        for (const Case& one : cases)
        {
            const std::string reason = one.stored != nullptr ? "'" + std::string(one.stored) + "'" : "NULL";
            ASSERT_TRUE(
                file.Exec("INSERT INTO History (from_id, from_name, from_number, incoming, is_read, type, "
                          "entry_time, duration, term_reason) VALUES (-1, 'x', '1', 0, 0, 1, " +
                          std::to_string(rig.clock.seconds - 30) + ", 0, " + reason + ")"));
            ids.push_back(file.Number("SELECT max(id) FROM History"));
        }
    }
    ASSERT_EQ(rig.StartHistory(), CLStatusCode());
    const HistoryEntry* reread = rig.History().GetEntry(written);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->GetTerminationReason(), HistoryEntry::TRANSFERRED);
    EXPECT_TRUE(reread->GetTransferredTo() == L"2345");
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const HistoryEntry* entry = rig.History().GetEntry(CLInt64(ids[i]));
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(entry->GetTerminationReason(), cases[i].reason) << i;
        EXPECT_EQ(entry->GetTransferredTo().ToQStringFromUtf8(), QString::fromLatin1(cases[i].transferredTo))
            << i;
    }
}

TEST_F(HistoryTablesTest, TimesAreWholeSeconds)
{
    const long long ten = HistoryTestRig::LocalSeconds("2026-05-06 10:00:00");
    auto* entry = HistoryTestRig::Call(QStringLiteral("100"), QStringLiteral("Ann"), 1, 0);
    entry->SetTime(CLDateTime(ten * 1000 + 900));
    const CLInt64 id = rig.Add(entry);
    const HistoryEntry* loaded = Reloaded(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetTime().GetTimeMilliseconds(), ten * 1000);
}

// Times travelled as 32-bit seconds and wrapped in 2038: a later entry then looked older than any
// cut-off and was deleted.
TEST_F(HistoryTablesTest, AnEntryAfter2038KeepsItsExactSecond)
{
    const long long later = HistoryTestRig::LocalSeconds("2040-06-01 08:30:15");
    auto* entry = HistoryTestRig::Call(QStringLiteral("100"), QStringLiteral("Ann"), 1, later);
    auto* sms =
        new HistoryEntry(CLString(QStringLiteral("+441234567")), CLString(), HistoryEntry::TYPE_SMS, false);
    sms->SetTime(CLDateTime(later * 1000));
    auto* message = new HistoryEntry::SmsMessage;
    message->SetReference(4000000000u);
    message->SetDeliveryTime(CLDateTime((later + 5) * 1000));
    sms->SetSmsMessage(message);
    const CLInt64 id = rig.Add(entry);
    const CLInt64 smsId = rig.Add(sms);

    SqliteFile file(rig.DatabasePath());
    EXPECT_EQ(file.Texts("SELECT typeof(entry_time) || ',' || entry_time FROM History WHERE id = " +
                         std::to_string(HistoryTestRig::Plain(id))),
              (std::vector<std::string>{"integer," + std::to_string(later)}));
    EXPECT_EQ(file.Texts("SELECT REFERENCE || ',' || DELIVERY_TIME FROM HISTORY_SMS"),
              (std::vector<std::string>{"4000000000," + std::to_string(later + 5)}));

    rig.clock.seconds = later + 3600;
    const HistoryEntry* loaded = Reloaded(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetTime().GetTimeSeconds(), later);
    EXPECT_EQ(loaded->GetDestinations().Get(0)->GetStatusTime().GetTimeSeconds() > 0, true);
    const HistoryEntry* loadedSms = rig.History().GetEntry(smsId);
    ASSERT_NE(loadedSms, nullptr);
    EXPECT_EQ(loadedSms->GetSmsMessage()->GetReference(), 4000000000u);
    EXPECT_EQ(loadedSms->GetSmsMessage()->GetDeliveryTime().GetTimeSeconds(), later + 5);
}

} // namespace

HISTORY_TEST_MAIN
