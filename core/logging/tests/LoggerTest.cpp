#include "Logger.h"
#include "FileLogger.h"
#include "LoggerFacade.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Record
{
    int level;
    std::wstring tag;
    std::wstring method;
    std::wstring message;
};

// A sink that keeps every record it receives and counts the threads inside it.
class RecordingSink : public LoggerInterface
{
public:
    explicit RecordingSink(const wchar_t* classname, bool* deleted = nullptr)
        : m_classname(classname), m_deleted(deleted)
    {
    }
    ~RecordingSink() override
    {
        if (m_deleted != nullptr)
            *m_deleted = true;
    }

    const CLString& Classname() const override { return m_classname; }
    void Error(const CLString& t, const CLString& m, const CLString& s) override
    {
        Keep(LogLevel::Error, t, m, s);
    }
    void Warning(const CLString& t, const CLString& m, const CLString& s) override
    {
        Keep(LogLevel::Warning, t, m, s);
    }
    void Info(const CLString& t, const CLString& m, const CLString& s) override
    {
        Keep(LogLevel::Info, t, m, s);
    }
    void Debug(const CLString& t, const CLString& m, const CLString& s) override
    {
        Keep(LogLevel::Debug, t, m, s);
    }
    void Trace(const CLString& t, const CLString& m, const CLString& s) override
    {
        Keep(LogLevel::Trace, t, m, s);
    }

    std::vector<Record> Records()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_records;
    }
    int Inside() const { return m_inside.load(); }

private:
    void Keep(int level, const CLString& tag, const CLString& method, const CLString& message)
    {
        ++m_inside;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_records.push_back({level, tag.ToUnicode(), method.ToUnicode(), message.ToUnicode()});
        }
        std::this_thread::yield();
        --m_inside;
    }

    CLString m_classname;
    bool* m_deleted;
    std::mutex m_mutex;
    std::vector<Record> m_records;
    std::atomic<int> m_inside{0};
};

void Submit(Logger* logger, int level, const CLString& tag, const CLString& method, const CLString& message)
{
    switch (level)
    {
    case LogLevel::Error:
        logger->Error(tag, method, message);
        break;
    case LogLevel::Warning:
        logger->Warning(tag, method, message);
        break;
    case LogLevel::Info:
        logger->Info(tag, method, message);
        break;
    case LogLevel::Debug:
        logger->Debug(tag, method, message);
        break;
    default:
        logger->Trace(tag, method, message);
        break;
    }
}

const int allLevels[] = {LogLevel::Error, LogLevel::Warning, LogLevel::Info, LogLevel::Debug,
                         LogLevel::Trace};

// The logger is shared by the whole program: every test takes out its sinks and restores the mask.
class LoggerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (LoggerInterface* sink : m_attached)
        {
            if (Logger::Instance()->DetachLogger(sink))
                delete sink;
        }
        Logger::Instance()->SetLogLevel(15);
    }
    template <class Sink> Sink* Attach(Sink* sink)
    {
        EXPECT_TRUE(Logger::Instance()->AttachLogger(sink));
        m_attached.push_back(sink);
        return sink;
    }

    TempEnvironment m_environment;
    std::vector<LoggerInterface*> m_attached;
};
} // namespace

TEST_F(LoggerTest, MaskDecidesWhichLevelsReachTheSinks)
{
    RecordingSink* sink = Attach(new RecordingSink(L"RecordingSink"));
    struct Case
    {
        int mask;
        std::vector<int> passed;
    };
    const Case cases[] = {
        {15, {LogLevel::Error, LogLevel::Warning, LogLevel::Info, LogLevel::Debug}},
        {31, {LogLevel::Error, LogLevel::Warning, LogLevel::Info, LogLevel::Debug, LogLevel::Trace}},
        {0, {}},
        {1, {LogLevel::Error}},
        {LogLevel::Warning | LogLevel::Trace, {LogLevel::Warning, LogLevel::Trace}},
    };
    size_t seen = 0;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Logger::Instance()->SetLogLevel(c.mask));
        for (int level : allLevels)
            Submit(Logger::Instance(), level, L"Tag", L"Method", L"text");
        const std::vector<Record> records = sink->Records();
        ASSERT_EQ(records.size(), seen + c.passed.size()) << "mask " << c.mask;
        for (size_t i = 0; i < c.passed.size(); ++i)
            EXPECT_EQ(records[seen + i].level, c.passed[i]) << "mask " << c.mask;
        seen = records.size();
    }
}

TEST_F(LoggerTest, TagReachesTheSinksAsExactly25Characters)
{
    RecordingSink* sink = Attach(new RecordingSink(L"RecordingSink"));
    struct Case
    {
        const wchar_t* tag;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"SubmitRequestResponseParser", L"SubmitRequestResponsePars"},
        {L"ABC", L"ABC" + std::wstring(22, L' ')},
        {L"", std::wstring(25, L' ')},
        {L"ExactlyTwentyFiveCharsTag", L"ExactlyTwentyFiveCharsTag"},
        {L"ThirtyCharactersLongTagXXXXXX!", L"ThirtyCharactersLongTagXX"},
    };
    for (const Case& c : cases)
        Logger::Instance()->Info(c.tag, L"  method  ", L" message with blanks ");
    const std::vector<Record> records = sink->Records();
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(records[i].tag, cases[i].expected);
        EXPECT_EQ(records[i].method, L"  method  ");
        EXPECT_EQ(records[i].message, L" message with blanks ");
    }
}

TEST_F(LoggerTest, FacadeLogsUnderItsTagWithTheCallingMethod)
{
    RecordingSink* sink = Attach(new RecordingSink(L"RecordingSink"));
    Logger::Instance()->SetLogLevel(31);
    const LoggerFacade facade(L"StorageManager");
    facade.Error("Setup", L"e");
    facade.Warning(L"Start", L"w");
    facade.Info("Stop", L"i");
    facade.Debug("Run", L"d");
    facade.Trace("Run", CLString::Format(L"%d items", 3));

    const std::vector<Record> records = sink->Records();
    ASSERT_EQ(records.size(), 5u);
    const std::wstring tag = L"StorageManager" + std::wstring(11, L' ');
    const Record expected[] = {{LogLevel::Error, tag, L"Setup", L"e"},
                               {LogLevel::Warning, tag, L"Start", L"w"},
                               {LogLevel::Info, tag, L"Stop", L"i"},
                               {LogLevel::Debug, tag, L"Run", L"d"},
                               {LogLevel::Trace, tag, L"Run", L"3 items"}};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(records[i].level, expected[i].level);
        EXPECT_EQ(records[i].tag, expected[i].tag);
        EXPECT_EQ(records[i].method, expected[i].method);
        EXPECT_EQ(records[i].message, expected[i].message);
    }
}

TEST_F(LoggerTest, SecondSinkOfOneClassIsRefusedAndDeleted)
{
    RecordingSink* first = Attach(new RecordingSink(L"RecordingSink"));
    bool secondDeleted = false;
    EXPECT_FALSE(Logger::Instance()->AttachLogger(new RecordingSink(L"RecordingSink", &secondDeleted)));
    EXPECT_TRUE(secondDeleted);
    EXPECT_TRUE(Logger::Instance()->LoggerTypeExists(first));

    // The attached sink itself offered again stays attached and alive.
    EXPECT_FALSE(Logger::Instance()->AttachLogger(first));

    RecordingSink* other = Attach(new RecordingSink(L"OtherSink"));
    Logger::Instance()->Error(L"T", L"M", L"one record");
    EXPECT_EQ(first->Records().size(), 1u);
    EXPECT_EQ(other->Records().size(), 1u);
}

TEST_F(LoggerTest, DetachHandsTheSinkBackWithoutDeletingIt)
{
    bool deleted = false;
    RecordingSink sink(L"RecordingSink", &deleted);
    ASSERT_TRUE(Logger::Instance()->AttachLogger(&sink));
    EXPECT_TRUE(Logger::Instance()->DetachLogger(&sink));
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(Logger::Instance()->DetachLogger(&sink));
    EXPECT_FALSE(Logger::Instance()->LoggerTypeExists(&sink));
    Logger::Instance()->Error(L"T", L"M", L"after detach");
    EXPECT_TRUE(sink.Records().empty());
}

// No record is inside a sink once DetachLogger has returned, so its owner may delete it at once.
TEST_F(LoggerTest, DetachWaitsForRecordsInsideTheSink)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
    {
        writers.emplace_back(
            [&stop]
            {
                const LoggerFacade facade(L"Writer");
                while (!stop.load())
                    facade.Info("Run", L"record");
            });
    }
    int received = 0;
    for (int round = 0; round < 200; ++round)
    {
        RecordingSink* sink = new RecordingSink(L"RecordingSink");
        ASSERT_TRUE(Logger::Instance()->AttachLogger(sink));
        while (sink->Records().size() < 3)
            std::this_thread::yield();
        ASSERT_TRUE(Logger::Instance()->DetachLogger(sink));
        EXPECT_EQ(sink->Inside(), 0);
        received += static_cast<int>(sink->Records().size());
        delete sink;
    }
    stop = true;
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_GE(received, 600);
}

// The logger service replaces the file sink at a login while other threads keep logging.
TEST_F(LoggerTest, FileSinkCanBeReplacedWhileThreadsLog)
{
    const int threadCount = 6;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < threadCount; ++t)
    {
        writers.emplace_back(
            [&stop, t]
            {
                const LoggerFacade facade(L"Writer");
                for (int n = 0; !stop.load(); ++n)
                    facade.Info("Run", CLString::Format(L"thread %d line %d", t, n));
            });
    }
    std::vector<std::string> paths;
    LoggerInterface* current = nullptr;
    for (int round = 0; round < 40; ++round)
    {
        paths.push_back(m_environment.File("log" + std::to_string(round) + ".log"));
        if (current != nullptr)
        {
            ASSERT_TRUE(Logger::Instance()->DetachLogger(current));
            delete current;
        }
        current = new FileLogger(CLString(paths.back().c_str(), CLFixedString::CONVERSION_LATIN1), 50u << 20);
        ASSERT_TRUE(Logger::Instance()->AttachLogger(current));
        std::this_thread::yield();
    }
    stop = true;
    for (std::thread& writer : writers)
        writer.join();
    ASSERT_TRUE(Logger::Instance()->DetachLogger(current));
    delete current;

    // Every line that reached a file is whole.
    for (const std::string& path : paths)
    {
        FILE* file = std::fopen(path.c_str(), "r");
        ASSERT_NE(file, nullptr) << path;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, file) != nullptr)
        {
            const std::string line = buffer;
            EXPECT_EQ(line.back(), '\n');
            EXPECT_NE(line.find("| Run | thread "), std::string::npos) << line;
        }
        std::fclose(file);
    }
}
