#include "LoggerManager.h"

#include "Communicator.h"
#include "ConfigurationManager.h"
#include "FileLogger.h"
#include "Logger.h"
#include "LoggerFacade.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
LoggerFacade logger(L"LoggerManager");

const wchar_t* const APP_DATA_PLACEHOLDER = L"${AppDataDir}";
constexpr unsigned long APP_DATA_PLACEHOLDER_LENGTH = 13;
constexpr unsigned int MAX_SIZE_LIMIT_MIB = 127;
constexpr unsigned int BYTES_PER_MIB = 1048576;
} // namespace

LoggerManager::LoggerManager(Communicator* communicator)
    : Service(CLInteger(4), CLString()), m_communicator(communicator)
{
}

LoggerManager::~LoggerManager()
{
    if (m_fileLogger != nullptr)
    {
        Logger::Instance()->DetachLogger(m_fileLogger);
        delete m_fileLogger;
    }
}

LoggerManager* Communicator::Logger()
{
    return ServiceAs<LoggerManager>(4);
}

CLString LoggerManager::ResolveFolder(const CLString& folder) const
{
    if (folder.IsEmpty())
        return m_communicator->GetAppDataPath();
    if (!folder.StartsWith(APP_DATA_PLACEHOLDER, true))
        return folder;
    CLString resolved = m_communicator->GetAppDataPath();
    resolved.Append(L'/');
    resolved.Append(
        folder.GetSubString(APP_DATA_PLACEHOLDER_LENGTH, folder.Length() - APP_DATA_PLACEHOLDER_LENGTH));
    return resolved;
}

void LoggerManager::configureFileLogger(const CLString& folder, unsigned int sizeMiB)
{
    const CLString resolved = ResolveFolder(folder);
    if (m_fileLogger != nullptr)
    {
        if (resolved == m_folder && sizeMiB == m_sizeMiB)
            return;
        Logger::Instance()->DetachLogger(m_fileLogger);
        delete m_fileLogger;
        m_fileLogger = nullptr;
    }
    const CLString path = CLString::Format(L"%s/brevon.log", resolved.ToUnicode());
    m_fileLogger = new FileLogger(path, sizeMiB * BYTES_PER_MIB);
    m_folder = resolved;
    m_sizeMiB = sizeMiB;
    Logger::Instance()->AttachLogger(m_fileLogger);
    const int error = m_fileLogger->OpenError();
    if (error != 0)
        ReportUnwritable(path, error);
    else
        m_unwritable.Empty();
}

void LoggerManager::ReportUnwritable(const CLString& path, int error)
{
    m_unwritable = CLString(L"Cannot write the log file '");
    m_unwritable += path;
    m_unwritable += L"': ";
    m_unwritable += CLString(std::strerror(error), CLFixedString::CONVERSION_LATIN1);
    m_unwritableError = error;
    if (path == m_reportedPath)
        return;
    m_reportedPath = path;
    // The path's units are its bytes, as the file sink takes them.
    std::string line;
    for (unsigned long i = 0; i < m_unwritable.Length(); ++i)
        line.push_back(static_cast<char>(m_unwritable[i] & 0xFF));
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool LoggerManager::IsFileLogOpen() const
{
    return m_fileLogger != nullptr && m_fileLogger->OpenError() == 0;
}

bool LoggerManager::TakeUnwritableLog(CLString& description, int& error)
{
    if (m_unwritable.IsEmpty())
        return false;
    description = m_unwritable;
    error = m_unwritableError;
    m_unwritable.Empty();
    return true;
}

bool LoggerManager::Setup()
{
    configureFileLogger(CLString(), DEFAULT_MAX_SIZE_MIB);
    return true;
}

CLStatusCode LoggerManager::Start()
{
    ConfigurationManager* configuration = m_communicator->Configuration();
    CLString folder;
    int size = static_cast<int>(DEFAULT_MAX_SIZE_MIB);
    int level = 0;
    bool hasLevel = false;
    if (configuration != nullptr)
    {
        configuration->GetPropertyValue(Properties::CM_PROP_LOG_PATH, folder);
        if (configuration->GetPropertyValue(Properties::CM_PROP_LOG_MAXSIZE, size) !=
            ConfigurationManager::RESULT_OK)
        {
            size = static_cast<int>(DEFAULT_MAX_SIZE_MIB);
        }
        else if (size < 1 || size > static_cast<int>(MAX_SIZE_LIMIT_MIB))
        {
            logger.Warning("Start", CLString::Format(L"Ignoring max log size (too large) %d MiB", size));
            size = static_cast<int>(DEFAULT_MAX_SIZE_MIB);
        }
        hasLevel = configuration->GetPropertyValue(Properties::CM_PROP_LOG_LEVEL, level) ==
                   ConfigurationManager::RESULT_OK;
    }
    configureFileLogger(folder, static_cast<unsigned int>(size));
    if (hasLevel)
    {
        logger.Info("Start", CLString::Format(L"Setting log level to %d!", level));
        Logger::Instance()->SetLogLevel(level);
    }
    logger.Info("Start", CLString::Format(L"Setting max log size to %d MiB", size));
    return CLStatusCode();
}

CLStatusCode LoggerManager::Stop()
{
    return CLStatusCode();
}
