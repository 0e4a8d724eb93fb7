#include "CLString.h"

#include "CLArena.h"
#include "CLBuffer.h"
#include "CLCore.h"
#include "CLTextCodec.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

namespace
{

constexpr unsigned long unitSize = sizeof(wchar_t);
constexpr unsigned long maxUnits = std::numeric_limits<unsigned long>::max() / unitSize - 1;

// Bytes of a block for `units` units and the terminator.
unsigned long BlockBytes(unsigned long units)
{
    return unitSize * (units + 1);
}

wchar_t* AllocateUnits(unsigned long units)
{
    if (units > maxUnits)
    {
        return nullptr;
    }
    return static_cast<wchar_t*>(CLCore::Allocate(BlockBytes(units)));
}

bool IsAscii(const wchar_t* units, unsigned long count)
{
    for (unsigned long i = 0; i < count; ++i)
    {
        if (static_cast<std::uint32_t>(units[i]) >= 0x80)
        {
            return false;
        }
    }
    return true;
}

bool IsBlank(wchar_t unit)
{
    return unit == L' ' || unit == L'\r' || unit == L'\n' || unit == L'\t';
}

// The base letter of a Latin-1 letter with a diacritic, or 0.
wchar_t BaseLetter(wchar_t unit)
{
    static const wchar_t bases[64] = {
        // U+00C0 .. U+00CF
        L'A', L'A', L'A', L'A', L'A', 0, 0, L'C', L'E', L'E', L'E', L'E', L'I', L'I', L'I', L'I',
        // U+00D0 .. U+00DF
        0, L'N', L'O', L'O', L'O', L'O', L'O', 0, 0, L'U', L'U', L'U', L'U', L'Y', 0, 0,
        // U+00E0 .. U+00EF
        L'a', L'a', L'a', L'a', L'a', 0, 0, L'c', L'e', L'e', L'e', L'e', L'i', L'i', L'i', L'i',
        // U+00F0 .. U+00FF
        0, L'n', L'o', L'o', L'o', L'o', L'o', 0, 0, L'u', L'u', L'u', L'u', L'y', 0, 0};
    return unit >= 0xC0 && unit <= 0xFF ? bases[unit - 0xC0] : 0;
}

} // namespace

// ---- construction ----

CLString::CLString() : m_capacity(unitSize) {}

CLString::CLString(const wchar_t* text) : m_capacity(unitSize)
{
    if (text != nullptr)
    {
        InsertUnits(0, text, CharLength(text));
    }
}

CLString::CLString(const wchar_t* text, unsigned long count) : m_capacity(unitSize)
{
    InsertUnits(0, text, count);
}

CLString::CLString(const CLFixedString& other) : m_capacity(unitSize)
{
    InsertUnits(0, other.ToUnicode(), other.Length());
    m_utf8Bytes = other.HoldsUtf8Bytes();
}

CLString::CLString(const CLFixedString* other) : m_capacity(unitSize)
{
    InsertUnits(0, other->ToUnicode(), other->Length());
    m_utf8Bytes = other->HoldsUtf8Bytes();
}

CLString::CLString(const CLString& other) : CLFixedString(), m_capacity(unitSize)
{
    InsertUnits(0, other.ToUnicode(), other.Length());
    m_utf8Bytes = other.m_utf8Bytes;
}

CLString::CLString(int count) : m_capacity(unitSize)
{
    if (count <= 0)
    {
        return;
    }
    wchar_t* block = AllocateUnits(static_cast<unsigned long>(count));
    if (block == nullptr)
    {
        return;
    }
    std::memset(block, 0, BlockBytes(static_cast<unsigned long>(count)));
    m_text = block;
    m_capacity = BlockBytes(static_cast<unsigned long>(count));
}

CLString::CLString(const char* text, STRING_CONVERSION conversion) : m_capacity(unitSize)
{
    Decode(text, 0, false, conversion);
}

CLString::CLString(const char* text, unsigned long byteCount, STRING_CONVERSION conversion)
    : m_capacity(unitSize)
{
    Decode(text, byteCount, true, conversion);
}

CLString::CLString(const CLBuffer& buffer, STRING_CONVERSION conversion) : m_capacity(unitSize)
{
    Decode(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition(), true, conversion);
}

CLString::CLString(const QString& text) : m_capacity(unitSize)
{
    AssignFromQString(text);
}

CLString::CLString(const wchar_t* text, unsigned long count, CLArena& arena) : m_capacity(unitSize)
{
    CopyIntoArena(text, count, arena);
}

CLString::CLString(const CLFixedString& other, CLArena& arena) : m_capacity(unitSize)
{
    CopyIntoArena(other.ToUnicode(), other.Length(), arena);
    m_utf8Bytes = other.HoldsUtf8Bytes();
}

CLString::~CLString()
{
    FreeBlock();
}

void CLString::CopyIntoArena(const wchar_t* text, unsigned long count, CLArena& arena)
{
    if (count == 0 || count > maxUnits)
    {
        return;
    }
    auto* block = static_cast<wchar_t*>(arena.Allocate(BlockBytes(count)));
    if (block == nullptr)
    {
        return;
    }
    std::memcpy(block, text, count * unitSize);
    block[count] = 0;
    m_text = block;
    m_length = count;
    m_capacity = BlockBytes(count);
    m_arenaBlock = true;
}

// ---- block handling ----

void CLString::FreeBlock()
{
    LeaveBlock();
    SetShared();
}

void CLString::LeaveBlock()
{
    if (!IsShared() && !m_arenaBlock)
    {
        CLCore::Free(m_text);
    }
    m_arenaBlock = false;
}

void CLString::SetShared()
{
    m_text = const_cast<wchar_t*>(emptyText);
    m_length = 0;
    m_capacity = unitSize;
    m_arenaBlock = false;
}

bool CLString::Aliases(const wchar_t* text) const
{
    const std::less_equal<const wchar_t*> lessEqual;
    return !IsShared() && lessEqual(m_text, text) && lessEqual(text, m_text + m_length);
}

bool CLString::InsertUnits(unsigned long index, const wchar_t* units, unsigned long count)
{
    if (count == 0)
    {
        return true;
    }
    if (count > maxUnits - m_length)
    {
        return false;
    }
    if (index > m_length)
    {
        index = m_length;
    }
    const unsigned long newLength = m_length + count;
    const unsigned long needed = BlockBytes(newLength);
    if (m_capacity >= needed && !IsShared() && !Aliases(units))
    {
        std::memmove(m_text + index + count, m_text + index, (m_length - index + 1) * unitSize);
        std::memcpy(m_text + index, units, count * unitSize);
        m_length = newLength;
        return true;
    }
    // Growth takes exactly what is needed; a source inside this string is read before the old
    // block goes.
    const unsigned long bytes = m_capacity > needed && !IsShared() ? m_capacity : needed;
    auto* block = static_cast<wchar_t*>(CLCore::Allocate(bytes));
    if (block == nullptr)
    {
        return false;
    }
    std::memcpy(block, m_text, index * unitSize);
    std::memcpy(block + index, units, count * unitSize);
    std::memcpy(block + index + count, m_text + index, (m_length - index) * unitSize);
    block[newLength] = 0;
    LeaveBlock();
    m_text = block;
    m_length = newLength;
    m_capacity = bytes;
    return true;
}

bool CLString::InsertText(unsigned long index, const wchar_t* units, unsigned long count, bool utf8Bytes)
{
    if (utf8Bytes == m_utf8Bytes || IsAscii(units, count))
    {
        return InsertUnits(index, units, count);
    }
    if (IsAscii(m_text, m_length))
    {
        if (!InsertUnits(index, units, count))
        {
            return false;
        }
        m_utf8Bytes = utf8Bytes;
        return true;
    }
    return InsertAsCodePoints(index, units, count, utf8Bytes);
}

bool CLString::InsertAsCodePoints(unsigned long index, const wchar_t* units, unsigned long count,
                                  bool utf8Bytes)
{
    if (count > maxUnits - m_length)
    {
        return false;
    }
    if (index > m_length)
    {
        index = m_length;
    }
    // Before, inserted, after; decoding never gives more units than bytes.
    const wchar_t* const parts[3] = {m_text, units, m_text + index};
    const unsigned long counts[3] = {index, count, m_length - index};
    const bool bytes[3] = {m_utf8Bytes, utf8Bytes, m_utf8Bytes};
    unsigned long newLength = 0;
    for (int k = 0; k < 3; ++k)
    {
        newLength += bytes[k] ? CLTextCodec::DecodeUtf8Units(parts[k], counts[k], nullptr) : counts[k];
    }
    const unsigned long needed = BlockBytes(newLength);
    const unsigned long blockBytes = m_capacity > needed && !IsShared() ? m_capacity : needed;
    auto* block = static_cast<wchar_t*>(CLCore::Allocate(blockBytes));
    if (block == nullptr)
    {
        return false;
    }
    wchar_t* out = block;
    for (int k = 0; k < 3; ++k)
    {
        if (bytes[k])
        {
            out += CLTextCodec::DecodeUtf8Units(parts[k], counts[k], out);
        }
        else
        {
            std::memcpy(out, parts[k], counts[k] * unitSize);
            out += counts[k];
        }
    }
    block[newLength] = 0;
    LeaveBlock();
    m_text = block;
    m_length = newLength;
    m_capacity = blockBytes;
    m_utf8Bytes = false;
    return true;
}

void CLString::Decode(const char* text, unsigned long byteCount, bool counted, STRING_CONVERSION conversion)
{
    FreeBlock();
    m_utf8Bytes = false;
    if (text == nullptr)
    {
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (!counted)
    {
        byteCount = static_cast<unsigned long>(std::strlen(text));
    }
    if (byteCount == 0)
    {
        return;
    }
    const bool wide = counted && conversion == CONVERSION_WIDE;
    const unsigned long room = wide ? byteCount / unitSize : byteCount;
    if (room == 0)
    {
        return;
    }
    wchar_t* block = AllocateUnits(room);
    if (block == nullptr)
    {
        return;
    }
    unsigned long length = 0;
    if (wide)
    {
        std::memcpy(block, bytes, room * unitSize);
        length = room;
        while (length > 0 && block[length - 1] == 0)
        {
            --length;
        }
    }
    else if (conversion == CONVERSION_UTF8)
    {
        length = CLTextCodec::DecodeUtf8(bytes, byteCount, block);
    }
    else
    {
        for (; length < byteCount; ++length)
        {
            block[length] = static_cast<wchar_t>(bytes[length]);
        }
    }
    if (length == 0)
    {
        CLCore::Free(block);
        return;
    }
    block[length] = 0;
    m_text = block;
    m_length = length;
    m_capacity = BlockBytes(room);
}

void CLString::AssignFromQString(const QString& text)
{
    FreeBlock();
    m_utf8Bytes = true;
    const QByteArray bytes = text.toUtf8();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    unsigned long count = 0;
    while (count < static_cast<unsigned long>(bytes.size()) && data[count] != 0)
    {
        ++count;
    }
    if (count == 0)
    {
        return;
    }
    wchar_t* block = AllocateUnits(count);
    if (block == nullptr)
    {
        return;
    }
    for (unsigned long i = 0; i < count; ++i)
    {
        block[i] = static_cast<wchar_t>(data[i]);
    }
    block[count] = 0;
    m_text = block;
    m_length = count;
    m_capacity = BlockBytes(count);
}

// ---- assignment ----

CLString& CLString::operator=(const wchar_t* text)
{
    return SetText(text);
}

CLString& CLString::operator=(const CLFixedString& other)
{
    return SetText(other);
}

CLString& CLString::operator=(const CLString& other)
{
    return SetText(other);
}

CLString& CLString::SetText(const wchar_t* text)
{
    if (text == m_text)
    {
        return *this;
    }
    if (Aliases(text))
    {
        const CLString copy(text);
        return SetText(copy.ToUnicode());
    }
    Empty();
    m_utf8Bytes = false;
    if (text != nullptr)
    {
        InsertUnits(0, text, CharLength(text));
    }
    return *this;
}

CLString& CLString::SetText(const CLFixedString& other)
{
    SetText(other.ToUnicode());
    m_utf8Bytes = other.HoldsUtf8Bytes();
    return *this;
}

CLString& CLString::SetText(const char* text, STRING_CONVERSION conversion)
{
    Decode(text, 0, false, conversion);
    return *this;
}

CLString& CLString::SetText(const char* text, unsigned long byteCount, STRING_CONVERSION conversion)
{
    Decode(text, byteCount, true, conversion);
    return *this;
}

CLString& CLString::SetText(const CLBuffer& buffer, STRING_CONVERSION conversion)
{
    Decode(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition(), true, conversion);
    return *this;
}

CLString& CLString::SetText(const QString& text)
{
    AssignFromQString(text);
    return *this;
}

CLString& CLString::SetText(const QByteArray& bytes)
{
    const int count = static_cast<int>(qstrnlen(bytes.constData(), static_cast<uint>(bytes.size())));
    AssignFromQString(QString::fromLatin1(bytes.constData(), count));
    return *this;
}

CLString& CLString::SetText(const wchar_t* text, unsigned long count, CLArena& arena)
{
    if (Aliases(text))
    {
        const CLString copy(text, count);
        return SetText(copy.ToUnicode(), count, arena);
    }
    FreeBlock();
    m_utf8Bytes = false;
    CopyIntoArena(text, count, arena);
    return *this;
}

CLString& CLString::SetText(const CLFixedString& other, CLArena& arena)
{
    SetText(other.ToUnicode(), other.Length(), arena);
    m_utf8Bytes = other.HoldsUtf8Bytes();
    return *this;
}

// ---- appending and inserting ----

bool CLString::Append(wchar_t unit)
{
    return InsertText(m_length, &unit, 1, false);
}

bool CLString::Append(const wchar_t* text, long count)
{
    if (text == nullptr)
    {
        return false;
    }
    return InsertText(m_length, text, count < 0 ? CharLength(text) : static_cast<unsigned long>(count),
                      false);
}

bool CLString::Append(const CLFixedString& other)
{
    return InsertText(m_length, other.ToUnicode(), other.Length(), other.HoldsUtf8Bytes());
}

CLString& CLString::operator+=(wchar_t unit)
{
    Append(unit);
    return *this;
}

CLString& CLString::operator+=(const wchar_t* text)
{
    Append(text, -1);
    return *this;
}

CLString& CLString::operator+=(const CLFixedString& other)
{
    Append(other);
    return *this;
}

bool CLString::Insert(wchar_t unit, unsigned long index)
{
    return InsertText(index, &unit, 1, false);
}

bool CLString::Insert(const wchar_t* text, unsigned long index, long count)
{
    if (text == nullptr)
    {
        return false;
    }
    return InsertText(index, text, count < 0 ? CharLength(text) : static_cast<unsigned long>(count), false);
}

bool CLString::Insert(const CLFixedString& other, unsigned long index)
{
    return InsertText(index, other.ToUnicode(), other.Length(), other.HoldsUtf8Bytes());
}

// ---- shortening and rewriting ----

void CLString::Truncate(unsigned long length)
{
    if (IsShared())
    {
        return;
    }
    m_length = length;
    m_text[m_length] = 0;
}

CLString& CLString::Empty()
{
    Truncate(0);
    return *this;
}

CLString& CLString::SubString(unsigned long start, unsigned long count)
{
    if (start >= m_length)
    {
        return Empty();
    }
    const unsigned long available = m_length - start;
    const unsigned long kept = count < available ? count : available;
    if (start == 0)
    {
        Truncate(kept);
        return *this;
    }
    if (kept == 0)
    {
        return Empty();
    }
    wchar_t* block = AllocateUnits(kept);
    if (block == nullptr)
    {
        return *this;
    }
    std::memcpy(block, m_text + start, kept * unitSize);
    block[kept] = 0;
    LeaveBlock();
    m_text = block;
    m_length = kept;
    m_capacity = BlockBytes(kept);
    return *this;
}

CLString CLString::GetSubString(unsigned long start, unsigned long count) const
{
    CLString piece;
    if (count > 0 && start <= m_length && count <= m_length - start)
    {
        piece.InsertUnits(0, m_text + start, count);
    }
    piece.m_utf8Bytes = m_utf8Bytes;
    return piece;
}

CLString& CLString::Trim()
{
    unsigned long end = m_length;
    while (end > 0 && IsBlank(m_text[end - 1]))
    {
        --end;
    }
    unsigned long start = 0;
    while (start < end && IsBlank(m_text[start]))
    {
        ++start;
    }
    if (start > 0)
    {
        std::memmove(m_text, m_text + start, (end - start) * unitSize);
    }
    if (end - start != m_length)
    {
        Truncate(end - start);
    }
    return *this;
}

CLString& CLString::ToUpperCase()
{
    for (unsigned long i = 0; i < m_length; ++i)
    {
        m_text[i] = ToUpper(m_text[i]);
    }
    return *this;
}

CLString& CLString::ToLowerCase()
{
    for (unsigned long i = 0; i < m_length; ++i)
    {
        m_text[i] = ToLower(m_text[i]);
    }
    return *this;
}

CLString& CLString::RemoveDiacritics()
{
    for (unsigned long i = 0; i < m_length; ++i)
    {
        const wchar_t base = BaseLetter(m_text[i]);
        if (base != 0)
        {
            m_text[i] = base;
        }
    }
    return *this;
}

CLString& CLString::RemoveChar(wchar_t unit)
{
    unsigned long kept = 0;
    for (unsigned long i = 0; i < m_length; ++i)
    {
        if (m_text[i] != unit)
        {
            m_text[kept++] = m_text[i];
        }
    }
    if (kept != m_length)
    {
        Truncate(kept);
    }
    return *this;
}

CLString& CLString::ReplaceChar(wchar_t from, wchar_t to)
{
    for (unsigned long i = 0; i < m_length; ++i)
    {
        if (m_text[i] == from)
        {
            m_text[i] = to;
        }
    }
    return *this;
}

// ---- access and memory ----

const wchar_t& CLString::CharAt(int i) const
{
    return i < 0 ? emptyText[0] : CharAt(static_cast<unsigned long>(i));
}

const wchar_t& CLString::CharAt(unsigned int i) const
{
    return CharAt(static_cast<unsigned long>(i));
}

const wchar_t& CLString::CharAt(unsigned long i) const
{
    return i < m_length ? m_text[i] : emptyText[0];
}

bool CLString::EnsureCapacity(unsigned long n)
{
    if (n > maxUnits)
    {
        return false;
    }
    const unsigned long needed = BlockBytes(n);
    if (m_capacity >= needed && (n == 0 || !IsShared()))
    {
        return true;
    }
    auto* block = static_cast<wchar_t*>(CLCore::Allocate(needed));
    if (block == nullptr)
    {
        return false;
    }
    std::memcpy(block, m_text, (m_length + 1) * unitSize);
    LeaveBlock();
    m_text = block;
    m_capacity = needed;
    return true;
}

bool CLString::EnsureAvailable(unsigned long n)
{
    if (n > maxUnits - m_length)
    {
        return false;
    }
    return EnsureCapacity(m_length + n);
}

void CLString::ReleaseMemory()
{
    FreeBlock();
    m_capacity = 0;
}

void CLString::CopyToNewBuffer(wchar_t* destination) const
{
    std::memcpy(destination, m_text, m_length * unitSize);
}
