#include "Logger.h"

#include <mutex>

namespace
{
constexpr unsigned long TagWidth = 25;
constexpr int InitialMask = LogLevel::Error | LogLevel::Warning | LogLevel::Info | LogLevel::Debug;

std::atomic<Logger*> instance{nullptr};
std::mutex instanceMutex;
} // namespace

Logger* Logger::Instance()
{
    Logger* logger = instance.load(std::memory_order_acquire);
    if (logger != nullptr)
        return logger;
    std::lock_guard<std::mutex> guard(instanceMutex);
    logger = instance.load(std::memory_order_relaxed);
    if (logger == nullptr)
    {
        logger = new Logger();
        instance.store(logger, std::memory_order_release);
    }
    return logger;
}

void Logger::Destroy()
{
    std::lock_guard<std::mutex> guard(instanceMutex);
    delete instance.exchange(nullptr, std::memory_order_acq_rel);
}

Logger::Logger() : m_mask(InitialMask), m_classname(L"Logger") {}

Logger::~Logger() = default;

bool Logger::AttachLogger(LoggerInterface* sink)
{
    if (sink == nullptr)
        return false;
    {
        QWriteLocker locker(&m_sinksLock);
        // The very sink attached a second time stays attached and is not deleted.
        for (LoggerInterface* attached : m_sinks)
        {
            if (attached == sink)
                return false;
        }
        if (!HasSinkNamed(sink->Classname()) && m_sinks.Add(sink))
            return true;
    }
    // Deleted outside the lock: closing a file sink must not hold up other threads' records.
    delete sink;
    return false;
}

bool Logger::DetachLogger(LoggerInterface* sink)
{
    QWriteLocker locker(&m_sinksLock);
    CLListIterator<LoggerInterface> position(m_sinks);
    while (position.HasNext())
    {
        if (position.Next() == sink)
        {
            m_sinks.Remove(position);
            return true;
        }
    }
    return false;
}

bool Logger::LoggerTypeExists(LoggerInterface* sink)
{
    QReadLocker locker(&m_sinksLock);
    return HasSinkNamed(sink->Classname());
}

bool Logger::HasSinkNamed(const CLString& classname) const
{
    for (LoggerInterface* attached : m_sinks)
    {
        if (attached->Classname() == classname)
            return true;
    }
    return false;
}

bool Logger::SetLogLevel(int mask)
{
    m_mask.store(mask, std::memory_order_relaxed);
    return true;
}

bool Logger::ValidateLog(int level, CLString& tag, CLString&, CLString&)
{
    if ((level & m_mask.load(std::memory_order_relaxed)) != level)
        return false;
    if (tag.Length() > TagWidth)
        tag.SubString(0, TagWidth);
    // Append fails only when memory runs out; the shorter tag is then passed on.
    tag.EnsureCapacity(TagWidth);
    while (tag.Length() < TagWidth && tag.Append(L' '))
    {
    }
    return true;
}

void Logger::Submit(int level, LevelOperation operation, const CLString& tag, const CLString& method,
                    const CLString& message)
{
    CLString localTag(tag);
    CLString localMethod(method);
    CLString localMessage(message);
    if (!ValidateLog(level, localTag, localMethod, localMessage))
        return;
    QReadLocker locker(&m_sinksLock);
    for (LoggerInterface* sink : m_sinks)
        (sink->*operation)(localTag, localMethod, localMessage);
}

void Logger::Error(const CLString& tag, const CLString& method, const CLString& message)
{
    Submit(LogLevel::Error, &LoggerInterface::Error, tag, method, message);
}

void Logger::Warning(const CLString& tag, const CLString& method, const CLString& message)
{
    Submit(LogLevel::Warning, &LoggerInterface::Warning, tag, method, message);
}

void Logger::Info(const CLString& tag, const CLString& method, const CLString& message)
{
    Submit(LogLevel::Info, &LoggerInterface::Info, tag, method, message);
}

void Logger::Debug(const CLString& tag, const CLString& method, const CLString& message)
{
    Submit(LogLevel::Debug, &LoggerInterface::Debug, tag, method, message);
}

void Logger::Trace(const CLString& tag, const CLString& method, const CLString& message)
{
    Submit(LogLevel::Trace, &LoggerInterface::Trace, tag, method, message);
}
