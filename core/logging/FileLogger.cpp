#include "FileLogger.h"

#include "FileLoggerImpl.h"

FileLogger::FileLogger(const CLString& path, unsigned int sizeLimit)
    : m_impl(new FileLoggerImpl(path, sizeLimit))
{
}

FileLogger::~FileLogger()
{
    delete m_impl;
}

const CLString& FileLogger::Classname() const
{
    return m_impl->Classname();
}

int FileLogger::OpenError() const
{
    return m_impl->OpenError();
}

void FileLogger::Error(const CLString& tag, const CLString& method, const CLString& message)
{
    m_impl->Write(LogLevel::ErrorWord, tag, method, message);
}

void FileLogger::Warning(const CLString& tag, const CLString& method, const CLString& message)
{
    m_impl->Write(LogLevel::WarningWord, tag, method, message);
}

void FileLogger::Info(const CLString& tag, const CLString& method, const CLString& message)
{
    m_impl->Write(LogLevel::InfoWord, tag, method, message);
}

void FileLogger::Debug(const CLString& tag, const CLString& method, const CLString& message)
{
    m_impl->Write(LogLevel::DebugWord, tag, method, message);
}

void FileLogger::Trace(const CLString& tag, const CLString& method, const CLString& message)
{
    m_impl->Write(LogLevel::TraceWord, tag, method, message);
}
