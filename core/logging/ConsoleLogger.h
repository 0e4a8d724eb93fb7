#pragma once

#include "LoggerInterface.h"

// The console sink: builds a short line per record and hands it to the client library's debug
// output (CLDebug::Log). Any thread; it takes no lock.
class ConsoleLogger : public LoggerInterface
{
public:
    ConsoleLogger();

    const CLString& Classname() const override { return m_classname; }
    void Error(const CLString& tag, const CLString& method, const CLString& message) override;
    void Warning(const CLString& tag, const CLString& method, const CLString& message) override;
    void Info(const CLString& tag, const CLString& method, const CLString& message) override;
    void Debug(const CLString& tag, const CLString& method, const CLString& message) override;
    void Trace(const CLString& tag, const CLString& method, const CLString& message) override;

    // "yyyy-mm-dd HH:MM:SS | level | tag | method", local time to the second, followed by
    // " | message" only when the message is not empty.
    static CLString FormatLine(const wchar_t* levelWord, const CLString& tag, const CLString& method,
                               const CLString& message);

private:
    static void WriteLog(const wchar_t* levelWord, const CLString& tag, const CLString& method,
                         const CLString& message);

    CLString m_classname;
};
