#pragma once

#include "CLList.h"
#include "LoggerInterface.h"

#include <QReadWriteLock>

#include <atomic>

// The process-wide logger: filters records by its level mask and hands each accepted record to
// every attached sink, in attachment order. It owns the attached sinks.
//
// Any thread may log and change the sinks. The sink list is guarded by a read-write lock: records
// are handed out under the read lock, attaching and detaching take the write lock, so once
// DetachLogger has returned no thread is still inside the detached sink and its owner may delete
// it. Sinks must not log through the logger from their level operations.
class Logger : private LoggerInterface
{
public:
    // The logger, created on first use. Any thread.
    static Logger* Instance();
    // Deletes the logger and its sinks. Only while no other thread logs; nothing in the program
    // calls it, so the logger lives until the process ends.
    static void Destroy();

    // Takes ownership of the sink. A sink with the class name of one already attached is deleted
    // at once and the answer is false; otherwise it is appended and the answer is true. Attaching
    // a sink that is already attached answers false and changes nothing.
    bool AttachLogger(LoggerInterface* sink);
    // Takes this very sink out of the list and hands it back to the caller; false when it is not
    // attached. When it returns, no record is being written into the sink any more.
    bool DetachLogger(LoggerInterface* sink);
    // Whether a sink with the same class name is attached.
    bool LoggerTypeExists(LoggerInterface* sink);
    // Stores the level mask (bits of LogLevel); answers true.
    bool SetLogLevel(int mask);

    const CLString& Classname() const override { return m_classname; }
    void Error(const CLString& tag, const CLString& method, const CLString& message) override;
    void Warning(const CLString& tag, const CLString& method, const CLString& message) override;
    void Info(const CLString& tag, const CLString& method, const CLString& message) override;
    void Debug(const CLString& tag, const CLString& method, const CLString& message) override;
    void Trace(const CLString& tag, const CLString& method, const CLString& message) override;

    // False when the level is masked out; otherwise brings the tag to exactly 25 characters (blanks
    // appended, or cut) and answers true. Method and message pass unchanged.
    bool ValidateLog(int level, CLString& tag, CLString& method, CLString& message);

private:
    using LevelOperation = void (LoggerInterface::*)(const CLString&, const CLString&, const CLString&);

    Logger();
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void Submit(int level, LevelOperation operation, const CLString& tag, const CLString& method,
                const CLString& message);
    // Under m_sinksLock (read or write).
    bool HasSinkNamed(const CLString& classname) const;

    CLList<LoggerInterface> m_sinks;
    std::atomic<int> m_mask;
    CLString m_classname;
    QReadWriteLock m_sinksLock;
};
