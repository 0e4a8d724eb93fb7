#include "LoggerFacade.h"

#include "Logger.h"

namespace
{
CLString MethodName(const char* method)
{
    return CLString(method, CLFixedString::CONVERSION_LATIN1);
}
} // namespace

LoggerFacade::LoggerFacade(const CLString& tag) : m_tag(tag) {}

void LoggerFacade::Error(const CLString& method, const CLString& message) const
{
    Logger::Instance()->Error(m_tag, method, message);
}

void LoggerFacade::Warning(const CLString& method, const CLString& message) const
{
    Logger::Instance()->Warning(m_tag, method, message);
}

void LoggerFacade::Info(const CLString& method, const CLString& message) const
{
    Logger::Instance()->Info(m_tag, method, message);
}

void LoggerFacade::Debug(const CLString& method, const CLString& message) const
{
    Logger::Instance()->Debug(m_tag, method, message);
}

void LoggerFacade::Trace(const CLString& method, const CLString& message) const
{
    Logger::Instance()->Trace(m_tag, method, message);
}

void LoggerFacade::Error(const char* method, const CLString& message) const
{
    Error(MethodName(method), message);
}

void LoggerFacade::Warning(const char* method, const CLString& message) const
{
    Warning(MethodName(method), message);
}

void LoggerFacade::Info(const char* method, const CLString& message) const
{
    Info(MethodName(method), message);
}

void LoggerFacade::Debug(const char* method, const CLString& message) const
{
    Debug(MethodName(method), message);
}

void LoggerFacade::Trace(const char* method, const CLString& message) const
{
    Trace(MethodName(method), message);
}
