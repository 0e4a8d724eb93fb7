#include "FileLogger.h"
#include "CLDateTime.h"
#include "Logger.h"
#include "LoggerFacade.h"
#include "TempEnvironment.h"
#include "TextFormCases.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
const std::regex linePattern(R"(^\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})\] )"
                             R"((ERROR  |WARNING|INFO   |DEBUG  |TRACE  ) \| (.{25}) \| (.*?) \| (.*)$)");

std::string ReadHead(const std::string& path, size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(count));
    head.resize(static_cast<size_t>(in.gcount()));
    return head;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Exists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

off_t SizeOf(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// A file of `size` bytes (sparse past `content`).
void MakeFile(const std::string& path, const std::string& content, off_t size)
{
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

CLString PathText(const std::string& path)
{
    return CLString(path.c_str(), CLFixedString::CONVERSION_LATIN1);
}

// Every test writes into its own temporary folder; the shared logger gets its sink and mask back.
class FileLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override { m_logPath = m_environment.File("brevon.log"); }
    void TearDown() override
    {
        if (m_sink != nullptr && Logger::Instance()->DetachLogger(m_sink))
            delete m_sink;
        Logger::Instance()->SetLogLevel(15);
    }
    void AttachSink(unsigned int sizeLimit = 50u << 20)
    {
        m_sink = new FileLogger(PathText(m_logPath), sizeLimit);
        ASSERT_TRUE(Logger::Instance()->AttachLogger(m_sink));
    }
    void CloseSink()
    {
        ASSERT_TRUE(Logger::Instance()->DetachLogger(m_sink));
        delete m_sink;
        m_sink = nullptr;
    }

    TempEnvironment m_environment;
    std::string m_logPath;
    FileLogger* m_sink = nullptr;
};
} // namespace

TEST_F(FileLoggerTest, LinesHaveTheFixedFormatWithUtcTime)
{
    ::setenv("TZ", "XYZ-05:30", 1);
    ::tzset();
    AttachSink();
    Logger::Instance()->SetLogLevel(31);
    const LoggerFacade facade(L"LoggerManager");
    const long long before = CLDateTime::CurrentTimeMilliseconds();
    facade.Error("Start", L"first");
    facade.Warning("Start", L"second");
    facade.Info("Setup", L"Setting log level to 31!");
    facade.Debug("Run", L"a | b");
    facade.Trace("Run", L"");
    const long long after = CLDateTime::CurrentTimeMilliseconds();
    CloseSink();
    ::unsetenv("TZ");
    ::tzset();

    struct Expected
    {
        const char* level;
        const char* method;
        const char* message;
    };
    const Expected expected[] = {{"ERROR  ", "Start", "first"},
                                 {"WARNING", "Start", "second"},
                                 {"INFO   ", "Setup", "Setting log level to 31!"},
                                 {"DEBUG  ", "Run", "a | b"},
                                 {"TRACE  ", "Run", ""}};
    const std::vector<std::string> lines = ReadLines(m_logPath);
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, linePattern)) << lines[i];
        EXPECT_EQ(match[2], expected[i].level);
        EXPECT_EQ(match[3], "LoggerManager            ");
        EXPECT_EQ(match[4], expected[i].method);
        EXPECT_EQ(match[5], expected[i].message);
        const QDateTime time =
            QDateTime::fromString(QString::fromStdString(match[1]), "yyyy-MM-dd HH:mm:ss.zzz");
        ASSERT_TRUE(time.isValid());
        QDateTime utc = time;
        utc.setTimeSpec(Qt::UTC);
        EXPECT_GE(utc.toMSecsSinceEpoch(), before);
        EXPECT_LE(utc.toMSecsSinceEpoch(), after);
    }
    EXPECT_EQ(lines.back().substr(lines.back().size() - 3), " | ");
}

TEST_F(FileLoggerTest, TraceIsWrittenOnlyOnceTheMaskAllowsIt)
{
    AttachSink();
    const LoggerFacade facade(L"Tag");
    facade.Trace("Run", L"hidden");
    Logger::Instance()->SetLogLevel(31);
    facade.Trace("Run", L"shown");
    CloseSink();
    const std::vector<std::string> lines = ReadLines(m_logPath);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("] TRACE   | Tag                       | Run | shown"), std::string::npos)
        << lines[0];
}

TEST_F(FileLoggerTest, TextIsStoredAsUtf8WhetherItHoldsCodePointsOrUtf8Bytes)
{
    AttachSink();
    const LoggerFacade facade(L"Tag");
    const QString text = QString::fromUtf8("M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x93\x9E");
    facade.Info("Run", CLString(text.toStdWString().c_str()));
    facade.Info("Run", CLString(text));
    facade.Info("Run", CLString(L"caf\u00E9 \u00C3\u00A9"));
    const wchar_t noScalarValues[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                                      L'b', 0};
    facade.Info("Run", CLString(noScalarValues));
    CloseSink();
    const std::vector<std::string> lines = ReadLines(m_logPath);
    ASSERT_EQ(lines.size(), 4u);
    const std::string utf8 = "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x93\x9E";
    EXPECT_EQ(lines[0].substr(lines[0].size() - utf8.size()), utf8);
    EXPECT_EQ(lines[1].substr(lines[1].size() - utf8.size()), utf8);
    // Latin-1 code points that do not form UTF-8 stay code points.
    const std::string latin = "caf\xC3\xA9 \xC3\x83\xC2\xA9";
    EXPECT_EQ(lines[2].substr(lines[2].size() - latin.size()), latin);
    const std::string replaced = "| a\xEF\xBF\xBD\xEF\xBF\xBD"
                                 "b";
    EXPECT_EQ(lines[3].substr(lines[3].size() - replaced.size()), replaced);
}

// Each text reaches "brevon.log" as its UTF-8, whichever form it holds, alone and inside a message
// built around it, and reads back as the same text.
TEST_F(FileLoggerTest, BothTextFormsAreWrittenByteForByte)
{
    AttachSink();
    const LoggerFacade facade(L"Tag");
    const std::vector<TextFormCase> cases = TextFormCases();
    for (const TextFormCase& c : cases)
    {
        facade.Info("Run", c.text);
        CLString message(L"user '");
        message += c.text;
        message += L"'";
        facade.Info("Run", message);
    }
    CloseSink();
    const std::vector<std::string> lines = ReadLines(m_logPath);
    ASSERT_EQ(lines.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[2 * i], match, linePattern)) << lines[2 * i];
        EXPECT_EQ(match[5], cases[i].utf8);
        EXPECT_EQ(QString::fromUtf8(match[5].str().c_str()), cases[i].read);
        ASSERT_TRUE(std::regex_match(lines[2 * i + 1], match, linePattern)) << lines[2 * i + 1];
        EXPECT_EQ(match[5], "user '" + cases[i].utf8 + "'");
    }
}

// Text decoded from UTF-8 (XML, HTTP, the databases) holds a character above U+FFFF as a UTF-16
// surrogate pair: it is written as the one character, not as two replacement characters.
TEST_F(FileLoggerTest, SurrogatePairIsWrittenAsOneCharacter)
{
    AttachSink();
    const LoggerFacade facade(L"Tag");
    facade.Info("Run", CLString("call \xF0\x9F\x93\x9E", CLFixedString::CONVERSION_UTF8));
    CloseSink();
    const std::vector<std::string> lines = ReadLines(m_logPath);
    ASSERT_EQ(lines.size(), 1u);
    const std::string utf8 = "| call \xF0\x9F\x93\x9E";
    ASSERT_GE(lines[0].size(), utf8.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - utf8.size()), utf8);
}

TEST_F(FileLoggerTest, LogFileIsCreatedForTheOwnerOnly)
{
    ::umask(022);
    AttachSink();
    Logger::Instance()->Error(L"Tag", L"Run", L"x");
    CloseSink();
    struct stat status;
    ASSERT_EQ(::stat(m_logPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(FileLoggerTest, ExistingLogFileIsMadeTheOwnersOnly)
{
    ::umask(022);
    for (const mode_t widened : {0644, 0666, 0640, 0604, 0700})
    {
        SCOPED_TRACE(widened);
        MakeFile(m_logPath, "kept\n", 5);
        ASSERT_EQ(::chmod(m_logPath.c_str(), widened), 0);
        AttachSink();
        Logger::Instance()->Error(L"Tag", L"Run", L"appended");
        CloseSink();
        struct stat status;
        ASSERT_EQ(::stat(m_logPath.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        const std::vector<std::string> lines = ReadLines(m_logPath);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "kept");
    }
}

TEST_F(FileLoggerTest, MissingFolderSilencesTheSink)
{
    m_logPath = m_environment.File("missing/brevon.log");
    AttachSink();
    Logger::Instance()->Error(L"Tag", L"Run", L"lost");
    CloseSink();
    EXPECT_FALSE(Exists(m_logPath));
}

TEST_F(FileLoggerTest, FileLargerThanTheLimitIsMovedAsideWhenOpened)
{
    const off_t mib = 1 << 20;
    struct Case
    {
        off_t size;
        bool olderGeneration;
        bool rotated;
    };
    const Case cases[] = {
        {60 * mib, true, true},      {60 * mib, false, true}, {50 * mib, true, false},
        {50 * mib + 1, false, true}, {10, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("size " + std::to_string(c.size) + (c.olderGeneration ? " with" : " without") +
                     " an older generation");
        const std::string oldPath = m_logPath + ".old";
        ::unlink(m_logPath.c_str());
        ::unlink(oldPath.c_str());
        MakeFile(m_logPath, "previous run\n", c.size);
        if (c.olderGeneration)
            MakeFile(oldPath, "older run\n", 100);
        AttachSink(50 * mib);
        if (c.rotated)
        {
            EXPECT_EQ(SizeOf(m_logPath), 0);
            EXPECT_EQ(SizeOf(oldPath), c.size);
            EXPECT_EQ(ReadHead(oldPath, 13), "previous run\n");
        }
        else
        {
            EXPECT_EQ(SizeOf(m_logPath), c.size);
            EXPECT_EQ(SizeOf(oldPath), c.olderGeneration ? 100 : -1);
        }
        Logger::Instance()->Error(L"Tag", L"Run", L"new run");
        CloseSink();

        // The line follows what the file held when it was opened; a file kept at exactly the
        // limit is moved aside by that line.
        const bool keptFull = !c.rotated && SizeOf(m_logPath) == 0;
        std::ifstream in(keptFull ? oldPath : m_logPath, std::ios::binary);
        in.seekg(c.rotated ? 0 : c.size);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_NE(line.find("| Run | new run"), std::string::npos) << line;
        EXPECT_FALSE(std::getline(in, line));
    }
}

// A softphone runs for days: the open file starts anew once it passes the limit, keeping one
// ".old" generation, and no line is lost or split.
TEST_F(FileLoggerTest, OpenFileIsMovedAsideOnceItPassesTheLimit)
{
    const unsigned int limit = 4000;
    const std::string oldPath = m_logPath + ".old";
    const std::string previous(limit - 50, 'x');
    MakeFile(m_logPath, previous + "\n", limit - 50 + 1);
    AttachSink(limit);
    const LoggerFacade facade(L"Tag");

    // The content found at opening counts: the first line takes the file past the limit.
    facade.Info("Run", L"line 0");
    ASSERT_TRUE(Exists(oldPath));
    EXPECT_EQ(ReadLines(oldPath).front(), previous);
    EXPECT_EQ(SizeOf(m_logPath), 0);

    const int count = 400;
    for (int n = 1; n < count; ++n)
    {
        facade.Info("Run", CLString::Format(L"line %d", n));
        // One generation only: the file in use and the ".old" file stay near the limit.
        ASSERT_LE(SizeOf(m_logPath), static_cast<off_t>(limit + 100));
        ASSERT_LE(SizeOf(oldPath), static_cast<off_t>(limit + 100));
    }
    CloseSink();

    EXPECT_GT(SizeOf(oldPath), static_cast<off_t>(limit));
    EXPECT_FALSE(Exists(oldPath + ".old"));
    std::vector<std::string> all = ReadLines(oldPath);
    const std::vector<std::string> current = ReadLines(m_logPath);
    all.insert(all.end(), current.begin(), current.end());
    int next = -1;
    for (const std::string& line : all)
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, linePattern)) << line;
        const int n = std::stoi(match[5].str().substr(5));
        if (next >= 0)
        {
            EXPECT_EQ(n, next);
        }
        next = n + 1;
    }
    EXPECT_EQ(next, count);
    struct stat status;
    ASSERT_EQ(::stat(m_logPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(FileLoggerTest, ThreadsWriteWholeLinesThatNeverInterleave)
{
    AttachSink();
    const int threadCount = 8;
    const int perThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back(
            [t]
            {
                const LoggerFacade facade(L"Writer");
                for (int n = 0; n < perThread; ++n)
                    facade.Info("Run", CLString::Format(L"thread %d line %d of a longer message text", t, n));
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    CloseSink();

    const std::vector<std::string> lines = ReadLines(m_logPath);
    ASSERT_EQ(lines.size(), static_cast<size_t>(threadCount * perThread));
    const std::regex message(R"(thread (\d+) line (\d+) of a longer message text)");
    std::map<int, int> next;
    for (const std::string& line : lines)
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, linePattern)) << line;
        const std::string text = match[5].str();
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(text, parts, message)) << line;
        const int t = std::stoi(parts[1].str());
        EXPECT_EQ(std::stoi(parts[2].str()), next[t]) << line;
        next[t] = std::stoi(parts[2].str()) + 1;
    }
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(next[t], perThread);
}
