#include "FileLogger.h"

#include "FileLoggerImpl.h"

namespace
{
// The level words as QStrings, converted once for the life of the process.
const QString& LevelText(int index)
{
    static const QString texts[] = {
        QString::fromWCharArray(LogLevel::ErrorWord), QString::fromWCharArray(LogLevel::WarningWord),
        QString::fromWCharArray(LogLevel::InfoWord),  QString::fromWCharArray(LogLevel::DebugWord),
        QString::fromWCharArray(LogLevel::TraceWord),
    };
    return texts[index];
}
} // namespace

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

void FileLogger::Error(const CLString& tag, const CLString& method, const CLString& message)
{
    m_impl->Write(LevelText(0), tag, method, message);
}

void FileLogger::Warning(const CLString& tag, const CLString& method, const CLString& message)
{
    m_impl->Write(LevelText(1), tag, method, message);
}

void FileLogger::Info(const CLString& tag, const CLString& method, const CLString& message)
{
    m_impl->Write(LevelText(2), tag, method, message);
}

void FileLogger::Debug(const CLString& tag, const CLString& method, const CLString& message)
{
    m_impl->Write(LevelText(3), tag, method, message);
}

void FileLogger::Trace(const CLString& tag, const CLString& method, const CLString& message)
{
    m_impl->Write(LevelText(4), tag, method, message);
}
