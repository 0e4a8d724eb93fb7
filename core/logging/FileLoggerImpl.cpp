#include "FileLoggerImpl.h"

#include "CLDateTime.h"

#include <QFile>
#include <QMutexLocker>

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

// Whether the units, all below 256, hold at least one non-ASCII byte and form well-formed UTF-8.
bool IsUtf8Bytes(const CLFixedString& text)
{
    const wchar_t* units = text.ToUnicode();
    bool nonAscii = false;
    unsigned long i = 0;
    const unsigned long length = text.Length();
    while (i < length)
    {
        const unsigned int lead = static_cast<unsigned int>(units[i]);
        if (lead > 0xFF)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        nonAscii = true;
        unsigned int count;
        unsigned int codePoint;
        unsigned int minimum;
        if ((lead & 0xE0) == 0xC0)
        {
            count = 1;
            codePoint = lead & 0x1F;
            minimum = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            count = 2;
            codePoint = lead & 0x0F;
            minimum = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            count = 3;
            codePoint = lead & 0x07;
            minimum = 0x10000;
        }
        else
            return false;
        if (i + count >= length)
            return false;
        for (unsigned int k = 1; k <= count; ++k)
        {
            const unsigned int unit = static_cast<unsigned int>(units[i + k]);
            if (unit > 0xFF || (unit & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (unit & 0x3F);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += count + 1;
    }
    return nonAscii;
}

// Text in the core holds either code points or, when it came from Qt, the UTF-8 bytes one per
// unit. Both are written as UTF-8, so the file never holds doubly encoded text; a unit that is no
// Unicode scalar value becomes U+FFFD. Writes at most 4 bytes per unit at `out` and returns the
// end of what it wrote.
char* PutUtf8(char* out, const CLFixedString& text)
{
    const wchar_t* units = text.ToUnicode();
    const unsigned long length = text.Length();
    if (IsUtf8Bytes(text))
    {
        for (unsigned long i = 0; i < length; ++i)
            *out++ = static_cast<char>(units[i]);
        return out;
    }
    for (unsigned long i = 0; i < length; ++i)
    {
        unsigned int unit = static_cast<unsigned int>(units[i]);
        if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF))
            unit = 0xFFFD;
        if (unit < 0x80)
        {
            *out++ = static_cast<char>(unit);
        }
        else if (unit < 0x800)
        {
            *out++ = static_cast<char>(0xC0 | (unit >> 6));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
        else if (unit < 0x10000)
        {
            *out++ = static_cast<char>(0xE0 | (unit >> 12));
            *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
        else
        {
            *out++ = static_cast<char>(0xF0 | (unit >> 18));
            *out++ = static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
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

void FileLoggerImpl::Open()
{
    const int descriptor = ::open(m_path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    m_file = new QFile();
    if (!m_file->open(descriptor, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                      QFileDevice::AutoCloseHandle))
    {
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
