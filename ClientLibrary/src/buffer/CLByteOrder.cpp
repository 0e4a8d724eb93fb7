/*
 * Converts integers by reversing their bytes when the host's order differs from the requested one,
 * and returns them unchanged otherwise. Reversing twice restores the value, so each From function
 * simply calls its To counterpart.
 */
#include "CLByteOrder.h"

#include <cstdint>
#include <cstring>

bool CLByteOrder::IsLittleEndianHost()
{
    const std::uint32_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

short CLByteOrder::Reverse(short value)
{
    const auto bits = static_cast<std::uint16_t>(value);
    // The shift works on a promoted int, so the cast back to 16 bits drops the surplus high byte:
    // 0x1234 gives 0x123412, then 0x3412.
    return static_cast<short>(static_cast<std::uint16_t>((bits << 8) | (bits >> 8)));
}

int CLByteOrder::Reverse(int value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    // Unsigned bits keep the right shifts from copying the sign; 0x12345678 becomes 0x78563412.
    return static_cast<int>((bits << 24) | ((bits << 8) & 0x00FF0000u) | ((bits >> 8) & 0x0000FF00u) |
                            (bits >> 24));
}

short CLByteOrder::ToLittleEndian(short value)
{
    return IsLittleEndianHost() ? value : Reverse(value);
}

int CLByteOrder::ToLittleEndian(int value)
{
    return IsLittleEndianHost() ? value : Reverse(value);
}

short CLByteOrder::FromLittleEndian(short value)
{
    return ToLittleEndian(value);
}

int CLByteOrder::FromLittleEndian(int value)
{
    return ToLittleEndian(value);
}

short CLByteOrder::ToBigEndian(short value)
{
    return IsLittleEndianHost() ? Reverse(value) : value;
}

int CLByteOrder::ToBigEndian(int value)
{
    return IsLittleEndianHost() ? Reverse(value) : value;
}

short CLByteOrder::FromBigEndian(short value)
{
    return ToBigEndian(value);
}

int CLByteOrder::FromBigEndian(int value)
{
    return ToBigEndian(value);
}
