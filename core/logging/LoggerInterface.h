#pragma once

#include "CLString.h"

// The level bits of the logger's mask and the words written for them, filled up with blanks to
// 7 characters ("WARNING" is the only one without trailing blanks).
namespace LogLevel
{
constexpr int Error = 1;
constexpr int Warning = 2;
constexpr int Info = 4;
constexpr int Debug = 8;
constexpr int Trace = 16;

constexpr const wchar_t* ErrorWord = L"ERROR  ";
constexpr const wchar_t* WarningWord = L"WARNING";
constexpr const wchar_t* InfoWord = L"INFO   ";
constexpr const wchar_t* DebugWord = L"DEBUG  ";
constexpr const wchar_t* TraceWord = L"TRACE  ";
} // namespace LogLevel

// A log sink: receives accepted records (tag, method, message) one level operation per level.
// Implementations say which threads may call them.
class LoggerInterface
{
public:
    virtual ~LoggerInterface();

    // The sink's class-name text; the logger accepts one sink per class name.
    virtual const CLString& Classname() const = 0;

    virtual void Error(const CLString& tag, const CLString& method, const CLString& message) = 0;
    virtual void Warning(const CLString& tag, const CLString& method, const CLString& message) = 0;
    virtual void Info(const CLString& tag, const CLString& method, const CLString& message) = 0;
    virtual void Debug(const CLString& tag, const CLString& method, const CLString& message) = 0;
    virtual void Trace(const CLString& tag, const CLString& method, const CLString& message) = 0;
};
