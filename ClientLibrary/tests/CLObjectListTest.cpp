#include "CLObjectList.h"
#include "CLInteger.h"
#include "CLObjectHashMap.h"
#include "TrackedObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
CLObjectList* ListOf(const std::vector<int>& values)
{
    auto* list = new CLObjectList();
    for (int value : values)
        list->Add(new CLInteger(value));
    return list;
}
} // namespace

TEST(CLObjectListTest, EqualityWalksBothListsInStep)
{
    struct Case
    {
        std::vector<int> left;
        std::vector<int> right;
        bool equal;
    };
    const Case cases[] = {
        {{}, {}, true},
        {{1, 2, 3}, {1, 2, 3}, true},
        {{1, 2, 3}, {3, 2, 1}, false},
        {{1, 2}, {1, 2, 3}, false},
        {{1, 2, 3}, {1, 2}, false},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CLObjectList> left(ListOf(c.left));
        std::unique_ptr<CLObjectList> right(ListOf(c.right));
        EXPECT_EQ(*left == *right, c.equal);
        EXPECT_EQ(*left != *right, !c.equal);
    }
}

TEST(CLObjectListTest, NeverEqualsOtherKinds)
{
    std::unique_ptr<CLObjectList> empty(ListOf({}));
    CLObjectHashMap emptyMap;
    EXPECT_FALSE(*empty == emptyMap);
    EXPECT_FALSE(*empty == CLInteger(0));
}

TEST(CLObjectListTest, HashIsTheWrappingSumOfTheElements)
{
    struct Case
    {
        std::vector<int> values;
        int hash;
    };
    const Case cases[] = {
        {{}, 0},
        {{1, 2, 3}, 6},
        {{-7, 7}, 0},
        {{0x7FFFFFFF, 1}, static_cast<int>(0x80000000u)},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CLObjectList> list(ListOf(c.values));
        EXPECT_EQ(list->HashCode(), c.hash);
    }
}

TEST(CLObjectListTest, DeletingTheListDeletesItsElementsThroughTheVirtualDestructor)
{
    int deletions = 0;
    CLObject* list = new CLObjectList();
    for (int i = 0; i < 3; ++i)
        static_cast<CLObjectList*>(list)->Add(new TrackedObject(i, &deletions));
    delete list;
    EXPECT_EQ(deletions, 3);
}
