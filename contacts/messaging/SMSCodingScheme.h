#pragma once

// The character sets of an SMS's user data.
namespace SMSCodingScheme
{
enum SMSCharSet
{
    // The GSM 7-bit default alphabet with its extension table.
    SMS_CHARSET_GSM7 = 0,
    SMS_CHARSET_8BIT = 1,
    // Two bytes per UTF-16 unit, big-endian; a character above U+FFFF is a surrogate pair.
    SMS_CHARSET_UCS2 = 2,
};
} // namespace SMSCodingScheme
