#include "CLObjectHashMap.h"
#include "CLBoolean.h"
#include "CLInteger.h"
#include "CLObjectList.h"
#include "CLString.h"
#include "TrackedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Row = std::vector<std::pair<const wchar_t*, int>>;

std::unique_ptr<CLObjectHashMap> MapOf(const Row& row)
{
    auto map = std::make_unique<CLObjectHashMap>();
    for (const auto& [name, value] : row)
        map->Put(CLString(name), new CLInteger(value));
    return map;
}
} // namespace

TEST(CLObjectHashMapTest, EqualityNeedsTheSameContentInTheSameOrder)
{
    // a (97) and ab (3105) share bucket 1 of 16; b (98) lies in bucket 2.
    struct Case
    {
        const char* name;
        Row left;
        Row right;
        bool equal;
    };
    const Case cases[] = {
        {"both empty", {}, {}, true},
        {"same insertion order", {{L"a", 1}, {L"ab", 2}}, {{L"a", 1}, {L"ab", 2}}, true},
        {"different buckets, any order", {{L"a", 1}, {L"b", 2}}, {{L"b", 2}, {L"a", 1}}, true},
        {"same bucket, other order", {{L"a", 1}, {L"ab", 2}}, {{L"ab", 2}, {L"a", 1}}, false},
        {"different value", {{L"a", 1}}, {{L"a", 2}}, false},
        {"one more key", {{L"a", 1}}, {{L"a", 1}, {L"b", 2}}, false},
        {"other key", {{L"a", 1}}, {{L"b", 1}}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto left = MapOf(c.left);
        auto right = MapOf(c.right);
        EXPECT_EQ(*left == *right, c.equal);
        EXPECT_EQ(*right == *left, c.equal);
        EXPECT_TRUE(*left == *left);
    }
}

TEST(CLObjectHashMapTest, ValuesCompareByTheirOwnKind)
{
    CLObjectHashMap integers;
    integers.Put(CLString(L"flag"), new CLInteger(1));
    CLObjectHashMap booleans;
    booleans.Put(CLString(L"flag"), new CLBoolean(true));
    EXPECT_FALSE(integers == booleans);
}

TEST(CLObjectHashMapTest, NeverEqualsOtherKinds)
{
    CLObjectHashMap map;
    CLObjectList list;
    EXPECT_FALSE(map == list);
    EXPECT_FALSE(map == CLInteger(0));
    EXPECT_FALSE(map == CLString(L""));
}

TEST(CLObjectHashMapTest, HashIsTheWrappingSumOfTheValues)
{
    struct Case
    {
        Row row;
        int hash;
    };
    const Case cases[] = {
        {{}, 0},
        {{{L"a", 5}, {L"b", 7}}, 12},
        {{{L"a", 0x7FFFFFFF}, {L"b", 1}}, static_cast<int>(0x80000000u)},
        {{{L"a", -3}, {L"b", 3}}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapOf(c.row)->HashCode(), c.hash);
}

TEST(CLObjectHashMapTest, DeletingTheMapAsAnObjectDeletesItsValues)
{
    int deletions = 0;
    CLObject* record = new CLObjectHashMap();
    auto* map = static_cast<CLObjectHashMap*>(record);
    map->Put(CLString(L"x"), new TrackedObject(1, &deletions));
    map->Put(CLString(L"y"), new TrackedObject(2, &deletions));
    CLObject* taken = map->Remove(CLString(L"y"));
    delete record;
    EXPECT_EQ(deletions, 1);
    delete taken;
    EXPECT_EQ(deletions, 2);
}

TEST(CLObjectHashMapTest, NestedRecordsCompareDeeply)
{
    auto outer = [](int innerValue)
    {
        auto map = std::make_unique<CLObjectHashMap>();
        auto* inner = new CLObjectHashMap();
        inner->Put(CLString(L"v"), new CLInteger(innerValue));
        map->Put(CLString(L"inner"), inner);
        return map;
    };
    EXPECT_TRUE(*outer(1) == *outer(1));
    EXPECT_FALSE(*outer(1) == *outer(2));
}

TEST(CLObjectHashMapTest, SeveralThreadsIterateOneSharedReadOnlyMap)
{
    const int kThreads = 8;
    const int kRounds = 30;
    CLObjectHashMap map;
    long long expectedSum = 0;
    int nextKey = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        // Between rounds the owner changes the map, so every round starts with stale caches that the
        // readers race to rebuild.
        for (int i = 0; i < 40; ++i, ++nextKey)
        {
            map.Put(CLString::Format(L"key%d", nextKey), new CLInteger(nextKey));
            expectedSum += nextKey;
        }
        const CLObjectHashMap& shared = map;
        const int expectedCount = shared.Count();
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < kThreads; ++t)
        {
            readers.emplace_back(
                [&]()
                {
                    ready.fetch_add(1);
                    while (ready.load() < kThreads)
                        std::this_thread::yield();
                    for (int pass = 0; pass < 3; ++pass)
                    {
                        int keys = 0;
                        long long sum = 0;
                        for (CLString* key : shared.GetKeys())
                        {
                            const auto* value = static_cast<const CLInteger*>(shared.Get(*key));
                            if (value == nullptr)
                                failures.fetch_add(1);
                            ++keys;
                        }
                        for (CLObject* value : shared.GetValues())
                            sum += static_cast<CLInteger*>(value)->Value();
                        if (keys != expectedCount || sum != expectedSum)
                            failures.fetch_add(1);
                    }
                });
        }
        for (std::thread& reader : readers)
            reader.join();
        ASSERT_EQ(failures.load(), 0) << "round " << round;
    }
    EXPECT_EQ(map.Count(), kRounds * 40);
}
