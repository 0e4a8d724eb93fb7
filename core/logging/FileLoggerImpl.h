#pragma once

#include "CLString.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

class QFile;
class QTextStream;

// The private part of FileLogger: the open log file, its text stream and the mutex that
// serialises the lines. Any thread may call Write.
class FileLoggerImpl
{
public:
    FileLoggerImpl(const CLString& path, unsigned int sizeLimit);
    ~FileLoggerImpl();
    FileLoggerImpl(const FileLoggerImpl&) = delete;
    FileLoggerImpl& operator=(const FileLoggerImpl&) = delete;

    const CLString& Classname() const { return m_classname; }

    // Writes one line with the current UTC time; takes m_mutex.
    void Write(const QString& levelWord, const CLString& tag, const CLString& method,
               const CLString& message);

private:
    // Moves the file at m_path aside to m_path + ".old", replacing an older one; false when it
    // stays in place.
    bool MoveAside() const;
    // Opens m_path for appending into m_file and m_stream; both stay null on failure. In the
    // constructor or under m_mutex.
    void Open();
    // Closes m_stream and m_file. In the destructor or under m_mutex.
    void Close();
    // Starts a new file once the open one has grown past the limit. Under m_mutex.
    void RotateIfFull();

    CLString m_classname;
    QMutex m_mutex;
    QFile* m_file = nullptr;
    QTextStream* m_stream = nullptr;
    QByteArray m_path;
    qint64 m_sizeLimit;
    // Set when moving the open file aside failed: it then grows until the sink is created anew.
    bool m_rotationFailed = false;
};
