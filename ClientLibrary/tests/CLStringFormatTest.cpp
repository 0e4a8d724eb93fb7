#include "CLString.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{

std::wstring Units(const CLFixedString& text)
{
    return std::wstring(text.ToUnicode(), text.Length());
}

} // namespace

TEST(CLStringFormatTest, Conversions)
{
    EXPECT_EQ(Units(CLString::Format(L"100%%")), L"100%");
    EXPECT_EQ(Units(CLString::Format(L"100%")), L"100%");
    EXPECT_EQ(Units(CLString::Format(L"5%x")), L"5");
    EXPECT_EQ(Units(CLString::Format(L"%d", INT_MIN)), L"-2147483648");
    EXPECT_EQ(Units(CLString::Format(L"%d", 0)), L"0");
    EXPECT_EQ(Units(CLString::Format(L"%5d|%ld", 7)), L"d|d");
    EXPECT_EQ(Units(CLString::Format(L"")), L"");
    const CLString id(L"call-7");
    EXPECT_EQ(Units(CLString::Format(L"Changing hold for call with ID '%s'", id.ToUnicode())),
              L"Changing hold for call with ID 'call-7'");
    EXPECT_EQ(Units(CLString::Format(L"%s=%d%c%%", L"\u00e9", -12, static_cast<int>(L'\u20ac'))),
              L"\u00e9=-12\u20ac%");
    // An unknown conversion takes no argument: the next one still gets the first.
    EXPECT_EQ(Units(CLString::Format(L"%q%d", 3)), L"3");
    EXPECT_EQ(Units(CLString::Format(L"%s", L"")), L"");
}

TEST(CLStringFormatTest, FormatAllocatesTheResultOnce)
{
    const CLString text = CLString::Format(L"a%sb%dc", L"xyz", 42);
    EXPECT_EQ(Units(text), L"axyzb42c");
    EXPECT_EQ(text.Capacity(), 4 * (text.Length() + 1));
}

TEST(CLStringFormatTest, WritingNumbers)
{
    const struct
    {
        long long value;
        int base;
        const wchar_t* text;
    } cases[] = {
        {255, 16, L"FF"},
        {-10, 2, L"-1010"},
        {7, 1, L""},
        {7, 37, L""},
        {0, 10, L"0"},
        {35, 36, L"Z"},
        {-2147483647 - 1, 10, L"-2147483648"},
        {2147483647, 16, L"7FFFFFFF"},
        {8, 8, L"10"},
    };
    for (const auto& c : cases)
    {
        CLString text(L">");
        text.AppendValue(static_cast<int>(c.value), c.base);
        EXPECT_EQ(Units(text), std::wstring(L">") + c.text) << c.value << " base " << c.base;
        CLString wide;
        EXPECT_EQ(Units(wide.AppendInt64(c.value, c.base)), c.text);
    }
    EXPECT_EQ(Units(CLString().AppendInt64(LLONG_MIN, 10)), L"-9223372036854775808");
    EXPECT_EQ(Units(CLString().AppendInt64(LLONG_MAX, 36)), L"1Y2P0IJ32E8E7");
    EXPECT_EQ(Units(CLString().AppendInt64(-1, 16)), L"-1");
    EXPECT_EQ(Units(CLString(L"x=").AppendBool(true).AppendBool(false)), L"x=truefalse");
}

TEST(CLStringFormatTest, WrittenNumbersReadBackInEveryBase)
{
    const long long values[] = {0, 1, -1, 35, -36, 123456789, INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN};
    for (int base = 2; base <= 36; ++base)
    {
        for (long long value : values)
        {
            CLString text;
            text.AppendInt64(value, base);
            EXPECT_TRUE(text.IsInt64(base)) << value << " base " << base;
            EXPECT_EQ(text.ToInt64(base), value) << value << " base " << base;
            if (value >= INT_MIN && value <= INT_MAX)
            {
                CLString narrow;
                narrow.AppendValue(static_cast<int>(value), base);
                EXPECT_TRUE(narrow.IsInt(base));
                EXPECT_EQ(narrow.ToInt(base), value);
            }
        }
    }
}

TEST(CLStringFormatTest, ReadingIntegers)
{
    const struct
    {
        const wchar_t* text;
        int base;
        bool isInt;
        int value;
    } cases[] = {
        {L"123", 10, true, 123},
        {L"-42", 10, true, -42},
        {L"+42", 10, true, 42},
        {L"12a", 10, false, 0},
        {L" 5", 10, true, 5},
        {L" 42 ", 10, true, 42},
        {L"\t-7\r\n", 10, true, -7},
        {L"- 9", 10, true, -9},
        {L"ff", 16, true, 255},
        {L"FF", 16, true, 255},
        {L"z", 36, true, 35},
        {L"2", 2, false, 0},
        {L"", 10, false, 0},
        {L"-", 10, false, 0},
        {L"+", 10, false, 0},
        {L"4.2", 10, false, 0},
        {L"000", 10, true, 0},
        {L"--5", 10, false, 0},
        {L"+-5", 10, false, 0},
        {L"4 2", 10, false, 0},
        {L"2147483647", 10, true, 2147483647},
        {L"-2147483648", 10, true, -2147483647 - 1},
        // Out of range: not an int; reading wraps in 32 bits.
        {L"2147483648", 10, false, -2147483647 - 1},
        {L"4294967297", 10, false, 1},
        {L"10", 1, false, 0},
        {L"10", 37, false, 0},
    };
    for (const auto& c : cases)
    {
        const CLFixedString text(c.text);
        const std::string name = text.ToQString().toStdString() + " base " + std::to_string(c.base);
        EXPECT_EQ(text.IsInt(c.base), c.isInt) << name;
        EXPECT_EQ(text.ToInt(c.base), c.value) << name;
    }
}

TEST(CLStringFormatTest, AcceptedTextsReadAsTheirValue)
{
    const struct
    {
        const wchar_t* text;
        int value;
    } cases[] = {{L" 42 ", 42},   {L"+42", 42}, {L"-0", 0},   {L"  +7", 7},
                 {L"\n12\n", 12}, {L"- 3", -3}, {L"0010", 10}};
    for (const auto& c : cases)
    {
        const CLFixedString text(c.text);
        ASSERT_TRUE(text.IsInt(10)) << text.ToQString().toStdString();
        ASSERT_TRUE(text.IsInt64(10)) << text.ToQString().toStdString();
        EXPECT_EQ(text.ToInt(10), c.value) << text.ToQString().toStdString();
        EXPECT_EQ(text.ToInt64(10), c.value) << text.ToQString().toStdString();
    }
}

TEST(CLStringFormatTest, ReadingInt64)
{
    const struct
    {
        const wchar_t* text;
        int base;
        bool isInt64;
        long long value;
    } cases[] = {
        {L"+42", 10, true, 42},
        {L"9223372036854775807", 10, true, LLONG_MAX},
        {L"-9223372036854775808", 10, true, LLONG_MIN},
        {L"9223372036854775808", 10, false, LLONG_MIN},
        {L"99999999999999999999", 10, false, 7766279631452241919LL},
        {L"1099511627776", 10, true, 1099511627776LL},
        {L"7fffffffffffffff", 16, true, LLONG_MAX},
        {L" x", 10, false, 0},
    };
    for (const auto& c : cases)
    {
        const CLFixedString text(c.text);
        EXPECT_EQ(text.IsInt64(c.base), c.isInt64) << text.ToQString().toStdString();
        EXPECT_EQ(text.ToInt64(c.base), c.value) << text.ToQString().toStdString();
    }
    EXPECT_FALSE(CLFixedString(L"2147483648").IsInt(10));
    EXPECT_TRUE(CLFixedString(L"2147483648").IsInt64(10));
}

TEST(CLStringFormatTest, ReadingFlags)
{
    const struct
    {
        const wchar_t* text;
        bool value;
        bool isBool;
    } cases[] = {
        {L"TRUE", true, true},  {L"true", true, true}, {L"False", false, true},  {L"1", false, false},
        {L"yes", false, false}, {L"", false, false},   {L" true", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CLFixedString(c.text).ToBool(), c.value);
        EXPECT_EQ(CLFixedString(c.text).IsBool(), c.isBool);
    }
}
