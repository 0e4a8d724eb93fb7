#include "CLObject.h"
#include "CLBoolean.h"
#include "CLCore.h"
#include "CLDouble.h"
#include "CLInt64.h"
#include "CLInteger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

TEST(CLCoreTest, AllocatesAndFreesBlocks)
{
    void* block = CLCore::Allocate(64);
    ASSERT_NE(block, nullptr);
    CLCore::Free(block);
    CLCore::Free(nullptr);
}

TEST(CLObjectTest, RootEqualityIsIdentity)
{
    CLObject first;
    CLObject second;
    EXPECT_TRUE(first == first);
    EXPECT_FALSE(first == second);
    EXPECT_TRUE(first != second);
}

TEST(CLObjectTest, RootHashIsLowBitsOfAddress)
{
    auto object = std::unique_ptr<CLObject>(new CLObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->HashCode(), static_cast<int>(reinterpret_cast<std::uintptr_t>(object.get())));
}

TEST(CLObjectTest, HeapBoxIsDeletedThroughTheRoot)
{
    CLObject* box = new CLInteger(5);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->HashCode(), 5);
    delete box;
}

TEST(CLBoxTest, HashCodes)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<CLObject> box;
        int hash;
    };
    Case cases[] = {
        {"int 0", std::make_unique<CLInteger>(), 0},
        {"int -7", std::make_unique<CLInteger>(-7), -7},
        {"int max", std::make_unique<CLInteger>(std::numeric_limits<int>::max()),
         std::numeric_limits<int>::max()},
        {"int64 2^32", std::make_unique<CLInt64>(1LL << 32), 0},
        {"int64 -1", std::make_unique<CLInt64>(-1), -1},
        {"int64 2^32+5", std::make_unique<CLInt64>((1LL << 32) + 5), 5},
        {"int64 min", std::make_unique<CLInt64>(std::numeric_limits<long long>::min()), 0},
        {"bool true", std::make_unique<CLBoolean>(true), 1},
        {"bool false", std::make_unique<CLBoolean>(), 0},
        {"double 2.9", std::make_unique<CLDouble>(2.9), 2},
        {"double -2.9", std::make_unique<CLDouble>(-2.9), -2},
        {"double 1e30", std::make_unique<CLDouble>(1e30), 0},
        {"double -1e30", std::make_unique<CLDouble>(-1e30), 0},
        {"double NaN", std::make_unique<CLDouble>(std::nan("")), 0},
        {"double inf", std::make_unique<CLDouble>(std::numeric_limits<double>::infinity()), 0},
        {"double 2^32+3.5", std::make_unique<CLDouble>(4294967299.5), 3},
        {"double -2^63", std::make_unique<CLDouble>(-9223372036854775808.0), 0},
        {"double 2^63", std::make_unique<CLDouble>(9223372036854775808.0), 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.box->HashCode(), c.hash) << c.name;
    }
}

TEST(CLBoxTest, BoxesOfDifferentKindsAreNeverEqual)
{
    std::unique_ptr<CLObject> ones[] = {std::make_unique<CLInteger>(1), std::make_unique<CLInt64>(1),
                                        std::make_unique<CLBoolean>(true), std::make_unique<CLDouble>(1.0)};
    for (size_t i = 0; i < 4; ++i)
    {
        for (size_t j = 0; j < 4; ++j)
        {
            EXPECT_EQ(*ones[i] == *ones[j], i == j) << i << " vs " << j;
        }
    }
}

TEST(CLBoxTest, EqualityByValue)
{
    EXPECT_TRUE(CLInteger(3) == CLInteger(3));
    EXPECT_FALSE(CLInteger(3) == CLInteger(4));
    EXPECT_TRUE(CLInt64(1LL << 40) == CLInt64(1LL << 40));
    EXPECT_FALSE(CLInt64(1LL << 40) == CLInt64(0));
    EXPECT_TRUE(CLBoolean(false) == CLBoolean());
    EXPECT_TRUE(CLDouble(0.0) == CLDouble(-0.0));
    EXPECT_TRUE(CLDouble(1.5) == CLDouble(1.5));
    const CLDouble nan(std::nan(""));
    EXPECT_FALSE(nan == nan);
}

TEST(CLBoxTest, CreateGivesAnIndependentValue)
{
    CLInteger original(10);
    CLInteger copy = CLInteger::Create(original.Value());
    copy.Value() = 11;
    EXPECT_EQ(original.Value(), 10);
    EXPECT_EQ(copy.Value(), 11);

    CLDouble source = CLDouble::Create(1.25);
    CLDouble changed(source);
    changed.SetValue(2.5);
    double value = 0;
    source.GetValue(value);
    EXPECT_EQ(value, 1.25);
    changed.GetValue(value);
    EXPECT_EQ(value, 2.5);
}

TEST(CLBoxTest, AccessorsAndConversions)
{
    CLInteger integer;
    integer.SetValue(-3);
    const int asInt = integer;
    EXPECT_EQ(asInt, -3);

    CLBoolean flag = CLBoolean::Create(true);
    EXPECT_TRUE(static_cast<bool>(flag));
    flag.Value() = false;
    bool read = true;
    flag.GetValue(read);
    EXPECT_FALSE(read);

    CLInt64 wide = CLInt64::Create(-5);
    long long out = 0;
    wide.GetValue(out);
    EXPECT_EQ(out, -5);
}
