#pragma once

#include <QSet>
#include <QString>
#include <QThreadStorage>

#include <cstdarg>

namespace ocp
{

// A sink for the call-centre client's log lines.
class LogMsgCallback
{
public:
    // 0 debug, 1 info, 2 warning, 3 error, 4 the highest level.
    typedef int Level;

    virtual ~LogMsgCallback() = default;
    virtual void logMessage(Level level, const QString& line) = 0;
    // The lowest level this sink wants.
    virtual Level logLevel() const = 0;
};

void addLogMsgCallback(LogMsgCallback* callback);
void removeLogMsgCallback(LogMsgCallback* callback);

// Formats the lines of one component ("TlvSocket", "OcpSession") and hands them to every
// registered sink. Without a sink nothing is formatted.
class Logger
{
public:
    explicit Logger(const QString& tag);

    static void addCallback(LogMsgCallback* callback);
    static void removeCallback(LogMsgCallback* callback);

    void writeMsg(LogMsgCallback::Level level, const char* format, va_list args) const
        __attribute__((format(printf, 3, 0)));
    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    friend class LogContext;

    QString m_tag;
    // The calling thread's context text, absent when none is set.
    mutable QThreadStorage<QString*> m_context;

    static QSet<LogMsgCallback*> s_callbacks;
};

// Sets a context text on a logger for the calling thread while the scope lasts.
class LogContext
{
public:
    LogContext(const Logger& logger, const QString& context);
    ~LogContext();
    LogContext(const LogContext&) = delete;
    LogContext& operator=(const LogContext&) = delete;

private:
    const Logger& m_logger;
    bool m_hadContext;
    QString m_previous;
};

// The loggers of the client's components.
const Logger& tlvLogger();
const Logger& sessionLogger();

// A copy of an XML document's text for the log: the text of every element that carries a
// secret (passwords, digests, session ids, nonces) is replaced by a fixed mask.
QString maskSecrets(const QString& document);
// A session id for the log: masked unless empty.
QString maskedSessionId(const QString& sessionId);

} // namespace ocp
