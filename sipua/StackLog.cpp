#include "StackLog.h"

#include <bctoolbox/logging.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "Sdes.h"

namespace sipua
{

namespace
{

std::mutex logMutex;
FILE* logFile = nullptr;
bool handlerInstalled = false;

int MaskForLevel(int level)
{
    int mask = 0;
    if (level >= 1)
        mask |= BCTBX_LOG_FATAL | BCTBX_LOG_ERROR;
    if (level >= 2)
        mask |= BCTBX_LOG_WARNING;
    if (level >= 3)
        mask |= BCTBX_LOG_MESSAGE;
    if (level >= 5)
        mask |= BCTBX_LOG_TRACE;
    if (level >= 6)
        mask |= BCTBX_LOG_DEBUG;
    return mask;
}

// The line |format| and |args| make; the SRTP keys of the SDP bodies the SIP stack prints are hidden.
std::string Format(const char* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0)
        return std::string();
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return HideSdesKeys(std::string(text.data(), static_cast<std::size_t>(length)));
}

// Any library thread that logs.
void WriteLine(const char* domain, BctbxLogLevel level, const char* format, va_list args)
{
    std::lock_guard<std::mutex> guard(logMutex);
    if (!logFile)
        return;
    std::string line = Format(format, args);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(logFile, "%s %s %d ", stamp, domain ? domain : "-", static_cast<int>(level));
    std::fputs(line.c_str(), logFile);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}

} // namespace

Status pjsua_reconfigure_logging(int level, const std::string& fileName)
{
    std::lock_guard<std::mutex> guard(logMutex);
    if (!handlerInstalled)
    {
        bctbx_set_log_handler(WriteLine);
        handlerInstalled = true;
    }
    if (logFile)
    {
        std::fclose(logFile);
        logFile = nullptr;
    }
    if (level <= 0 || fileName.empty())
    {
        bctbx_set_log_level_mask(nullptr, 0);
        return kSuccess;
    }
    logFile = std::fopen(fileName.c_str(), "a");
    if (!logFile)
        return kSystemErrorBase + errno;
    bctbx_set_log_level_mask(nullptr, MaskForLevel(level));
    return kSuccess;
}

} // namespace sipua
