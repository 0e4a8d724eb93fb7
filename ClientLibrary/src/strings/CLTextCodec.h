#pragma once

class CLBuffer;
class CLFixedString;

// UTF-8 between bytes and wide units. A character above U+FFFF is written as one 4-byte
// sequence, whether it is held as one unit or as a UTF-16 surrogate pair, and a 4-byte sequence
// is read back as the surrogate pair. Lone surrogates are not written.
namespace CLTextCodec
{

// What the encoder does with a unit that is no Unicode scalar value (a lone surrogate, a value
// above U+10FFFF).
enum NonScalarUnits
{
    DROP_NON_SCALAR_UNITS,    // nothing is written for it
    REPLACE_NON_SCALAR_UNITS, // U+FFFD is written for it
};

// Writes the UTF-8 form of `count` units at `out` (room for 4 bytes per unit); answers the end.
unsigned char* EncodeUtf8(const wchar_t* units, unsigned long count, unsigned char* out,
                          NonScalarUnits nonScalar = DROP_NON_SCALAR_UNITS);

// Decodes at most `byteCount` bytes, stopping at a 0 byte, into `out` (room for `byteCount`
// units); answers the number of units written. A sequence cut short by the end is dropped, and
// so is an over-long or out-of-range 4-byte sequence.
unsigned long DecodeUtf8(const unsigned char* bytes, unsigned long byteCount, wchar_t* out);

// A text holds either code points or, when it was made from a QString, the UTF-8 bytes of the
// text one byte per unit. This tells the second kind: all units are at most 0xFF, at least one is
// 0x80 or more, and together they are well-formed UTF-8 (no over-long form, no surrogate, nothing
// above U+10FFFF, no sequence cut short).
//
// The rule cannot be exact: code points below U+0100 that happen to spell well-formed UTF-8 are
// taken as bytes. U+00C3 U+00A9 ("Ã©") is read as the bytes C3 A9, that is "é". Real text rarely
// pairs a Latin-1 letter with such a symbol, and "é" as code point U+00E9 alone is no UTF-8, so it
// stays a code point.
bool HoldsUtf8Bytes(const wchar_t* units, unsigned long count);
bool HoldsUtf8Bytes(const CLFixedString& text);

// The UTF-8 form of a text, made once: the units as bytes when HoldsUtf8Bytes says they already
// are UTF-8, otherwise EncodeUtf8 of the code points. Writes at most 4 bytes per unit at `out`
// and answers the end.
unsigned char* PutUtf8Once(const wchar_t* units, unsigned long count, unsigned char* out,
                           NonScalarUnits nonScalar = DROP_NON_SCALAR_UNITS);

// Appends the same at the buffer's position, followed by a 0 byte when asked; false, with the
// buffer's content unchanged, when memory runs out. Every text written to a file, a database or
// the network as UTF-8 goes through here, so no place stores UTF-8 of UTF-8.
bool AppendUtf8Once(const CLFixedString& text, CLBuffer& buffer, bool addTerminator = false,
                    NonScalarUnits nonScalar = DROP_NON_SCALAR_UNITS);

} // namespace CLTextCodec
