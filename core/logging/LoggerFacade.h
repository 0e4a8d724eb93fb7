#pragma once

#include "CLString.h"

// The logging front of one source file: each file owns one static LoggerFacade whose tag is the
// name of its main class, and logs with the calling function's name as the method:
//
//     static LoggerFacade logger(L"StorageManager");
//     logger.Error("Setup", CLString::Format(L"Cannot open %s", path.ToUnicode()));
//
// Every operation hands the record to Logger::Instance(); any thread may call them.
class LoggerFacade
{
public:
    explicit LoggerFacade(const CLString& tag);

    void Error(const CLString& method, const CLString& message) const;
    void Warning(const CLString& method, const CLString& message) const;
    void Info(const CLString& method, const CLString& message) const;
    void Debug(const CLString& method, const CLString& message) const;
    void Trace(const CLString& method, const CLString& message) const;

    // The method as a narrow (Latin-1) literal, the usual form: "Start", "Setup".
    void Error(const char* method, const CLString& message) const;
    void Warning(const char* method, const CLString& message) const;
    void Info(const char* method, const CLString& message) const;
    void Debug(const char* method, const CLString& message) const;
    void Trace(const char* method, const CLString& message) const;

private:
    CLString m_tag;
};
