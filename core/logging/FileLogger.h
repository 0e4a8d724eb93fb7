#pragma once

#include "LoggerInterface.h"

class FileLoggerImpl;

// The file sink: appends one line per record to the log file,
// "[yyyy-MM-dd HH:mm:ss.zzz] LEVEL   | tag (25 characters) | method | message", in UTC.
// Any thread may call the level operations; the lines are serialised by the sink's own mutex.
class FileLogger : public LoggerInterface
{
public:
    // Opens (creating with mode 0600) the file at `path` (a path holds its UTF-8 bytes one per
    // unit) for appending; a file that was already there is given mode 0600 as well. A file larger than
    // `sizeLimit` bytes is first moved aside to the path with ".old" appended, and so is the open file once
    // it grows past the limit. A file that cannot be opened leaves the sink silent.
    FileLogger(const CLString& path, unsigned int sizeLimit);
    ~FileLogger() override;
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    const CLString& Classname() const override;
    // 0 while the file is open; otherwise the system error that kept it from opening (the sink is
    // then silent). Any thread.
    int OpenError() const;
    void Error(const CLString& tag, const CLString& method, const CLString& message) override;
    void Warning(const CLString& tag, const CLString& method, const CLString& message) override;
    void Info(const CLString& tag, const CLString& method, const CLString& message) override;
    void Debug(const CLString& tag, const CLString& method, const CLString& message) override;
    void Trace(const CLString& tag, const CLString& method, const CLString& message) override;

private:
    FileLoggerImpl* m_impl;
};
