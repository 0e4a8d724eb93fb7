/*
 * Checks that the pointer array owns its elements: it deletes them when they are replaced, cut off
 * by a smaller size or left at destruction. The tests fill it with tracked objects that report
 * their deletion to a counter, then compare that counter with the surviving slots.
 */
#include "CLArray.h"
#include "TrackedObject.h"

#include <gtest/gtest.h>

TEST(CLArrayTest, NewSlotsAreEmpty)
{
    CLArray<CLObject> array;
    EXPECT_EQ(array.Size(), 0u);
    ASSERT_TRUE(array.SetSize(3));
    EXPECT_EQ(array.Size(), 3u);
    for (unsigned long long i = 0; i < array.Size(); ++i)
        EXPECT_EQ(array[i], nullptr);
}

TEST(CLArrayTest, ResizingKeepsOrDeletesElements)
{
    // Each case starts from four elements. Shrinking to 2 deletes the two at the end and keeps
    // two, while growing to 6 deletes none and adds two null slots.
    struct Case
    {
        unsigned long long newSize;
        int deletions;
        int kept;
    };
    const Case cases[] = {{4, 0, 4}, {6, 0, 4}, {2, 2, 2}, {0, 4, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.newSize);
        // Declared outside the inner block, so it outlives the array and also counts the deletions
        // made by the array's destructor.
        int deletions = 0;
        {
            CLArray<CLObject> array;
            ASSERT_TRUE(array.SetSize(4));
            for (int i = 0; i < 4; ++i)
                array.Set(i, new TrackedObject(i, &deletions));
            // Resizing has to move the pointers, not copy the objects, so the same address is
            // expected afterwards.
            CLObject* first = array[0];
            ASSERT_TRUE(array.SetSize(c.newSize));
            EXPECT_EQ(deletions, c.deletions);
            EXPECT_EQ(array.Size(), c.newSize);
            for (int i = 0; i < c.kept; ++i)
                EXPECT_EQ(static_cast<TrackedObject*>(array.Get(i))->Value(), i);
            for (unsigned long long i = c.kept; i < c.newSize; ++i)
                EXPECT_EQ(array[i], nullptr);
            if (c.kept > 0)
            {
                EXPECT_EQ(array[0], first);
            }
        }
        EXPECT_EQ(deletions, 4);
    }
}

TEST(CLArrayTest, SetReplacesAndDeletesTheOldElement)
{
    int deletions = 0;
    CLArray<CLObject> array;
    ASSERT_TRUE(array.SetSize(1));
    array.Set(0, new TrackedObject(1, &deletions));
    // Storing the pointer a slot already holds must not delete it, or the slot would be left
    // pointing at a dead object.
    array.Set(0, array.Get(0));
    EXPECT_EQ(deletions, 0);
    array.Set(0, new TrackedObject(2, &deletions));
    EXPECT_EQ(deletions, 1);
    array.Set(0, nullptr);
    EXPECT_EQ(deletions, 2);
}

TEST(CLArrayTest, ImpossibleSizeFailsAndKeepsTheArray)
{
    int deletions = 0;
    CLArray<CLObject> array;
    ASSERT_TRUE(array.SetSize(2));
    array.Set(1, new TrackedObject(1, &deletions));
    // The largest 64-bit count cannot be allocated, as its size in bytes overflows. The call must
    // fail before it touches the old elements.
    EXPECT_FALSE(array.SetSize(~0ull));
    EXPECT_EQ(array.Size(), 2u);
    EXPECT_EQ(static_cast<TrackedObject*>(array[1])->Value(), 1);
}
