/*
 * Fixes the iteration order, growth and ownership rules of a chained hash map that deletes the
 * values it still holds when it is destroyed. PutAll fills a map with TrackedObject values, which
 * count their deletions in an int owned by the test, so a test can tell a value that was freed
 * from one that was handed back. That counter is declared before the map, because the map's
 * destructor still reaches it. Keys, Values and TextKeys copy the map's lists into vectors, so
 * that a whole order can be compared at once.
 */
#include "CLHashMap.h"
#include "CLGenericHashMap.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "CLString.h"
#include "TrackedObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using IntMap = CLGenericHashMap<CLInteger, CLObject>;

std::vector<int> Keys(const IntMap& map)
{
    std::vector<int> keys;
    for (CLInteger* key : map.GetKeys())
        keys.push_back(*key);
    return keys;
}

std::vector<int> Values(const IntMap& map)
{
    std::vector<int> values;
    for (CLObject* value : map.GetValues())
        values.push_back(static_cast<TrackedObject*>(value)->Value());
    return values;
}

// Puts each key with a tracked value that holds the key times 10.
void PutAll(IntMap& map, const std::vector<int>& keys, int* deletions)
{
    for (int key : keys)
        map.Put(key, new TrackedObject(key * 10, deletions));
}

std::vector<std::wstring> TextKeys(const CLHashMap<CLString>& map)
{
    std::vector<std::wstring> keys;
    for (CLString* key : map.GetKeys())
        keys.emplace_back(key->ToUnicode());
    return keys;
}
} // namespace

TEST(CLHashMapTest, NewMapIsEmpty)
{
    IntMap map;
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.GetKeys().Count(), 0);
    EXPECT_EQ(map.GetValues().Count(), 0);
    EXPECT_EQ(map.Get(1), nullptr);
    // Removing an absent key is harmless and returns null, so deleting the result needs no check.
    EXPECT_EQ(map.Remove(1), nullptr);
}

TEST(CLHashMapTest, IterationFollowsBucketsThenInsertionOrder)
{
    // Bucket = unsigned hash modulo 16; a CLInteger hashes to its value, so -7 lies in bucket 9.
    struct Case
    {
        const char* name;
        std::vector<int> inserted;
        std::vector<int> order;
    };
    // In the mixed case 16 and 0 share bucket 0, and 17 and 1 share bucket 1; each pair keeps its
    // insertion order, and 2 follows from bucket 2.
    const Case cases[] = {
        {"distinct buckets", {5, 3, 1}, {1, 3, 5}},
        {"one bucket keeps insertion order", {33, 1, 17}, {33, 1, 17}},
        {"mixed", {2, 17, 16, 1, 0}, {16, 0, 17, 1, 2}},
        {"negative keys", {-7, 9, -16, 0}, {-16, 0, -7, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int deletions = 0;
        IntMap map;
        PutAll(map, c.inserted, &deletions);
        EXPECT_EQ(Keys(map), c.order);
        std::vector<int> values;
        for (int key : c.order)
            values.push_back(key * 10);
        EXPECT_EQ(Values(map), values);
    }
}

TEST(CLHashMapTest, GrowthDoublesAtTheThresholdAndReordersByTheNewBuckets)
{
    struct Case
    {
        const char* name;
        std::vector<int> inserted;
        int capacity;
        std::vector<int> order;
    };
    // With 16 buckets, 20, 4 and 36 all lie in bucket 4. The twelfth key doubles the table, after
    // which 4 and 36 stay in bucket 4 and 20 moves to bucket 20, behind the rest. Keys that stay
    // together keep their relative order.
    const Case cases[] = {
        {"eleven keys stay in 16 buckets",
         {20, 4, 36, 1, 2, 3, 5, 6, 7, 8, 9},
         16,
         {1, 2, 3, 20, 4, 36, 5, 6, 7, 8, 9}},
        {"the twelfth key doubles the table",
         {20, 4, 36, 1, 2, 3, 5, 6, 7, 8, 9, 10},
         32,
         {1, 2, 3, 4, 36, 5, 6, 7, 8, 9, 10, 20}},
        {"rehash keeps the old chain order",
         {36, 20, 4, 1, 2, 3, 5, 6, 7, 8, 9, 10},
         32,
         {1, 2, 3, 36, 4, 5, 6, 7, 8, 9, 10, 20}},
        {"a key that lands after growth",
         {0, 32, 64, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16},
         32,
         {0, 32, 64, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int deletions = 0;
        IntMap map;
        PutAll(map, c.inserted, &deletions);
        EXPECT_EQ(map.Capacity(), c.capacity);
        EXPECT_EQ(map.Count(), static_cast<int>(c.inserted.size()));
        EXPECT_EQ(Keys(map), c.order);
        for (int key : c.inserted)
        {
            ASSERT_NE(map.Get(key), nullptr) << key;
            EXPECT_EQ(static_cast<TrackedObject*>(map.Get(key))->Value(), key * 10);
        }
    }
}

TEST(CLHashMapTest, CapacityAfterManyKeys)
{
    // The table doubles once the count reaches three quarters of the capacity: 12 of 16, 24 of 32,
    // 48 of 64. The pairs test the last count before each step and the first one at it.
    const struct
    {
        int keys;
        int capacity;
    } cases[] = {{11, 16}, {12, 32}, {23, 32}, {24, 64}, {47, 64}, {48, 128}};
    for (const auto& c : cases)
    {
        CLGenericHashMap<CLInteger, CLInteger> map(16, 0.75f);
        for (int i = 0; i < c.keys; ++i)
            map.Put(i * 7, new CLInteger(i));
        EXPECT_EQ(map.Capacity(), c.capacity) << c.keys;
        // With 48 keys the table has doubled three times, and each entry must still be found in
        // its new bucket.
        for (int i = 0; i < c.keys; ++i)
            ASSERT_EQ(map.Get(i * 7)->Value(), i);
    }
}

TEST(CLHashMapTest, CacheSeesEveryChange)
{
    int deletions = 0;
    IntMap map;
    PutAll(map, {1, 2}, &deletions);
    // Reading the keys here builds the cached list, so the Put that follows has something stale to
    // invalidate.
    EXPECT_EQ(Keys(map), (std::vector<int>{1, 2}));
    map.Put(3, new TrackedObject(30, &deletions));
    EXPECT_EQ(Keys(map), (std::vector<int>{1, 2, 3}));
    // Replacing a value leaves the keys and the count as they were, so the value list must be
    // refreshed on this path too.
    map.Put(2, new TrackedObject(99, &deletions));
    EXPECT_EQ(Values(map), (std::vector<int>{10, 99, 30}));
    delete map.Remove(1);
    EXPECT_EQ(Keys(map), (std::vector<int>{2, 3}));
    EXPECT_EQ(Values(map), (std::vector<int>{99, 30}));
}

TEST(CLHashMapTest, PutOfAnExistingKeyReplacesAndDeletesTheOldValue)
{
    int deletions = 0;
    IntMap map;
    map.Put(5, new TrackedObject(1, &deletions));
    map.Put(5, new TrackedObject(2, &deletions));
    EXPECT_EQ(map.Count(), 1);
    // The map owns the value it replaces and deletes it at once, so a pointer fetched earlier with
    // Get is dead after such a Put.
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(static_cast<TrackedObject*>(map.Get(5))->Value(), 2);

    // Putting the stored object again keeps it alive.
    map.Put(5, map.Get(5));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(static_cast<TrackedObject*>(map.Get(5))->Value(), 2);

    // A null value is ignored.
    map.Put(6, nullptr);
    EXPECT_EQ(map.Count(), 1);
    // As null is never stored, a null from Get means that the key is absent.
    EXPECT_EQ(map.Get(6), nullptr);
}

TEST(CLHashMapTest, RemoveHandsTheValueBack)
{
    int deletions = 0;
    IntMap map;
    // All three keys, and the missing 49, fall into bucket 1. The failed removal therefore walks
    // the whole chain, and removing 17 has to relink its two neighbours.
    PutAll(map, {1, 17, 33}, &deletions);
    EXPECT_EQ(map.Remove(49), nullptr);
    EXPECT_EQ(map.Count(), 3);

    CLObject* removed = map.Remove(17);
    ASSERT_NE(removed, nullptr);
    // Remove passes ownership to the caller, so nothing is deleted until the test does it.
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(static_cast<TrackedObject*>(removed)->Value(), 170);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.Get(17), nullptr);
    EXPECT_EQ(Keys(map), (std::vector<int>{1, 33}));
    delete removed;
    EXPECT_EQ(deletions, 1);
}

TEST(CLHashMapTest, ClearDeletesValuesRemoveAllLeavesThem)
{
    int deletions = 0;
    std::vector<CLObject*> outside;
    {
        IntMap map;
        PutAll(map, {1, 2, 3}, &deletions);
        map.Clear();
        EXPECT_EQ(deletions, 3);
        EXPECT_EQ(map.Count(), 0);
        EXPECT_EQ(map.GetKeys().Count(), 0);

        PutAll(map, {4, 5}, &deletions);
        // The pointers are saved first, because after RemoveAll the map no longer knows these
        // values and the test has to delete them.
        outside.push_back(map.Get(4));
        outside.push_back(map.Get(5));
        map.RemoveAll();
        EXPECT_EQ(deletions, 3);
        EXPECT_EQ(map.Count(), 0);
        EXPECT_EQ(map.GetValues().Count(), 0);

        // The map must stay usable after RemoveAll, and its destructor must free just the value
        // added since.
        PutAll(map, {6}, &deletions);
        EXPECT_EQ(Keys(map), (std::vector<int>{6}));
    }
    EXPECT_EQ(deletions, 4); // the destructor deleted 6
    for (CLObject* value : outside)
        delete value;
    // Three deletions came from Clear, one from the destructor and two from the loop above.
    EXPECT_EQ(deletions, 6);
}

TEST(CLHashMapTest, TextKeysHashLikeTheirUnits)
{
    // a = 97 (bucket 1), b = 98 (bucket 2), ab = 3105 (bucket 1), the empty text = 0.
    CLHashMap<CLString> map;
    map.Put(CLString(L"b"), new CLString(L"2"));
    map.Put(CLString(L"ab"), new CLString(L"12"));
    map.Put(CLString(L"a"), new CLString(L"1"));
    map.Put(CLString(L""), new CLString(L"0"));
    // "ab" comes before "a" because both lie in bucket 1 and "ab" was put first.
    EXPECT_EQ(TextKeys(map), (std::vector<std::wstring>{L"", L"ab", L"a", L"b"}));
    ASSERT_NE(map.Get(CLString(L"ab")), nullptr);
    EXPECT_EQ(std::wstring(map.Get(CLString(L"ab"))->ToUnicode()), L"12");
    EXPECT_EQ(map.Get(CLString(L"AB")), nullptr);
}

TEST(CLHashMapTest, KeysOfDifferentKindsNeverMeet)
{
    // A CLInt64 holding 2^32 hashes to 0 like the CLInt64 holding 0, but they are different keys.
    CLGenericHashMap<CLInt64, CLInteger> map;
    map.Put(CLInt64(0x100000000LL), new CLInteger(1));
    map.Put(CLInt64(0), new CLInteger(2));
    // Matching by hash alone would have replaced the first value and left a count of 1.
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.Get(CLInt64(0x100000000LL))->Value(), 1);
    EXPECT_EQ(map.Get(CLInt64(0))->Value(), 2);
}
