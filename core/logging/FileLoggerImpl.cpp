#include "FileLoggerImpl.h"

#include "CLDateTime.h"

#include <QFile>
#include <QMutexLocker>
#include <QTextStream>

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
    bool nonAscii = false;
    unsigned long i = 0;
    const unsigned long length = text.Length();
    while (i < length)
    {
        const unsigned int lead = static_cast<unsigned int>(text[i]);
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
            const unsigned int unit = static_cast<unsigned int>(text[i + k]);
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
// unit. Byte text is decoded so that the file never holds doubly encoded UTF-8.
QString LogText(const CLFixedString& text)
{
    return IsUtf8Bytes(text) ? text.ToQStringFromUtf8() : text.ToQString();
}

// The current time in UTC as "yyyy-MM-dd HH:mm:ss.zzz".
QString UtcTimestamp()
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
    return QString::fromLatin1(text);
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
    if (!m_file->open(descriptor, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                      QFileDevice::AutoCloseHandle))
    {
        ::close(descriptor);
        delete m_file;
        m_file = nullptr;
        return;
    }
    m_stream = new QTextStream(m_file);
    m_stream->setCodec("UTF-8");
}

void FileLoggerImpl::Close()
{
    delete m_stream;
    m_stream = nullptr;
    delete m_file;
    m_file = nullptr;
}

void FileLoggerImpl::RotateIfFull()
{
    if (m_rotationFailed || m_file->pos() <= m_sizeLimit)
        return;
    // The open file may be renamed; lines written until Close still land in it.
    if (!MoveAside())
    {
        m_rotationFailed = true;
        return;
    }
    Close();
    Open();
}

void FileLoggerImpl::Write(const QString& levelWord, const CLString& tag, const CLString& method,
                           const CLString& message)
{
    const QString tagText = LogText(tag);
    const QString methodText = LogText(method);
    const QString messageText = LogText(message);
    const QString time = UtcTimestamp();

    QString line;
    line.reserve(time.size() + levelWord.size() + tagText.size() + methodText.size() + messageText.size() +
                 12);
    line += QLatin1Char('[');
    line += time;
    line += QLatin1String("] ");
    line += levelWord;
    line += QLatin1String(" | ");
    line += tagText;
    line += QLatin1String(" | ");
    line += methodText;
    line += QLatin1String(" | ");
    line += messageText;
    line += QLatin1Char('\n');

    QMutexLocker locker(&m_mutex);
    if (m_stream == nullptr)
        return;
    *m_stream << line;
    m_stream->flush();
    RotateIfFull();
}
