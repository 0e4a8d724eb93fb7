#pragma once

// UTF-8 between bytes and wide units. A character above U+FFFF is written as one 4-byte
// sequence, whether it is held as one unit or as a UTF-16 surrogate pair, and a 4-byte sequence
// is read back as the surrogate pair. Lone surrogates are not written.
namespace CLTextCodec
{

// Writes the UTF-8 form of `count` units at `out` (room for 4 bytes per unit); answers the end.
unsigned char* EncodeUtf8(const wchar_t* units, unsigned long count, unsigned char* out);

// Decodes at most `byteCount` bytes, stopping at a 0 byte, into `out` (room for `byteCount`
// units); answers the number of units written. A sequence cut short by the end is dropped, and
// so is an over-long or out-of-range 4-byte sequence.
unsigned long DecodeUtf8(const unsigned char* bytes, unsigned long byteCount, wchar_t* out);

} // namespace CLTextCodec
