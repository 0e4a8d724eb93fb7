#include "CommunicatorEvent.h"
#include "CLString.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

// A value that notes its deletion.
class Tracked : public CLObject
{
public:
    explicit Tracked(int* deletions) : m_deletions(deletions) {}
    ~Tracked() override { ++*m_deletions; }

private:
    int* m_deletions;
};

CommunicatorEventType TypeWith(std::initializer_list<std::pair<int, unsigned char>> bytes)
{
    unsigned char id[16] = {};
    for (const auto& [index, value] : bytes)
        id[index] = value;
    return CommunicatorEventType(id);
}

TEST(CommunicatorEventTypeTest, HashUsesOnlyTheLastSevenBytesButEqualityAllSixteen)
{
    TempEnvironment environment;
    const CommunicatorEventType a = TypeWith({{0, 1}, {8, 7}, {15, 3}});
    const CommunicatorEventType b = TypeWith({{0, 2}, {15, 3}});
    EXPECT_EQ(a.HashCode(), b.HashCode());
    EXPECT_NE(a, b);
    EXPECT_FALSE(a == static_cast<const CLObject&>(b));
    EXPECT_TRUE(a == static_cast<const CLObject&>(CommunicatorEventType(a)));
    EXPECT_FALSE(a == static_cast<const CLObject&>(CLString(L"x")));
    EXPECT_EQ(TypeWith({{9, 1}, {15, 2}}).HashCode(), (1 << 30) + 2);
    EXPECT_EQ(CommunicatorEventType::TYPE_NULL.HashCode(), 0);
}

TEST(CommunicatorEventTest, NullEventAndAssignmentOfZero)
{
    TempEnvironment environment;
    EXPECT_TRUE(CommunicatorEvent() == 0);
    CommunicatorEvent event(TypeWith({{15, 1}}));
    EXPECT_FALSE(event == 0);
    EXPECT_FALSE(event == 1);

    int deletions = 0;
    event.PutData(0, new Tracked(&deletions));
    event = 1;
    EXPECT_NE(event.GetData(0), nullptr);
    event = 0;
    EXPECT_TRUE(event == 0);
    EXPECT_EQ(event.GetData(0), nullptr);
    EXPECT_EQ(deletions, 1);
}

TEST(CommunicatorEventTest, CopiesShareTheDataWhichTheLastCopyFrees)
{
    TempEnvironment environment;
    int deletions = 0;
    auto* original = new CommunicatorEvent(TypeWith({{15, 1}}));
    original->SetEventId(7);
    original->PutData(0, new Tracked(&deletions));
    original->PutData(0, new Tracked(&deletions));
    EXPECT_EQ(deletions, 1) << "a second value under one key replaces the first";
    original->PutData(1, new CommunicatorEvent::EventDataWrapper<bool>(true));

    CommunicatorEvent copy(*original);
    CommunicatorEvent assigned;
    assigned = copy;
    delete original;
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(copy.GetEventId(), 7u);
    EXPECT_TRUE(assigned.GetWrapped<bool>(1, false));
    EXPECT_EQ(assigned.GetWrapped<int>(1, -4), -4) << "another wrapper type gives the default";
    EXPECT_NE(copy.GetData(0), nullptr);
    copy = 0;
    EXPECT_EQ(deletions, 1);
    assigned = CommunicatorEvent();
    EXPECT_EQ(deletions, 2);
}

TEST(CommunicatorEventTest, CopiesMadeAndDroppedOnManyThreadsFreeTheDataOnce)
{
    TempEnvironment environment;
    int deletions = 0;
    {
        CommunicatorEvent event(TypeWith({{15, 1}}));
        event.PutData(0, new Tracked(&deletions));
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
        {
            threads.emplace_back(
                [event]
                {
                    for (int i = 0; i < 2000; ++i)
                    {
                        CommunicatorEvent copy(event);
                        CommunicatorEvent another = copy;
                        EXPECT_NE(another.GetData(0), nullptr);
                    }
                });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);
}

} // namespace
