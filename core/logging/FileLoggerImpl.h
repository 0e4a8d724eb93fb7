#pragma once

#include "CLString.h"

#include <QByteArray>
#include <QMutex>

class QFile;

// The private part of FileLogger: the open log file and the mutex that serialises the lines.
// Each line is built and encoded as UTF-8 before the mutex is taken, so the mutex covers only the
// write (and, once the file has grown past its limit, the change to a new file). Any thread may
// call Write.
class FileLoggerImpl
{
public:
    FileLoggerImpl(const CLString& path, unsigned int sizeLimit);
    ~FileLoggerImpl();
    FileLoggerImpl(const FileLoggerImpl&) = delete;
    FileLoggerImpl& operator=(const FileLoggerImpl&) = delete;

    const CLString& Classname() const { return m_classname; }
    // 0 while the file is open; otherwise the system error that kept it from opening. Takes m_mutex.
    int OpenError();

    // Writes one line with the current UTC time; takes m_mutex.
    void Write(const wchar_t* levelWord, const CLString& tag, const CLString& method,
               const CLString& message);

private:
    // Moves the file at m_path aside to m_path + ".old", replacing an older one; false when it
    // stays in place.
    bool MoveAside() const;
    // Opens m_path for appending into m_file, which stays null on failure. In the constructor or
    // under m_mutex.
    void Open();
    // Closes and deletes m_file. In the destructor or under m_mutex.
    void Close();
    // Starts a new file once the open one has grown past the limit. Under m_mutex.
    void RotateIfFull();

    CLString m_classname;
    QMutex m_mutex;
    QFile* m_file = nullptr;
    QByteArray m_path;
    qint64 m_sizeLimit;
    // Set when moving the open file aside failed: it then grows until the sink is created anew.
    bool m_rotationFailed = false;
    // Why the last Open failed; 0 after one that succeeded.
    int m_openError = 0;
};
