#include "SMSEncoder.h"

#include "SMSCharUtils.h"

#include <QString>

namespace
{
constexpr unsigned char escapeSeptet = 27;
constexpr int maximumParts = 255;
} // namespace

std::size_t SMSEncoder::SingleLimit(SMSCodingScheme::SMSCharSet charset)
{
    return charset == SMSCodingScheme::SMS_CHARSET_GSM7 ? 160 : 140;
}

std::size_t SMSEncoder::PartLimit(SMSCodingScheme::SMSCharSet charset)
{
    return charset == SMSCodingScheme::SMS_CHARSET_GSM7 ? 153 : 134;
}

std::size_t SMSEncoder::ChunkLength(SMSCodingScheme::SMSCharSet charset, const CLBuffer& userData,
                                    std::size_t offset, std::size_t partSize)
{
    const std::size_t remaining = userData.GetPosition() - offset;
    if (remaining <= partSize)
        return remaining;
    const unsigned char* data = userData.GetData() + offset;
    if (charset == SMSCodingScheme::SMS_CHARSET_GSM7)
    {
        // An escaped septet is never 27 itself, so a 27 is always the first byte of a pair.
        return data[partSize - 1] == escapeSeptet ? partSize - 1 : partSize;
    }
    if (charset == SMSCodingScheme::SMS_CHARSET_UCS2 && partSize >= 2)
    {
        const unsigned int unit = (static_cast<unsigned int>(data[partSize - 2]) << 8) | data[partSize - 1];
        if (unit >= 0xD800 && unit <= 0xDBFF)
            return partSize - 2;
    }
    return partSize;
}

bool SMSEncoder::EncodeUserData(const CLString& text, CLBuffer& userData,
                                const SMSCodingScheme::SMSCharSet& charset)
{
    switch (charset)
    {
    case SMSCodingScheme::SMS_CHARSET_UCS2:
    {
        const QString characters = SMSCharUtils::Characters(text);
        userData.EnsureAvailable(static_cast<std::size_t>(characters.size()) * 2);
        for (const QChar unit : characters)
        {
            userData.Write(static_cast<unsigned char>(unit.unicode() >> 8));
            userData.Write(static_cast<unsigned char>(unit.unicode() & 0xFF));
        }
        return true;
    }
    case SMSCodingScheme::SMS_CHARSET_GSM7:
        SMSCharUtils::UTF2GSM7(text, userData, false);
        return true;
    default:
        return true;
    }
}

bool SMSEncoder::EncodeUserDataPDU(SMSCodingScheme::SMSCharSet charset, unsigned char reference,
                                   const CLBuffer& header, const CLBuffer& userData, CLList<CLBuffer>& parts,
                                   bool allowConcatenation)
{
    const std::size_t length = userData.GetPosition();
    if (length == 0 || length <= SingleLimit(charset))
    {
        auto* part = new CLBuffer;
        part->Write(header.GetData(), header.GetPosition());
        part->Write(static_cast<unsigned char>(length));
        part->Write(userData.GetData(), length);
        parts.Add(part);
        return true;
    }
    if (!allowConcatenation)
        return false;
    const std::size_t partSize = PartLimit(charset);
    std::size_t offset = 0;
    std::size_t total = 0;
    while (offset < length)
    {
        offset += ChunkLength(charset, userData, offset, partSize);
        if (++total > maximumParts)
            return false;
    }
    offset = 0;
    for (std::size_t k = 1; k <= total; ++k)
    {
        auto* part = new CLBuffer;
        part->Write(header.GetData(), header.GetPosition());
        if (header.GetPosition() >= 1)
            part->GetData()[0] |= 0x40;
        if (header.GetPosition() >= 2)
            part->GetData()[1] = static_cast<unsigned char>(reference + k - 1);
        const unsigned char element[6] = {
            0x05, 0x00, 0x03, reference, static_cast<unsigned char>(total), static_cast<unsigned char>(k)};
        part->Write(element, sizeof element);
        const std::size_t chunk = ChunkLength(charset, userData, offset, partSize);
        part->Write(userData.GetData() + offset, chunk);
        offset += chunk;
        parts.Add(part);
    }
    return true;
}

bool SMSEncoder::Encode(const CLString& text, CLList<CLBuffer>& parts,
                        const SMSCodingScheme::SMSCharSet& charset)
{
    CLBuffer userData;
    if (!EncodeUserData(text, userData, charset))
        return false;
    return EncodeUserDataPDU(charset, 0, CLBuffer(), userData, parts, true);
}
