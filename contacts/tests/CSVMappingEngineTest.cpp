#include "CSVMappingEngine.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace
{

void fill(CLList<CLString>& list, std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* name : names)
        list.Add(new CLString(name));
}

class CSVMappingEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CLList<CLString> originals;
        fill(originals, {L"First Name", L"Last", L"Mobile"});
        engine.AddOriginalFields(originals);
        CLList<CLString> finals;
        fill(finals, {L"First Name", L"Surname", L"Phone Mobile"});
        engine.AddFinalFields(finals);
    }
    QList<int> entry(int final) { return *engine.GetFromMap(final); }
    CSVMappingEngine engine;
};

TEST_F(CSVMappingEngineTest, MapsByNameIgnoringCase)
{
    EXPECT_TRUE(engine.IsEmptyMapping());
    EXPECT_TRUE(engine.Map(CLString(L"first name"), 0, false, -1));
    EXPECT_FALSE(engine.Map(CLString(L"nobody"), 0, true, -1));
    EXPECT_EQ(entry(0), QList<int>{0});
    EXPECT_FALSE(engine.IsEmptyMapping());
}

TEST_F(CSVMappingEngineTest, PositionsAndReplacement)
{
    engine.Map(0, 1, false, -1);
    engine.Map(0, 1, false, -1);
    engine.Map(1, 1, false, -1);
    EXPECT_EQ(entry(1), (QList<int>{0, 1}));
    engine.Map(2, 1, false, 5);
    EXPECT_EQ(entry(1), (QList<int>{0, 1}));
    engine.Map(2, 1, false, 2);
    EXPECT_EQ(entry(1), (QList<int>{0, 1, 2}));
    engine.Map(2, 1, true, -1);
    EXPECT_EQ(entry(1), QList<int>{2});
    CLList<CLString> names;
    engine.GetFromMap(1, names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names.Get(0)->ToQString(), QStringLiteral("Mobile"));
    engine.Map(0, 7, false, -1);
    EXPECT_EQ(engine.SizeMapping(), 3);
}

TEST_F(CSVMappingEngineTest, ClearingKeepsOrDropsTheSlots)
{
    engine.Map(0, 0, false, -1);
    engine.ClearMapping(true);
    EXPECT_EQ(engine.SizeMapping(), 3);
    EXPECT_TRUE(engine.IsEmptyMapping());
    engine.ClearMapping(false);
    EXPECT_EQ(engine.SizeMapping(), 0);
    engine.Map(0, 0, false, -1);
    EXPECT_EQ(engine.SizeMapping(), 0);

    CSVMappingEngine copy;
    engine.Duplicate(copy);
    EXPECT_EQ(copy.SizeOriginal(), 3);
    EXPECT_EQ(copy.SizeFinal(), 3);
    copy.RemoveFromOriginal(1);
    EXPECT_EQ(copy.SizeOriginal(), 2);
    copy.RemoveFromFinal(0);
    EXPECT_EQ(copy.SizeFinal(), 2);
    EXPECT_EQ(copy.SizeMapping(), 2);
}

} // namespace
