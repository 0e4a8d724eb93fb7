#pragma once

// Conversions of 16-bit and 32-bit integers between the host's byte order and little-endian or
// big-endian order. The host's order is found at run time. Any thread.
class CLByteOrder
{
public:
    CLByteOrder() = delete;

    static short ToLittleEndian(short value);
    static int ToLittleEndian(int value);
    static short FromLittleEndian(short value);
    static int FromLittleEndian(int value);

    static short ToBigEndian(short value);
    static int ToBigEndian(int value);
    static short FromBigEndian(short value);
    static int FromBigEndian(int value);

    // True on a little-endian host: the first byte of a stored 32-bit 1 is 1.
    static bool IsLittleEndianHost();
    // Exchanges the two bytes, or reverses the four.
    static short Reverse(short value);
    static int Reverse(int value);
};
