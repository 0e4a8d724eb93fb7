#include "CLDateTime.h"
#include "ErrorLogEvents.h"
#include "EventDispatcher.h"
#include "StorageTestEnvironment.h"

#include <gtest/gtest.h>

namespace
{

// Keeps a copy of every error-log event it hears (sent without a main listener, so on the
// sending thread).
class Recorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override { events.push_back(event); }
    std::vector<CommunicatorEvent> events;
};

class ErrorLogManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
        m_log = m_environment.Core().ErrorLog();
        ASSERT_NE(m_log, nullptr);
        m_environment.Core().Events().ConnectEvent(&m_recorder, AddErrorLogEntryEvent::EventType);
        m_environment.Core().Events().ConnectEvent(&m_recorder, UpdateErrorLogEntriesEvent::EventType);
    }
    void TearDown() override
    {
        m_environment.Core().Events().DisconnectEvent(&m_recorder, AddErrorLogEntryEvent::EventType);
        m_environment.Core().Events().DisconnectEvent(&m_recorder, UpdateErrorLogEntriesEvent::EventType);
    }
    void LogIn()
    {
        m_environment.SetLogin("grace");
        ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode());
        ASSERT_EQ(m_log->Start(), CLStatusCode());
    }
    void AddRow(long long second, int code, int action = ErrorLogEntry::ACTION_MAKE_CALL)
    {
        CLObjectHashMap row;
        row.Put(CLString(L"ERROR_TIME"), new CLInt64(second));
        row.Put(CLString(L"PERFORMED_ACTION"), new CLInteger(action));
        row.Put(CLString(L"ERROR_CODE"), new CLInteger(code));
        row.Put(CLString(L"IS_READ"), new CLInteger(0));
        ASSERT_TRUE(m_environment.Storage().Add(StorageManager::TABLE_ERROR_LOG, row));
    }
    long long Rows()
    {
        return SqliteFile(m_environment.UserPath("grace")).Number("SELECT COUNT(*) FROM ERROR_LOG");
    }

    StorageTestEnvironment m_environment;
    ErrorLogManager* m_log = nullptr;
    Recorder m_recorder;
};

TEST_F(ErrorLogManagerTest, NothingIsRecordedBeforeLoginOrWithCodeZero)
{
    m_log->LogError(ErrorLogEntry::ACTION_MAKE_CALL, 5, CLString(L"before login"));
    m_log->LogInfo(ErrorLogEntry::ACTION_MAKE_CALL, CLString(L"before login"));
    LogIn();
    m_log->LogError(ErrorLogEntry::ACTION_MAKE_CALL, 0, CLString(L"no error"));
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_EQ(Rows(), 0);
    ASSERT_EQ(m_log->Stop(), CLStatusCode());
    m_log->LogError(ErrorLogEntry::ACTION_MAKE_CALL, 5, CLString(L"after logout"));
    EXPECT_TRUE(m_recorder.events.empty());
}

TEST_F(ErrorLogManagerTest, AnEntryIsStoredAndAnnounced)
{
    LogIn();
    const long long before = CLDateTime::CurrentTimeSeconds();
    m_log->LogError(ErrorLogEntry::ACTION_BLIND_TRANSFER, -13, CLString(L"Transfer failed"));
    m_log->LogInfo(ErrorLogEntry::ACTION_IMPORT_CSV_CONTACTS, CLString(L"Imported"));
    ASSERT_EQ(m_recorder.events.size(), 2u);
    const ErrorLogEntry entry = AddErrorLogEntryEvent::GetErrorEntry(m_recorder.events[0]);
    EXPECT_TRUE(ErrorLogEvent::IsSuccess(m_recorder.events[0]));
    EXPECT_EQ(entry.GetCode(), -13);
    EXPECT_TRUE(entry.GetDescription() == L"Transfer failed");
    EXPECT_EQ(entry.GetPerformedAction(), ErrorLogEntry::ACTION_BLIND_TRANSFER);
    EXPECT_GE(entry.GetTime().GetTimeSeconds(), before);
    EXPECT_EQ(entry.GetTime().GetTimeMilliseconds() % 1000, 0);
    EXPECT_FALSE(entry.IsRead());
    EXPECT_TRUE(AddErrorLogEntryEvent::GetErrorEntry(m_recorder.events[1]).IsRead());

    SqliteFile file(m_environment.UserPath("grace"));
    EXPECT_EQ(
        file.Texts(
            "SELECT PERFORMED_ACTION || ',' || ERROR_CODE || ',' || IS_READ FROM ERROR_LOG ORDER BY rowid"),
        (std::vector<std::string>{"8,-13,0", "39,0,1"}));
}

TEST_F(ErrorLogManagerTest, AnEntryThatCannotBeStoredIsStillAnnounced)
{
    LogIn();
    ASSERT_EQ(m_environment.Storage().Stop(), CLStatusCode());
    m_log->LogError(ErrorLogEntry::ACTION_MAKE_CALL, 3, CLString(L"no database"));
    ASSERT_EQ(m_recorder.events.size(), 1u);
    EXPECT_FALSE(ErrorLogEvent::IsSuccess(m_recorder.events[0]));
    EXPECT_FALSE(m_log->markErrorLogEntriesAsRead());
    CLList<ErrorLogEntry> entries;
    EXPECT_FALSE(m_log->GetErrorLogList(entries, CLDateTime(0)));
}

TEST_F(ErrorLogManagerTest, TheListKeepsTheNewestHundredNewestFirst)
{
    LogIn();
    for (int second = 1; second <= 130; ++second)
        AddRow(1000 + second, second);
    CLList<ErrorLogEntry> entries;
    ASSERT_TRUE(m_log->GetErrorLogList(entries, CLDateTime(0)));
    EXPECT_EQ(Rows(), 100);
    ASSERT_EQ(entries.Count(), 100);
    EXPECT_EQ(entries.Get(0)->GetCode(), 130);
    EXPECT_EQ(entries.Get(99)->GetCode(), 31);
    EXPECT_EQ(entries.Get(0)->GetTime().GetTimeSeconds(), 1130);
    EXPECT_TRUE(entries.Get(0)->GetDescription().IsEmpty());

    CLList<ErrorLogEntry> later;
    CLDateTime newest;
    newest.SetTimeSeconds(1130);
    ASSERT_TRUE(m_log->GetErrorLogList(later, newest));
    EXPECT_EQ(later.Count(), 0);
    newest.SetTimeSeconds(1128);
    ASSERT_TRUE(m_log->GetErrorLogList(later, newest));
    EXPECT_EQ(later.Count(), 2);
}

// An action this program does not know, read back from the table, keeps its number.
TEST_F(ErrorLogManagerTest, UnknownActionsReadBackAsTheyAreStored)
{
    LogIn();
    AddRow(1000, 5, 99);
    AddRow(1001, 5, -7);
    CLList<ErrorLogEntry> entries;
    ASSERT_TRUE(m_log->GetErrorLogList(entries, CLDateTime(0)));
    ASSERT_EQ(entries.Count(), 2);
    EXPECT_EQ(entries.Get(0)->GetPerformedAction(), -7);
    EXPECT_EQ(entries.Get(1)->GetPerformedAction(), 99);
}

// The surplus is picked and deleted by row id: rows sharing a second with it stay.
TEST_F(ErrorLogManagerTest, TheTrimKeepsRowsThatShareASecondWithTheSurplus)
{
    LogIn();
    for (int i = 1; i <= 130; ++i)
        AddRow(5000, i);
    CLList<ErrorLogEntry> entries;
    ASSERT_TRUE(m_log->GetErrorLogList(entries, CLDateTime(0)));
    EXPECT_EQ(Rows(), 100);
    ASSERT_EQ(entries.Count(), 100);
    EXPECT_EQ(entries.Get(0)->GetCode(), 130);
    EXPECT_EQ(entries.Get(99)->GetCode(), 31);
}

TEST_F(ErrorLogManagerTest, MarkingReadIsStoredAndAnnounced)
{
    LogIn();
    EXPECT_TRUE(m_log->markErrorLogEntriesAsRead());
    ASSERT_EQ(m_recorder.events.size(), 1u);
    EXPECT_EQ(m_recorder.events[0].GetType(), UpdateErrorLogEntriesEvent::EventType);
    EXPECT_TRUE(ErrorLogEvent::IsSuccess(m_recorder.events[0]));
    AddRow(10, 1);
    AddRow(11, 2);
    EXPECT_TRUE(m_log->markErrorLogEntriesAsRead());
    SqliteFile file(m_environment.UserPath("grace"));
    EXPECT_EQ(file.Number("SELECT COUNT(*) FROM ERROR_LOG WHERE IS_READ = 1"), 2);
}

TEST(ErrorLogEntryTest, DefaultsAndEquality)
{
    const ErrorLogEntry empty;
    EXPECT_TRUE(empty.GetDescription().IsEmpty());
    EXPECT_EQ(empty.GetTime().GetTimeMilliseconds(), 0);
    EXPECT_EQ(empty.GetPerformedAction(), 0);
    EXPECT_EQ(empty.GetCode(), 0);
    EXPECT_FALSE(empty.IsRead());
    const ErrorLogEntry entry(CLString(L"x"), CLDateTime(2000), ErrorLogEntry::ACTION_PARK_CALL, 7, true);
    EXPECT_TRUE(entry == ErrorLogEntry(entry));
    EXPECT_FALSE(entry == empty);
    const AddErrorLogEntryEvent event(entry);
    EXPECT_TRUE(event.GetErrorEntry() == entry);
    EXPECT_FALSE(event.IsSuccess());
    EXPECT_TRUE(AddErrorLogEntryEvent::GetErrorEntry(CommunicatorEvent()) == empty);
}

} // namespace
