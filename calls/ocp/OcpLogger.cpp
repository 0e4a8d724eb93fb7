/*
 * Formats log lines and passes them to the registered sinks, which all loggers share. A line
 * carries the padded tag, the calling thread's context if a LogContext is alive, and the message.
 * The masking helpers are separate: writeMsg does not call them, so a caller must mask a document
 * before logging it.
 */
#include "OcpLogger.h"

#include <QRegularExpression>

namespace ocp
{

QSet<LogMsgCallback*> Logger::s_callbacks;

void addLogMsgCallback(LogMsgCallback* callback)
{
    Logger::addCallback(callback);
}

void removeLogMsgCallback(LogMsgCallback* callback)
{
    Logger::removeCallback(callback);
}

// Padding aligns the columns: "TlvSocket" has 9 characters and gets 3 spaces. A tag longer than 12
// is kept whole.
Logger::Logger(const QString& tag) : m_tag(tag.leftJustified(12, ' ')) {}

void Logger::addCallback(LogMsgCallback* callback)
{
    // Dropping null here lets writeMsg dereference every entry, and the set ignores a second
    // registration of the same sink.
    if (callback)
        s_callbacks.insert(callback);
}

void Logger::removeCallback(LogMsgCallback* callback)
{
    s_callbacks.remove(callback);
}

void Logger::writeMsg(LogMsgCallback::Level level, const char* format, va_list args) const
{
    // Tested before formatting, so a line without a sink costs almost nothing.
    if (level < 0 || level > 4 || s_callbacks.isEmpty())
        return;
    const QString text = QString::vasprintf(format, args);
    const QString line = m_context.hasLocalData() && m_context.localData()
                             ? QString("%1| %2 | %3").arg(m_tag, *m_context.localData(), text)
                             : QString("%1| %2").arg(m_tag, text);
    for (LogMsgCallback* callback : s_callbacks)
    {
        // A sink with logLevel 2 gets warnings and errors but no debug or info lines.
        if (level >= callback->logLevel())
            callback->logMessage(level, line);
    }
}

#define OCP_LOGGER_LEVEL(name, level)                                                                        \
    void Logger::name(const char* format, ...) const                                                         \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        writeMsg(level, format, args);                                                                       \
        va_end(args);                                                                                        \
    }

OCP_LOGGER_LEVEL(debug, 0)
OCP_LOGGER_LEVEL(info, 1)
OCP_LOGGER_LEVEL(warning, 2)
OCP_LOGGER_LEVEL(error, 3)

LogContext::LogContext(const Logger& logger, const QString& context)
    : m_logger(logger), m_hadContext(logger.m_context.hasLocalData() && logger.m_context.localData())
{
    // The old text must be copied first, because setLocalData deletes it.
    if (m_hadContext)
        m_previous = *logger.m_context.localData();
    // The storage owns the text and frees the one it replaces.
    logger.m_context.setLocalData(new QString(context));
}

LogContext::~LogContext()
{
    // Restoring the saved text lets scopes nest, provided they end in reverse order on the same
    // thread.
    m_logger.m_context.setLocalData(m_hadContext ? new QString(m_previous) : nullptr);
}

const Logger& tlvLogger()
{
    static const Logger logger("TlvSocket");
    return logger;
}

const Logger& sessionLogger()
{
    static const Logger logger("OcpSession");
    return logger;
}

QString maskSecrets(const QString& document)
{
    // Group 1 holds the name with any prefix, and the closing tag must repeat it. An oc:nonce
    // element with the text abc keeps its tags and attributes but shows ***** as its text.
    static const QRegularExpression secret(
        "<((?:[A-Za-z_][\\w.-]*:)?(?:password|currentPassword|newPassword|sessionId|newSessionId|nonce))"
        "(\\s[^>]*)?>[^<]*</\\1\\s*>",
        QRegularExpression::CaseInsensitiveOption);
    QString masked = document;
    masked.replace(secret, "<\\1\\2>*****</\\1>");
    return masked;
}

QString maskedSessionId(const QString& sessionId)
{
    return sessionId.isEmpty() ? sessionId : QStringLiteral("*****");
}

} // namespace ocp
