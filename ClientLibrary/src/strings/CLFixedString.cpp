#include "CLFixedString.h"

#include "CLBuffer.h"
#include "CLString.h"
#include "CLTextCodec.h"

#include <QByteArray>

#include <cstdint>

namespace
{

const wchar_t sharedEmptyText[1] = {0};

// Units compared by their unsigned value after the library's case mapping.
template <class Map> bool SameUnits(const wchar_t* a, const wchar_t* b, Map map)
{
    for (;; ++a, ++b)
    {
        if (map(*a) != map(*b))
        {
            return false;
        }
        if (*a == 0)
        {
            return true;
        }
    }
}

wchar_t Identity(wchar_t unit)
{
    return unit;
}

// The `count` units at `a` and at `b` are the same after the mapping.
template <class Map> bool SameRun(const wchar_t* a, const wchar_t* b, unsigned long count, Map map)
{
    for (unsigned long i = 0; i < count; ++i)
    {
        if (map(a[i]) != map(b[i]))
        {
            return false;
        }
    }
    return true;
}

} // namespace

const wchar_t* const emptyText = sharedEmptyText;
const wchar_t* const CLEmptyString = sharedEmptyText;

CLFixedString::CLFixedString() : m_text(const_cast<wchar_t*>(emptyText)), m_length(0), m_utf8Bytes(false) {}

CLFixedString::CLFixedString(const wchar_t* text)
    : m_text(const_cast<wchar_t*>(text != nullptr ? text : emptyText)), m_length(CharLength(m_text)),
      m_utf8Bytes(false)
{
}

CLFixedString::CLFixedString(const CLFixedString& other)
    : CLObject(other), m_text(other.m_text), m_length(other.m_length), m_utf8Bytes(other.m_utf8Bytes)
{
}

CLFixedString& CLFixedString::operator=(const CLFixedString& other)
{
    m_text = other.m_text;
    m_length = other.m_length;
    m_utf8Bytes = other.m_utf8Bytes;
    return *this;
}

CLFixedString::~CLFixedString() = default;

wchar_t CLFixedString::CharAt(int i) const
{
    return i < 0 ? 0 : CharAt(static_cast<unsigned long>(i));
}

wchar_t CLFixedString::CharAt(unsigned int i) const
{
    return CharAt(static_cast<unsigned long>(i));
}

wchar_t CLFixedString::CharAt(unsigned long i) const
{
    return i < m_length ? m_text[i] : 0;
}

unsigned long CLFixedString::CharLength(const wchar_t* text)
{
    unsigned long length = 0;
    while (text[length] != 0)
    {
        ++length;
    }
    return length;
}

bool CLFixedString::operator==(const CLFixedString& other) const
{
    return SameUnits(m_text, other.m_text, Identity);
}

bool CLFixedString::operator==(const wchar_t* other) const
{
    return other != nullptr && SameUnits(m_text, other, Identity);
}

bool CLFixedString::operator==(const CLObject& other) const
{
    const auto* text = dynamic_cast<const CLString*>(&other);
    return text != nullptr && *this == *static_cast<const CLFixedString*>(text);
}

int CLFixedString::HashCode() const
{
    std::uint32_t hash = 0;
    for (const wchar_t* unit = m_text; *unit != 0; ++unit)
    {
        hash = 31 * hash + static_cast<std::uint32_t>(*unit);
    }
    return static_cast<int>(hash);
}

int CLFixedString::Compare(const CLFixedString& other) const
{
    return Compare(other.m_text);
}

int CLFixedString::Compare(const wchar_t* other) const
{
    const wchar_t* unit = m_text;
    while (*unit != 0 && *unit == *other)
    {
        ++unit;
        ++other;
    }
    return static_cast<int>(static_cast<std::uint32_t>(*unit) - static_cast<std::uint32_t>(*other));
}

bool CLFixedString::Equals(const CLFixedString& other, bool ignoreCase) const
{
    return Equals(other.m_text, ignoreCase);
}

bool CLFixedString::Equals(const wchar_t* other, bool ignoreCase) const
{
    if (other == nullptr)
    {
        return false;
    }
    return ignoreCase ? SameUnits(m_text, other, ToUpper) : SameUnits(m_text, other, Identity);
}

bool CLFixedString::StartsWith(const wchar_t* prefix, bool ignoreCase) const
{
    const unsigned long count = CharLength(prefix);
    return count <= m_length && SameRun(m_text, prefix, count, ignoreCase ? ToUpper : Identity);
}

bool CLFixedString::StartsWith(const CLFixedString& prefix, bool ignoreCase) const
{
    return StartsWith(prefix.m_text, ignoreCase);
}

bool CLFixedString::StartsWith(wchar_t unit, bool ignoreCase) const
{
    if (m_length == 0)
    {
        return false;
    }
    return SameRun(m_text, &unit, 1, ignoreCase ? ToUpper : Identity);
}

bool CLFixedString::EndsWith(const wchar_t* suffix, bool ignoreCase) const
{
    const unsigned long count = CharLength(suffix);
    return count <= m_length &&
           SameRun(m_text + (m_length - count), suffix, count, ignoreCase ? ToUpper : Identity);
}

bool CLFixedString::EndsWith(const CLFixedString& suffix, bool ignoreCase) const
{
    return EndsWith(suffix.m_text, ignoreCase);
}

bool CLFixedString::EndsWith(wchar_t unit, bool ignoreCase) const
{
    if (m_length == 0)
    {
        return false;
    }
    return SameRun(m_text + (m_length - 1), &unit, 1, ignoreCase ? ToUpper : Identity);
}

int CLFixedString::IndexOf(wchar_t unit, unsigned long from) const
{
    for (unsigned long i = from; i < m_length; ++i)
    {
        if (m_text[i] == unit)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int CLFixedString::IndexOf(const wchar_t* text, unsigned long from) const
{
    if (text == nullptr || text[0] == 0 || from >= m_length)
    {
        return -1;
    }
    const unsigned long count = CharLength(text);
    for (unsigned long start = from; count <= m_length - start; ++start)
    {
        unsigned long i = 0;
        while (i < count && m_text[start + i] == text[i])
        {
            ++i;
        }
        if (i == count)
        {
            return static_cast<int>(start);
        }
    }
    return -1;
}

int CLFixedString::LastIndexOf(const wchar_t* text) const
{
    const unsigned long count = CharLength(text);
    if (count == 0 || count > m_length)
    {
        return -1;
    }
    for (unsigned long start = m_length - count + 1; start-- > 0;)
    {
        unsigned long i = 0;
        while (i < count && m_text[start + i] == text[i])
        {
            ++i;
        }
        if (i == count)
        {
            return static_cast<int>(start);
        }
    }
    return -1;
}

bool CLFixedString::ToMultiByte(CLBuffer& buffer, STRING_CONVERSION conversion, bool addTerminator) const
{
    std::size_t room;
    switch (conversion)
    {
    case CONVERSION_UTF8:
        room = 4 * std::size_t(m_length) + (addTerminator ? 1 : 0);
        break;
    case CONVERSION_TWO_BYTE:
        room = 2 * std::size_t(m_length) + (addTerminator ? 2 : 0);
        break;
    default:
        room = std::size_t(m_length) + (addTerminator ? 1 : 0);
        break;
    }
    if (!buffer.EnsureAvailable(room))
    {
        return false;
    }
    if (room == 0)
    {
        return true;
    }
    unsigned char* out = buffer.GetData() + buffer.GetPosition();
    unsigned char* const start = out;
    switch (conversion)
    {
    case CONVERSION_UTF8:
        out = CLTextCodec::EncodeUtf8(m_text, m_length, out);
        break;
    case CONVERSION_TWO_BYTE:
        // Low 16 bits of each unit, low byte first.
        for (unsigned long i = 0; i < m_length; ++i)
        {
            const auto unit = static_cast<std::uint32_t>(m_text[i]);
            *out++ = static_cast<unsigned char>(unit & 0xFF);
            *out++ = static_cast<unsigned char>((unit >> 8) & 0xFF);
        }
        break;
    default:
        for (unsigned long i = 0; i < m_length; ++i)
        {
            *out++ = static_cast<unsigned char>(static_cast<std::uint32_t>(m_text[i]) & 0xFF);
        }
        break;
    }
    if (addTerminator)
    {
        *out++ = 0;
    }
    buffer.SetPosition(buffer.GetPosition() + static_cast<std::size_t>(out - start));
    return true;
}

QString CLFixedString::ToQString() const
{
    QString text;
    text.reserve(static_cast<int>(m_length));
    for (const wchar_t* unit = m_text; *unit != 0; ++unit)
    {
        const auto codePoint = static_cast<std::uint32_t>(*unit);
        if (codePoint > 0x10FFFF)
        {
            text.append(QChar(QChar::ReplacementCharacter));
        }
        else if (QChar::requiresSurrogates(codePoint))
        {
            text.append(QChar(QChar::highSurrogate(codePoint)));
            text.append(QChar(QChar::lowSurrogate(codePoint)));
        }
        else
        {
            text.append(QChar(static_cast<ushort>(codePoint)));
        }
    }
    return text;
}

QString CLFixedString::ToQStringFromUtf8() const
{
    QByteArray bytes(static_cast<int>(m_length), '\0');
    for (unsigned long i = 0; i < m_length; ++i)
    {
        bytes[static_cast<int>(i)] = static_cast<char>(static_cast<std::uint32_t>(m_text[i]) & 0xFF);
    }
    return QString::fromUtf8(bytes);
}

wchar_t CLFixedString::ToUpper(wchar_t unit)
{
    if (unit >= L'a' && unit <= L'z')
    {
        return unit - 0x20;
    }
    if (unit >= 0xE0 && unit <= 0xFD && unit != 0xE5 && unit != 0xE6 && unit != 0xF0 && unit != 0xF7 &&
        unit != 0xF8)
    {
        return unit - 0x20;
    }
    return unit;
}

wchar_t CLFixedString::ToLower(wchar_t unit)
{
    if (unit >= L'A' && unit <= L'Z')
    {
        return unit + 0x20;
    }
    if (unit >= 0xC0 && unit <= 0xDD && unit != 0xC5 && unit != 0xC6 && unit != 0xD0 && unit != 0xD7 &&
        unit != 0xD8)
    {
        return unit + 0x20;
    }
    return unit;
}
