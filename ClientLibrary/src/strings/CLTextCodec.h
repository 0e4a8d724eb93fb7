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

// Decodes UTF-8 bytes held one per unit (a text that HoldsUtf8Bytes) into code points at `out`,
// which has room for `count` units, and answers the number of units; with `out` null it only
// counts them. A character above U+FFFF becomes a UTF-16 surrogate pair; each unit that begins no
// well-formed sequence (a character cut short, a stray continuation byte, an over-long form, a
// surrogate, a unit above 0xFF) becomes U+FFFD. Never more units than bytes.
unsigned long DecodeUtf8Units(const wchar_t* bytes, unsigned long count, wchar_t* out);

// The UTF-8 form of a text, made once from the form the text carries: a text that holds UTF-8
// bytes gives its bytes as they are, a text of code points EncodeUtf8 of them. In a text of bytes,
// a unit that begins no well-formed sequence is treated as a unit that is no scalar value. Writes
// at most 4 bytes per unit at `out` and answers the end.
unsigned char* PutUtf8Once(const CLFixedString& text, unsigned char* out,
                           NonScalarUnits nonScalar = DROP_NON_SCALAR_UNITS);

// Appends the same at the buffer's position, followed by a 0 byte when asked; false, with the
// buffer's content unchanged, when memory runs out. Every text written to a file, a database or
// the network as UTF-8 goes through here, so no place stores UTF-8 of UTF-8.
bool AppendUtf8Once(const CLFixedString& text, CLBuffer& buffer, bool addTerminator = false,
                    NonScalarUnits nonScalar = DROP_NON_SCALAR_UNITS);

} // namespace CLTextCodec
