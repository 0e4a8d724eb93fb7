#include "CLStringBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::wstring Units(const CLFixedString& text)
{
    return std::wstring(text.ToUnicode(), text.Length());
}

std::vector<std::wstring> Pieces(const CLStringBuilder& builder)
{
    std::vector<std::wstring> pieces;
    CLStringBuilderIterator next(builder);
    while (next.HasNext())
    {
        pieces.push_back(Units(*next.Next()));
    }
    EXPECT_EQ(next.Next(), nullptr);
    return pieces;
}

using Texts = std::vector<std::wstring>;

} // namespace

TEST(CLStringBuilderTest, JoinsPiecesOnceIntoOnePiece)
{
    CLStringBuilder builder;
    builder.Append(CLFixedString(L"b")).Append(new CLString(L"c")).Prepend(CLFixedString(L"a"));
    EXPECT_EQ(builder.Length(), 3u);
    EXPECT_EQ(Pieces(builder), (Texts{L"a", L"b", L"c"}));
    CLString* joined = builder.AsString();
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(Units(*joined), L"abc");
    EXPECT_EQ(joined->Capacity(), 16u);
    EXPECT_EQ(Pieces(builder), (Texts{L"abc"}));
    EXPECT_EQ(builder.AsString(), joined);
}

TEST(CLStringBuilderTest, SinglePieceIsReturnedWithoutCopy)
{
    CLStringBuilder builder;
    auto* piece = new CLString(L"only");
    builder.Append(piece);
    EXPECT_EQ(builder.AsString(), piece);
}

TEST(CLStringBuilderTest, EmptyBuilderGivesAnEmptyPiece)
{
    CLStringBuilder builder;
    EXPECT_EQ(builder.Length(), 0u);
    EXPECT_EQ(Pieces(builder), Texts{});
    CLString* joined = builder.AsString();
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(joined->IsEmpty());
    EXPECT_EQ(Pieces(builder), (Texts{L""}));
}

TEST(CLStringBuilderTest, PrependOrderAndClear)
{
    CLStringBuilder builder;
    builder.Prepend(new CLString(L"3")).Prepend(new CLString(L"2")).Prepend(CLFixedString(L"1"));
    builder.Append(CLFixedString(L"\u00e9"));
    EXPECT_EQ(Units(*builder.AsString()), L"123\u00e9");
    builder.Clear();
    EXPECT_EQ(builder.Length(), 0u);
    EXPECT_EQ(Pieces(builder), Texts{});
    builder.Append(CLFixedString(L"again"));
    EXPECT_EQ(Units(*builder.AsString()), L"again");
}

TEST(CLStringBuilderTest, LargeDocumentIsJoinedInOrder)
{
    CLStringBuilder builder;
    std::wstring expected;
    for (int i = 0; i < 500; ++i)
    {
        CLString* row = new CLString(L"<row id=\"");
        row->AppendValue(i, 10);
        row->Append(L"\"/>");
        expected += Units(*row);
        builder.Append(row);
    }
    EXPECT_EQ(builder.Length(), expected.size());
    EXPECT_EQ(Units(*builder.AsString()), expected);
}
