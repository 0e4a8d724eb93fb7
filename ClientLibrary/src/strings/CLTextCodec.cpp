#include "CLTextCodec.h"

#include "CLBuffer.h"
#include "CLFixedString.h"

#include <cstdint>

namespace CLTextCodec
{

namespace
{

bool IsHighSurrogate(std::uint32_t unit)
{
    return (unit & 0xFFFFFC00u) == 0xD800u;
}

bool IsLowSurrogate(std::uint32_t unit)
{
    return (unit & 0xFFFFFC00u) == 0xDC00u;
}

unsigned char* PutFourBytes(std::uint32_t codePoint, unsigned char* out)
{
    *out++ = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
    *out++ = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return out;
}

unsigned char* PutReplacement(unsigned char* out, NonScalarUnits nonScalar)
{
    if (nonScalar == REPLACE_NON_SCALAR_UNITS)
    {
        *out++ = 0xEF;
        *out++ = 0xBF;
        *out++ = 0xBD;
    }
    return out;
}

// The length of the well-formed UTF-8 sequence of byte units at `units`, which starts with a unit
// of 0x80 or more, with its code point; 0 when there is none (a unit above 0xFF, a stray
// continuation byte, an invalid lead, a sequence cut short, an over-long form, a surrogate, a value
// above U+10FFFF).
unsigned long Utf8Sequence(const wchar_t* units, unsigned long available, std::uint32_t& codePoint)
{
    const auto lead = static_cast<std::uint32_t>(units[0]);
    unsigned long trailing;
    std::uint32_t minimum;
    if (lead >= 0xC0 && lead <= 0xDF)
    {
        trailing = 1;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        trailing = 2;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF7)
    {
        trailing = 3;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        return 0;
    }
    if (trailing >= available)
    {
        return 0;
    }
    for (unsigned long k = 1; k <= trailing; ++k)
    {
        const auto unit = static_cast<std::uint32_t>(units[k]);
        if ((unit & 0xFFFFFFC0u) != 0x80)
        {
            return 0;
        }
        codePoint = (codePoint << 6) | (unit & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint & 0xFFFFF800u) == 0xD800)
    {
        return 0;
    }
    return trailing + 1;
}

// Writes the units at `out` (when not null) and answers how many there are.
unsigned long PutUnits(std::uint32_t codePoint, wchar_t* out)
{
    if (codePoint < 0x10000)
    {
        if (out != nullptr)
        {
            out[0] = static_cast<wchar_t>(codePoint);
        }
        return 1;
    }
    if (out != nullptr)
    {
        out[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
        out[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    }
    return 2;
}

} // namespace

unsigned char* EncodeUtf8(const wchar_t* units, unsigned long count, unsigned char* out,
                          NonScalarUnits nonScalar)
{
    for (unsigned long i = 0; i < count; ++i)
    {
        const auto unit = static_cast<std::uint32_t>(units[i]);
        if (unit > 0xFFFF)
        {
            out = unit <= 0x10FFFF ? PutFourBytes(unit, out) : PutReplacement(out, nonScalar);
        }
        else if (IsHighSurrogate(unit) && i + 1 < count &&
                 IsLowSurrogate(static_cast<std::uint32_t>(units[i + 1])))
        {
            const auto low = static_cast<std::uint32_t>(units[++i]);
            out = PutFourBytes(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
        }
        else if ((unit & 0xF800) == 0xD800)
        {
            // A lone surrogate has no UTF-8 form.
            out = PutReplacement(out, nonScalar);
        }
        else if ((unit & 0xFF80) == 0)
        {
            *out++ = static_cast<unsigned char>(unit);
        }
        else if ((unit & 0xF800) != 0)
        {
            *out++ = static_cast<unsigned char>(0xE0 | (unit >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        }
        else
        {
            *out++ = static_cast<unsigned char>(0xC0 | (unit >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

unsigned long DecodeUtf8(const unsigned char* bytes, unsigned long byteCount, wchar_t* out)
{
    unsigned long written = 0;
    unsigned long i = 0;
    // Whether the `count` bytes after the lead byte exist before the end and the terminator.
    const auto available = [&](unsigned long count)
    {
        for (unsigned long k = 1; k <= count; ++k)
        {
            if (i + k >= byteCount || bytes[i + k] == 0)
            {
                return false;
            }
        }
        return true;
    };
    while (i < byteCount && bytes[i] != 0)
    {
        const std::uint32_t lead = bytes[i];
        if (lead < 0x80)
        {
            out[written++] = static_cast<wchar_t>(lead);
            i += 1;
        }
        else if (lead >= 0xC0 && lead <= 0xDF)
        {
            if (!available(1))
            {
                break;
            }
            out[written++] = static_cast<wchar_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            i += 2;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            if (!available(2))
            {
                break;
            }
            out[written++] = static_cast<wchar_t>(((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) |
                                                  (bytes[i + 2] & 0x3F));
            i += 3;
        }
        else if (lead >= 0xF0 && lead <= 0xF7)
        {
            if (!available(3))
            {
                break;
            }
            const std::uint32_t codePoint = ((lead & 0x07) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) |
                                            ((bytes[i + 2] & 0x3Fu) << 6) | (bytes[i + 3] & 0x3F);
            if (codePoint >= 0x10000 && codePoint <= 0x10FFFF)
            {
                out[written++] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
                out[written++] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
            }
            i += 4;
        }
        else
        {
            // A stray continuation byte or an invalid lead: it and the byte after it are skipped.
            i += 1;
            if (i < byteCount && bytes[i] != 0)
            {
                i += 1;
            }
        }
    }
    return written;
}

unsigned long DecodeUtf8Units(const wchar_t* bytes, unsigned long count, wchar_t* out)
{
    unsigned long written = 0;
    unsigned long i = 0;
    while (i < count)
    {
        std::uint32_t codePoint = static_cast<std::uint32_t>(bytes[i]);
        unsigned long length = 1;
        if (codePoint >= 0x80)
        {
            length = Utf8Sequence(bytes + i, count - i, codePoint);
            if (length == 0)
            {
                codePoint = 0xFFFD;
                length = 1;
            }
        }
        written += PutUnits(codePoint, out != nullptr ? out + written : nullptr);
        i += length;
    }
    return written;
}

unsigned char* PutUtf8Once(const CLFixedString& text, unsigned char* out, NonScalarUnits nonScalar)
{
    const wchar_t* units = text.ToUnicode();
    const unsigned long count = text.Length();
    if (!text.HoldsUtf8Bytes())
    {
        return EncodeUtf8(units, count, out, nonScalar);
    }
    unsigned long i = 0;
    while (i < count)
    {
        std::uint32_t codePoint = static_cast<std::uint32_t>(units[i]);
        const unsigned long length = codePoint < 0x80 ? 1 : Utf8Sequence(units + i, count - i, codePoint);
        if (length == 0)
        {
            out = PutReplacement(out, nonScalar);
            ++i;
            continue;
        }
        for (unsigned long k = 0; k < length; ++k)
        {
            *out++ = static_cast<unsigned char>(units[i + k]);
        }
        i += length;
    }
    return out;
}

bool AppendUtf8Once(const CLFixedString& text, CLBuffer& buffer, bool addTerminator, NonScalarUnits nonScalar)
{
    const std::size_t room = 4 * std::size_t(text.Length()) + (addTerminator ? 1 : 0);
    if (!buffer.EnsureAvailable(room))
    {
        return false;
    }
    if (room == 0)
    {
        return true;
    }
    unsigned char* const start = buffer.GetData() + buffer.GetPosition();
    unsigned char* out = PutUtf8Once(text, start, nonScalar);
    if (addTerminator)
    {
        *out++ = 0;
    }
    buffer.SetPosition(buffer.GetPosition() + static_cast<std::size_t>(out - start));
    return true;
}

} // namespace CLTextCodec
