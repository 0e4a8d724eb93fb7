#include "CLList.h"
#include "CLInteger.h"
#include "TrackedObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
std::vector<int> Values(const CLList<CLObject>& list)
{
    std::vector<int> values;
    for (CLObject* element : list)
        values.push_back(static_cast<TrackedObject*>(element)->Value());
    return values;
}

void Fill(CLList<CLObject>& list, const std::vector<int>& values, int* deletions)
{
    for (int value : values)
        ASSERT_TRUE(list.Add(new TrackedObject(value, deletions)));
}

int ValueOf(CLObject* element)
{
    return static_cast<TrackedObject*>(element)->Value();
}
} // namespace

TEST(CLListTest, AddAppendsAndGetWalksFromTheHead)
{
    int deletions = 0;
    CLList<CLObject> list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.IsEmpty());
    Fill(list, {1, 2, 3}, &deletions);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(ValueOf(list.Get(0)), 1);
    EXPECT_EQ(ValueOf(list.Get(2)), 3);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
}

TEST(CLListTest, ClearAndDestructionDeleteRemoveAllDoesNot)
{
    int deletions = 0;
    {
        CLList<CLObject> list;
        Fill(list, {1, 2, 3}, &deletions);
        list.Clear();
        EXPECT_EQ(deletions, 3);
        EXPECT_EQ(list.Count(), 0);

        Fill(list, {4, 5}, &deletions);
        std::unique_ptr<CLObject> first(list.Get(0));
        std::unique_ptr<CLObject> second(list.Get(1));
        list.RemoveAll();
        EXPECT_EQ(deletions, 3);
        EXPECT_EQ(list.Count(), 0);
        first.reset();
        second.reset();
        EXPECT_EQ(deletions, 5);

        Fill(list, {6, 7}, &deletions);
    }
    EXPECT_EQ(deletions, 7);
}

TEST(CLListTest, RemoveAtUnlinksWithoutDeletingAndKeepsTheTail)
{
    struct Case
    {
        int index;
        std::vector<int> remaining;
    };
    const Case cases[] = {{0, {2, 3, 9}}, {1, {1, 3, 9}}, {2, {1, 2, 9}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        int deletions = 0;
        CLList<CLObject> list;
        Fill(list, {1, 2, 3}, &deletions);
        std::unique_ptr<CLObject> taken(list.Get(c.index));
        list.RemoveAt(c.index);
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(list.Count(), 2);
        ASSERT_TRUE(list.Add(new TrackedObject(9, &deletions)));
        EXPECT_EQ(Values(list), c.remaining);
    }
}

TEST(CLListTest, IteratorInsertsAfterItsCurrentNode)
{
    int deletions = 0;
    CLList<CLObject> list;
    Fill(list, {1, 3}, &deletions);

    CLListIterator<CLObject> atHead(list);
    ASSERT_TRUE(list.Insert(atHead, new TrackedObject(0, &deletions)));
    EXPECT_EQ(ValueOf(atHead.Current()), 0);
    EXPECT_EQ(ValueOf(atHead.Next()), 1);
    ASSERT_TRUE(list.Insert(atHead, new TrackedObject(2, &deletions)));
    EXPECT_EQ(ValueOf(atHead.Next()), 3);
    ASSERT_TRUE(list.Insert(atHead, new TrackedObject(4, &deletions)));
    EXPECT_FALSE(atHead.HasNext());
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 4}));

    // The node inserted last became the tail.
    ASSERT_TRUE(list.Add(new TrackedObject(5, &deletions)));
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    CLList<CLObject> empty;
    CLListIterator<CLObject> intoEmpty(empty);
    ASSERT_TRUE(empty.Insert(intoEmpty, new TrackedObject(7, &deletions)));
    ASSERT_TRUE(empty.Add(new TrackedObject(8, &deletions)));
    EXPECT_EQ(Values(empty), (std::vector<int>{7, 8}));
}

TEST(CLListTest, IteratorRemoveHandsBackAndStepsBack)
{
    // Removes every element for which `drop` holds while walking, then checks what stayed.
    struct Case
    {
        const char* name;
        std::vector<int> content;
        std::vector<int> dropped;
        std::vector<int> remaining;
    };
    const Case cases[] = {
        {"head", {1, 2, 3}, {1}, {2, 3}},
        {"tail", {1, 2, 3}, {3}, {1, 2}},
        {"two in a row", {1, 2, 3, 4}, {2, 3}, {1, 4}},
        {"all", {1, 2, 3}, {1, 2, 3}, {}},
        {"every other", {1, 2, 3, 4, 5}, {1, 3, 5}, {2, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int deletions = 0;
        CLList<CLObject> list;
        Fill(list, c.content, &deletions);
        CLListIterator<CLObject> position(list);
        std::vector<int> handedBack;
        while (CLObject* element = position.Next())
        {
            const int value = ValueOf(element);
            if (std::find(c.dropped.begin(), c.dropped.end(), value) == c.dropped.end())
                continue;
            std::unique_ptr<CLObject> removed(list.Remove(position));
            ASSERT_EQ(removed.get(), element);
            handedBack.push_back(value);
        }
        EXPECT_EQ(deletions, static_cast<int>(c.dropped.size())); // only the unique_ptrs deleted
        EXPECT_EQ(handedBack, c.dropped);
        EXPECT_EQ(Values(list), c.remaining);
        EXPECT_EQ(list.Count(), static_cast<int>(c.remaining.size()));
        // Appending after the removals lands at the true tail.
        ASSERT_TRUE(list.Add(new TrackedObject(99, &deletions)));
        std::vector<int> expected = c.remaining;
        expected.push_back(99);
        EXPECT_EQ(Values(list), expected);
    }
}

TEST(CLListTest, RemovingTwiceWithoutSteppingFindsThePreviousNode)
{
    int deletions = 0;
    CLList<CLObject> list;
    Fill(list, {1, 2, 3, 4}, &deletions);
    CLListIterator<CLObject> position(list);
    position.Next();
    position.Next();
    position.Next(); // on 3
    list.Delete(position);
    EXPECT_EQ(ValueOf(position.Current()), 2);
    list.Delete(position);
    EXPECT_EQ(ValueOf(position.Current()), 1);
    EXPECT_EQ(deletions, 2);
    EXPECT_EQ(ValueOf(position.Next()), 4);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 4}));

    CLListIterator<CLObject> beforeFirst(list);
    EXPECT_EQ(list.Remove(beforeFirst), nullptr);
    EXPECT_EQ(list.Count(), 2);
}

TEST(CLListTest, RecordElementsAreDestroyedByTheList)
{
    CLList<CLInteger> list;
    for (int i = 0; i < 100; ++i)
        list.Add(new CLInteger(i));
    int sum = 0;
    for (CLInteger* element : list)
        sum += *element;
    EXPECT_EQ(sum, 4950);
    // The sanitized build reports a leak when the destructor misses an element.
}
