#include "SMSCharUtils.h"

#include "SMSEncoder.h"

#include <QVector>

namespace
{
constexpr unsigned char escapeSeptet = 27;
constexpr unsigned char currencySeptet = 0x24;

bool WrittenAsItself(unsigned int c)
{
    return (c >= 0x20 && c <= 0x23) || (c >= 0x25 && c <= 0x3F) || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// The septet of the group that lists c in a table of {septet, characters..., 0} groups ended by a
// 0 septet; -1 when none does.
int FindInGroups(const unsigned int* table, unsigned int c)
{
    while (*table != 0)
    {
        const unsigned int septet = *table++;
        for (; *table != 0; ++table)
        {
            if (*table == c)
                return static_cast<int>(septet);
        }
        ++table;
    }
    return -1;
}
} // namespace

const unsigned char SMSCharUtils::Mask[8] = {0, 1, 3, 7, 15, 31, 63, 127};

const unsigned char SMSCharUtils::m_smsBasicMapping[][2] = {
    {0x40, 0x00}, {0xA3, 0x01}, {0x24, 0x02}, {0xA5, 0x03}, {0xE8, 0x04}, {0xE9, 0x05}, {0xF9, 0x06},
    {0xEC, 0x07}, {0xF2, 0x08}, {0xC7, 0x09}, {0x0A, 0x0A}, {0xD8, 0x0B}, {0xF8, 0x0C}, {0x0D, 0x0D},
    {0xC5, 0x0E}, {0xE5, 0x0F}, {0x5F, 0x11}, {0xC6, 0x1C}, {0xE6, 0x1D}, {0xDF, 0x1E}, {0xC9, 0x1F},
    {0xA4, 0x24}, {0xA1, 0x40}, {0xC4, 0x5B}, {0xD6, 0x5C}, {0xD1, 0x5D}, {0xDC, 0x5E}, {0xA7, 0x5F},
    {0xBF, 0x60}, {0xE4, 0x7B}, {0xF6, 0x7C}, {0xF1, 0x7D}, {0xFC, 0x7E}, {0xE0, 0x7F}, {0x0C, 27},
    {0x5E, 27},   {0x7B, 27},   {0x7D, 27},   {0x5C, 27},   {0x5B, 27},   {0x7E, 27},   {0x5D, 27},
    {0x7C, 27},   {0x00, 0x00}};

const unsigned int SMSCharUtils::m_smsEscapedMapping[][2] = {
    {0x0C, 0x0A}, {0x5E, 0x14}, {0x7B, 0x28}, {0x7D, 0x29},   {0x5C, 0x2F}, {0x5B, 0x3C},
    {0x7E, 0x3D}, {0x5D, 0x3E}, {0x7C, 0x40}, {0x20AC, 0x65}, {0, 0}};

const unsigned int SMSCharUtils::m_smsExtendedMapping[] = {
    0x10, 0x0394, 0, 0x12, 0x03D5, 0, 0x13, 0x03DC, 0, 0x14, 0x039B, 0, 0x15, 0x03A9, 0, 0x16, 0x03A0, 0,
    0x17, 0x03C8, 0, 0x18, 0x03A3, 0, 0x19, 0x03B8, 0, 0x1A, 0x039E, 0, 27,   0x20AC, 0, 0};

const unsigned int SMSCharUtils::m_smsTransformMapping[] = {
    0x7F,  0xC0,  0,     0x41,  0xC1,  0xC2,  0xC3,  0x100, 0x102, 0x104, 0,     0x61,  0xE1,  0xE2,  0xE3,
    0xAA,  0x101, 0x103, 0x105, 0,     0x04,  0xC8,  0,     0x05,  0xC9,  0,     0x45,  0xCA,  0xCB,  0x112,
    0x114, 0x116, 0x118, 0x11A, 0,     0x65,  0xEA,  0xEB,  0x113, 0x115, 0x117, 0x119, 0x11B, 0,     0x09,
    0xE7,  0,     0x43,  0x106, 0x108, 0x10A, 0x10C, 0,     0x63,  0x107, 0x109, 0x10B, 0x10D, 0,     0x07,
    0xCC,  0,     0x49,  0xCD,  0xCE,  0xCF,  0x128, 0x12A, 0x12C, 0x12E, 0x130, 0,     0x69,  0xED,  0xEE,
    0xEF,  0x129, 0x12B, 0x12D, 0x12F, 0x131, 0,     0x08,  0xD2,  0,     0x4F,  0xD3,  0xD4,  0xD5,  0x14C,
    0x14E, 0x150, 0,     0x6F,  0xF3,  0xF4,  0xF5,  0xBA,  0x14D, 0x14F, 0x151, 0,     0x59,  0xDD,  0x176,
    0x178, 0,     0x79,  0xFF,  0x177, 0,     0x64,  0x10F, 0x111, 0,     0x44,  0x10E, 0x110, 0,     0x67,
    0x11D, 0x11F, 0x121, 0x123, 0,     0x47,  0x11C, 0x11E, 0x120, 0x122, 0,     0x68,  0x125, 0x127, 0,
    0x48,  0x124, 0x126, 0,     0x6A,  0x135, 0,     0x4A,  0x134, 0,     0x6B,  0x137, 0x138, 0,     0x4B,
    0x136, 0,     0x6C,  0x13A, 0x13C, 0x13E, 0x140, 0x142, 0,     0x4C,  0x139, 0x13B, 0x13D, 0x13F, 0x141,
    0,     0x6E,  0x144, 0x146, 0x148, 0x149, 0x14B, 0,     0x4E,  0x143, 0x145, 0x147, 0x14A, 0,     0x72,
    0x155, 0x157, 0x159, 0,     0x52,  0x154, 0x156, 0x158, 0,     0x73,  0x15B, 0x15D, 0x15F, 0x161, 0,
    0x53,  0x15A, 0x15C, 0x15E, 0x160, 0,     0x74,  0x163, 0x165, 0x167, 0,     0x54,  0x162, 0x164, 0x166,
    0,     0x06,  0xD9,  0,     0x75,  0xFA,  0xFB,  0x169, 0x16B, 0x16D, 0x16F, 0x171, 0x173, 0,     0x55,
    0xDA,  0xDB,  0x168, 0x16A, 0x16C, 0x16E, 0x170, 0x172, 0,     0x77,  0x175, 0,     0x57,  0x174, 0,
    0x7A,  0x17A, 0x17C, 0x17E, 0,     0x5A,  0x179, 0x17B, 0x17D, 0,     0x22,  0xAB,  0xBB,  0,     0};

QString SMSCharUtils::Characters(const CLString& text)
{
    return text.ToQStringExact();
}

bool SMSCharUtils::UTF2GSM7(const CLString& text, CLBuffer& septets, bool strict)
{
    const QVector<uint> characters = Characters(text).toUcs4();
    septets.EnsureAvailable(static_cast<std::size_t>(characters.size()));
    bool exact = true;
    for (const uint c : characters)
    {
        if (WrittenAsItself(c))
        {
            septets.Write(static_cast<unsigned char>(c));
            continue;
        }
        int septet = -1;
        if (c < 255)
        {
            for (const auto& pair : m_smsBasicMapping)
            {
                if (pair[0] == 0)
                    break;
                if (pair[0] == c)
                {
                    septet = pair[1];
                    break;
                }
            }
        }
        if (septet < 0)
            septet = FindInGroups(m_smsExtendedMapping, c);
        if (septet >= 0)
        {
            septets.Write(static_cast<unsigned char>(septet));
            if (septet == escapeSeptet)
            {
                for (const auto& pair : m_smsEscapedMapping)
                {
                    if (pair[0] == c)
                    {
                        septets.Write(static_cast<unsigned char>(pair[1]));
                        break;
                    }
                }
            }
            continue;
        }
        if (strict)
            return false;
        exact = false;
        const int replacement = FindInGroups(m_smsTransformMapping, c);
        septets.Write(static_cast<unsigned char>(replacement >= 0 ? replacement : currencySeptet));
    }
    return exact;
}

void SMSCharUtils::GSM7UTF2(const CLBuffer& septets, CLString& text)
{
    GSM7UTF2(septets.GetData(), septets.GetPosition(), text);
}

void SMSCharUtils::GSM7UTF2(const unsigned char* septets, std::size_t length, CLString& text)
{
    for (std::size_t i = 0; i < length; ++i)
    {
        const unsigned char septet = septets[i];
        if (WrittenAsItself(septet))
        {
            text.Append(static_cast<wchar_t>(septet));
            continue;
        }
        if (septet == escapeSeptet)
        {
            if (i + 1 >= length)
                return;
            const unsigned char extension = septets[++i];
            for (const auto& pair : m_smsEscapedMapping)
            {
                if (pair[0] != 0 && pair[1] == extension)
                {
                    text.Append(static_cast<wchar_t>(pair[0]));
                    break;
                }
            }
            continue;
        }
        for (const auto& pair : m_smsBasicMapping)
        {
            if (pair[0] == 0)
                break;
            if (pair[1] == septet)
            {
                text.Append(static_cast<wchar_t>(pair[0]));
                break;
            }
        }
    }
}

bool SMSCharUtils::Pack7BitChars(const CLBuffer& septets, CLBuffer& packed, unsigned char fillBits)
{
    return Pack7BitChars(septets.GetData(), septets.GetPosition(), packed, fillBits);
}

bool SMSCharUtils::Pack7BitChars(const unsigned char* septets, std::size_t length, CLBuffer& packed,
                                 unsigned char fillBits)
{
    if (septets == nullptr || length == 0)
        return false;
    unsigned int bits = fillBits % 7;
    unsigned int accumulator = 0;
    packed.EnsureAvailable(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        accumulator |= static_cast<unsigned int>(septets[i] & Mask[7]) << bits;
        bits += 7;
        while (bits >= 8)
        {
            packed.Write(static_cast<unsigned char>(accumulator & 0xFF));
            accumulator >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        packed.Write(static_cast<unsigned char>(accumulator & 0xFF));
    return true;
}

bool SMSCharUtils::Unpack7BitChars(const CLBuffer& packed, CLBuffer& septets, unsigned char fillBits)
{
    if (packed.GetPosition() < 1)
        return false;
    return Unpack7BitChars(packed.GetData() + 1, packed.GetPosition() - 1, packed[0], septets, fillBits);
}

bool SMSCharUtils::Unpack7BitChars(const unsigned char* packed, std::size_t length, unsigned char count,
                                   CLBuffer& septets, unsigned char fillBits)
{
    septets.Reset();
    if (packed == nullptr || length == 0 || count == 0)
        return false;
    std::size_t bit = fillBits % 7;
    const std::size_t totalBits = length * 8;
    unsigned int produced = 0;
    septets.EnsureCapacity(count);
    while (produced < count && bit + 7 <= totalBits)
    {
        const std::size_t byte = bit / 8;
        const unsigned int shift = bit % 8;
        unsigned int value = packed[byte] >> shift;
        if (shift > 1 && byte + 1 < length)
            value |= static_cast<unsigned int>(packed[byte + 1]) << (8 - shift);
        septets.Write(static_cast<unsigned char>(value & Mask[7]));
        bit += 7;
        ++produced;
    }
    septets.SetPosition(produced);
    return produced == count;
}

unsigned char SMSCharUtils::ASCII2BCD(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0');
    switch (c)
    {
    case '*':
        return 10;
    case '#':
        return 11;
    case 'a':
        return 12;
    case 'b':
        return 13;
    case 'c':
        return 14;
    default:
        return 255;
    }
}

char SMSCharUtils::BCD2ASCII(unsigned char value)
{
    static const char digits[] = "0123456789*#abc";
    return value < 15 ? digits[value] : 0;
}

unsigned char SMSCharUtils::Decimal2BDC(unsigned char value)
{
    if (value >= 100)
        return 255;
    return static_cast<unsigned char>((value / 10) | ((value % 10) << 4));
}

unsigned char SMSCharUtils::SignedDecimal2BDC(char value)
{
    const int absolute = value < 0 ? -static_cast<int>(value) : value;
    if (absolute >= 80)
        return 255;
    const unsigned char coded = Decimal2BDC(static_cast<unsigned char>(absolute));
    return value < 0 ? static_cast<unsigned char>(coded | 0x08) : coded;
}

int SMSCharUtils::BCD2Decimal(unsigned char value)
{
    return (value & 0x0F) * 10 + (value >> 4);
}

int SMSCharUtils::BDC2SignedDecimal(unsigned char value)
{
    const int magnitude = (value & 0x07) * 10 + (value >> 4);
    return (value & 0x08) != 0 ? -magnitude : magnitude;
}

void SMSCharUtils::SMSAvailableSize(SMSCodingScheme::SMSCharSet charset, SMSStats& stats,
                                    const CLString& text)
{
    stats.left = 0;
    stats.parts = 0;
    if (charset == SMSCodingScheme::SMS_CHARSET_8BIT)
    {
        stats.parts = 1;
        return;
    }
    CLBuffer userData;
    SMSEncoder::EncodeUserData(text, userData, charset);
    const bool gsm = charset == SMSCodingScheme::SMS_CHARSET_GSM7;
    const std::size_t unitSize = gsm ? 1 : 2;
    const std::size_t units = userData.GetPosition() / unitSize;
    const std::size_t single = SMSEncoder::SingleLimit(charset) / unitSize;
    if (units <= single)
    {
        stats.left = static_cast<unsigned char>(single - units);
        stats.parts = 1;
        return;
    }
    const std::size_t partSize = SMSEncoder::PartLimit(charset);
    std::size_t offset = 0;
    std::size_t chunk = 0;
    unsigned int parts = 0;
    while (offset < userData.GetPosition())
    {
        chunk = SMSEncoder::ChunkLength(charset, userData, offset, partSize);
        offset += chunk;
        ++parts;
    }
    // A byte, as the statistics are: a text of more than 255 parts wraps.
    stats.parts = static_cast<unsigned char>(parts);
    stats.left = static_cast<unsigned char>((partSize - chunk) / unitSize);
}
