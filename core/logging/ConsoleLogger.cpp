#include "ConsoleLogger.h"

#include "CLDateTime.h"
#include "CLDebug.h"

ConsoleLogger::ConsoleLogger() : m_classname(L"ConsoleLogger") {}

CLString ConsoleLogger::FormatLine(const wchar_t* levelWord, const CLString& tag, const CLString& method,
                                   const CLString& message)
{
    CLDateTime now;
    now.SetTimeNow();
    CLString line;
    now.ToString(line, CLString(L"%Y-%m-%d %H:%M:%S"), true);
    line += L" | ";
    line += levelWord;
    line += L" | ";
    line += tag;
    line += L" | ";
    line += method;
    if (!message.IsEmpty())
    {
        line += L" | ";
        line += message;
    }
    return line;
}

void ConsoleLogger::WriteLog(const wchar_t* levelWord, const CLString& tag, const CLString& method,
                             const CLString& message)
{
    CLDebug::Log(FormatLine(levelWord, tag, method, message));
}

void ConsoleLogger::Error(const CLString& tag, const CLString& method, const CLString& message)
{
    WriteLog(LogLevel::ErrorWord, tag, method, message);
}

void ConsoleLogger::Warning(const CLString& tag, const CLString& method, const CLString& message)
{
    WriteLog(LogLevel::WarningWord, tag, method, message);
}

void ConsoleLogger::Info(const CLString& tag, const CLString& method, const CLString& message)
{
    WriteLog(LogLevel::InfoWord, tag, method, message);
}

void ConsoleLogger::Debug(const CLString& tag, const CLString& method, const CLString& message)
{
    WriteLog(LogLevel::DebugWord, tag, method, message);
}

void ConsoleLogger::Trace(const CLString& tag, const CLString& method, const CLString& message)
{
    WriteLog(LogLevel::TraceWord, tag, method, message);
}
