#pragma once

#include "CLBuffer.h"
#include "CLString.h"
#include "SMSCodingScheme.h"

#include <QString>

// The character work of SMS texts: the GSM 7-bit default alphabet and its extension table, the
// transliteration of characters outside it, septet packing, the semi-octet helpers and the count
// of characters left in the current part. Encoded GSM text is unpacked: one septet per byte, an
// escaped character taking two bytes (27 and the extension septet). Static only.
class SMSCharUtils
{
public:
    struct SMSStats
    {
        // Characters left in the last part.
        unsigned char left;
        unsigned char parts;
    };

    static const unsigned char Mask[8];

    // Appends the text's septets; true when every character was in the alphabet. With strict it
    // stops at the first character outside it (the septets so far stay).
    static bool UTF2GSM7(const CLString& text, CLBuffer& septets, bool strict);
    // Appends the text of unpacked septets.
    static void GSM7UTF2(const CLBuffer& septets, CLString& text);
    static void GSM7UTF2(const unsigned char* septets, std::size_t length, CLString& text);

    // Packs septets (the low seven bits of each byte) into octets after `fillBits` zero bits;
    // false for empty input.
    static bool Pack7BitChars(const CLBuffer& septets, CLBuffer& packed, unsigned char fillBits);
    static bool Pack7BitChars(const unsigned char* septets, std::size_t length, CLBuffer& packed,
                              unsigned char fillBits);
    // The inverse; the buffer form's first byte is the septet count. True when exactly that many
    // septets were produced; the output's position is the number produced.
    static bool Unpack7BitChars(const CLBuffer& packed, CLBuffer& septets, unsigned char fillBits);
    static bool Unpack7BitChars(const unsigned char* packed, std::size_t length, unsigned char count,
                                CLBuffer& septets, unsigned char fillBits);

    static unsigned char ASCII2BCD(char c);
    static char BCD2ASCII(unsigned char value);
    static unsigned char Decimal2BDC(unsigned char value);
    static unsigned char SignedDecimal2BDC(char value);
    static int BCD2Decimal(unsigned char value);
    static int BDC2SignedDecimal(unsigned char value);

    // Characters left in the last part and the number of parts, counted the way SMSEncoder cuts.
    static void SMSAvailableSize(SMSCodingScheme::SMSCharSet charset, SMSStats& stats, const CLString& text);

    // The characters of a text, whichever form it carries (UTF-8 bytes from a QString, or code
    // points).
    static QString Characters(const CLString& text);

private:
    static const unsigned char m_smsBasicMapping[][2];
    static const unsigned int m_smsEscapedMapping[][2];
    static const unsigned int m_smsExtendedMapping[];
    static const unsigned int m_smsTransformMapping[];
};
