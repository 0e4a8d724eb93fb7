/*
 * Checks the conversions of short and int between host order and a named byte order. Stored bytes
 * are compared first, which holds on any host, then the plain values of a little-endian host, and
 * finally round trips that must give back the starting value.
 */
#include "CLByteOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
// Copies the value out with memcpy to see the bytes as they lie in memory. The array parameter has
// sizeof(T) elements, so an expected list of the wrong length does not compile.
template <class T> bool StoredBytesAre(T value, const unsigned char (&expected)[sizeof(T)])
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    return std::memcmp(bytes, expected, sizeof(T)) == 0;
}
} // namespace

TEST(CLByteOrderTest, HostOrderMatchesTheCompiler)
{
    EXPECT_EQ(CLByteOrder::IsLittleEndianHost(), __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
}

TEST(CLByteOrderTest, ConversionsStoreTheNamedOrder)
{
    // The top bit is set and the two bytes differ, so both a missing swap and a wrongly extended
    // sign change the result.
    const short shortValue = static_cast<short>(0x8001);
    const int intValue = 0x11223344;
    const unsigned char shortBig[] = {0x80, 0x01};
    const unsigned char shortLittle[] = {0x01, 0x80};
    const unsigned char intBig[] = {0x11, 0x22, 0x33, 0x44};
    const unsigned char intLittle[] = {0x44, 0x33, 0x22, 0x11};

    EXPECT_TRUE(StoredBytesAre(CLByteOrder::ToBigEndian(shortValue), shortBig));
    EXPECT_TRUE(StoredBytesAre(CLByteOrder::ToLittleEndian(shortValue), shortLittle));
    EXPECT_TRUE(StoredBytesAre(CLByteOrder::ToBigEndian(intValue), intBig));
    EXPECT_TRUE(StoredBytesAre(CLByteOrder::ToLittleEndian(intValue), intLittle));
}

TEST(CLByteOrderTest, LittleEndianHostValues)
{
    // On a big-endian host the two conversions trade roles, so the numbers below would be wrong
    // there.
    if (!CLByteOrder::IsLittleEndianHost())
        GTEST_SKIP() << "values below are those of a little-endian host";
    EXPECT_EQ(static_cast<std::uint16_t>(CLByteOrder::ToBigEndian(static_cast<short>(0x8001))), 0x0180);
    EXPECT_EQ(CLByteOrder::ToBigEndian(0x11223344), 0x44332211);
    EXPECT_EQ(CLByteOrder::ToLittleEndian(static_cast<short>(0x8001)), static_cast<short>(0x8001));
    EXPECT_EQ(CLByteOrder::ToLittleEndian(0x11223344), 0x11223344);
}

TEST(CLByteOrderTest, EveryValueSurvivesTheRoundTrip)
{
    // Includes values with the sign bit set, where a right shift of a negative number would smear
    // ones into the other bytes.
    const int ints[] = {0, 1, -1, 0x7FFFFFFF, static_cast<int>(0x80000000u), static_cast<int>(0xFF000001u)};
    for (int value : ints)
    {
        EXPECT_EQ(CLByteOrder::FromBigEndian(CLByteOrder::ToBigEndian(value)), value);
        EXPECT_EQ(CLByteOrder::FromLittleEndian(CLByteOrder::ToLittleEndian(value)), value);
        EXPECT_EQ(CLByteOrder::Reverse(CLByteOrder::Reverse(value)), value);
    }
    // Runs through all 65536 short values. The counter is an int because a short could never
    // exceed 32767 and the loop would not end.
    for (int v = -32768; v <= 32767; ++v)
    {
        const short value = static_cast<short>(v);
        // ASSERT stops at the first bad value, where EXPECT could report thousands.
        ASSERT_EQ(CLByteOrder::FromBigEndian(CLByteOrder::ToBigEndian(value)), value);
        ASSERT_EQ(CLByteOrder::FromLittleEndian(CLByteOrder::ToLittleEndian(value)), value);
    }
}
