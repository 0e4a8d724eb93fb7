#include "ConsoleLogger.h"
#include "FileLogger.h"
#include "Logger.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{
std::string Narrow(const CLString& text)
{
    return text.ToQString().toStdString();
}
} // namespace

TEST(ConsoleLoggerTest, LineEndsWithTheMessageOnlyWhenThereIsOne)
{
    struct Case
    {
        const wchar_t* level;
        const wchar_t* message;
        const char* ending;
    };
    const Case cases[] = {
        {LogLevel::ErrorWord, L"disk full", R"(ERROR   \| Tag \| Run \| disk full)"},
        {LogLevel::WarningWord, L"", R"(WARNING \| Tag \| Run)"},
        {LogLevel::TraceWord, L" ", R"(TRACE   \| Tag \| Run \|  )"},
    };
    for (const Case& c : cases)
    {
        const std::string line = Narrow(ConsoleLogger::FormatLine(c.level, L"Tag", L"Run", c.message));
        const std::regex pattern(std::string(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \| )") + c.ending + "$");
        EXPECT_TRUE(std::regex_match(line, pattern)) << line;
    }
}

TEST(ConsoleLoggerTest, AttachesBesideTheFileSinkButOnlyOnce)
{
    TempEnvironment environment;
    Logger* logger = Logger::Instance();
    ConsoleLogger* console = new ConsoleLogger();
    FileLogger* file = new FileLogger(
        CLString(environment.File("brevon.log").c_str(), CLFixedString::CONVERSION_LATIN1), 50u << 20);
    ASSERT_TRUE(logger->AttachLogger(console));
    ASSERT_TRUE(logger->AttachLogger(file));
    EXPECT_FALSE(logger->AttachLogger(new ConsoleLogger()));
    logger->Error(L"Tag", L"Run", L"to both sinks");

    EXPECT_TRUE(logger->DetachLogger(console));
    EXPECT_TRUE(logger->DetachLogger(file));
    EXPECT_EQ(console->Classname(), CLString(L"ConsoleLogger"));
    EXPECT_EQ(file->Classname(), CLString(L"FileLogger"));
    delete console;
    delete file;
}
