#include "FileLoggerImpl.h"

#include "CLDateTime.h"
#include "CLTextCodec.h"

#include <QFile>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The native bytes of a path: the low byte of each unit.
QByteArray NativePath(const CLFixedString& path)
{
    QByteArray bytes;
    bytes.reserve(static_cast<int>(path.Length()));
    for (unsigned long i = 0; i < path.Length(); ++i)
        bytes.append(static_cast<char>(path[i] & 0xFF));
    return bytes;
}

// Text in the core holds either code points or, when it came from Qt, the UTF-8 bytes one per
// unit, and carries which. Both are written as UTF-8 once, so the file never holds doubly encoded
// text; a unit that is no Unicode scalar value (or, in text of bytes, begins no well-formed
// sequence) becomes U+FFFD. Writes at most 4 bytes per unit at `out` and returns the end of what
// it wrote.
char* PutUtf8(char* out, const CLFixedString& text)
{
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    bytes = CLTextCodec::PutUtf8Once(text, bytes, CLTextCodec::REPLACE_NON_SCALAR_UNITS);
    return reinterpret_cast<char*>(bytes);
}

char* PutText(char* out, const char* text)
{
    while (*text != '\0')
        *out++ = *text++;
    return out;
}

// Writes the current time in UTC as "yyyy-MM-dd HH:mm:ss.zzz" (23 bytes) at `out` and returns
// the end of what it wrote.
char* PutUtcTimestamp(char* out)
{
    const long long now = CLDateTime::CurrentTimeMilliseconds();
    const time_t seconds = static_cast<time_t>(now / 1000);
    std::tm broken{};
    char text[64] = "";
    if (gmtime_r(&seconds, &broken) != nullptr)
    {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", broken.tm_year + 1900,
                      broken.tm_mon + 1, broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec,
                      static_cast<int>(now % 1000));
    }
    return PutText(out, text);
}
} // namespace

FileLoggerImpl::FileLoggerImpl(const CLString& path, unsigned int sizeLimit)
    : m_classname(L"FileLogger"), m_path(NativePath(path)), m_sizeLimit(sizeLimit)
{
    struct stat status;
    if (::stat(m_path.constData(), &status) == 0 && status.st_size > m_sizeLimit)
        MoveAside();
    Open();
}

FileLoggerImpl::~FileLoggerImpl()
{
    Close();
}

bool FileLoggerImpl::MoveAside() const
{
    const QByteArray oldPath = m_path + ".old";
    if (::rename(m_path.constData(), oldPath.constData()) == 0)
        return true;
    return ::unlink(oldPath.constData()) == 0 && ::rename(m_path.constData(), oldPath.constData()) == 0;
}

int FileLoggerImpl::OpenError()
{
    QMutexLocker locker(&m_mutex);
    return m_openError;
}

void FileLoggerImpl::Open()
{
    const int descriptor = ::open(m_path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    m_openError = descriptor < 0 ? errno : 0;
    if (descriptor < 0)
        return;
    // A log kept from an earlier run may have been left readable to others.
    ::fchmod(descriptor, 0600);
    m_file = new QFile();
    if (!m_file->open(descriptor, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                      QFileDevice::AutoCloseHandle))
    {
        m_openError = EIO;
        ::close(descriptor);
        delete m_file;
        m_file = nullptr;
    }
}

void FileLoggerImpl::Close()
{
    delete m_file;
    m_file = nullptr;
}

void FileLoggerImpl::RotateIfFull()
{
    if (m_rotationFailed || m_file->pos() <= m_sizeLimit)
        return;
    // The open file may be renamed; it is closed only once it has its new name.
    if (!MoveAside())
    {
        m_rotationFailed = true;
        return;
    }
    Close();
    Open();
}

void FileLoggerImpl::Write(const wchar_t* levelWord, const CLString& tag, const CLString& method,
                           const CLString& message)
{
    // The time is taken before the lock: lines written at nearly the same moment may appear with
    // their times out of order.
    QByteArray line;
    line.resize(static_cast<int>(
        80 + 4 * (CLFixedString::CharLength(levelWord) + tag.Length() + method.Length() + message.Length())));
    char* end = line.data();
    *end++ = '[';
    end = PutUtcTimestamp(end);
    end = PutText(end, "] ");
    end = PutUtf8(end, CLFixedString(levelWord));
    end = PutText(end, " | ");
    end = PutUtf8(end, tag);
    end = PutText(end, " | ");
    end = PutUtf8(end, method);
    end = PutText(end, " | ");
    end = PutUtf8(end, message);
    *end++ = '\n';
    line.truncate(static_cast<int>(end - line.data()));

    QMutexLocker locker(&m_mutex);
    if (m_file == nullptr)
        return;
    // Unbuffered: the whole line goes to the file with one write.
    m_file->write(line);
    RotateIfFull();
}
