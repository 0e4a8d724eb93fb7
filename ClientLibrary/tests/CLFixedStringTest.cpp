/*
 * Checks a string view over NUL-terminated wide units, which points at the caller's text instead
 * of copying it: its hash, comparison, search and conversion to bytes and to Qt strings. Most
 * tests run a table of cases whose expected values fix the exact results, including those for
 * null, empty and out-of-range input. Encode passes a conversion through a CLBuffer and returns
 * the bytes up to its position. CLString appears as the owning counterpart, which must hash alike
 * but compares differently through the common base class.
 */
#include "CLFixedString.h"
#include "CLBuffer.h"
#include "CLString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<unsigned char> Encode(const CLFixedString& text, CLFixedString::STRING_CONVERSION conversion,
                                  bool terminator = false)
{
    CLBuffer buffer;
    // A failed conversion is recorded as a test failure, but the bytes written so far are still
    // returned for comparison.
    EXPECT_TRUE(text.ToMultiByte(buffer, conversion, terminator));
    return std::vector<unsigned char>(buffer.GetData(), buffer.GetData() + buffer.GetPosition());
}

} // namespace

TEST(CLFixedStringTest, DefaultViewIsTheSharedEmptyText)
{
    const CLFixedString empty;
    EXPECT_EQ(empty.ToUnicode(), emptyText);
    EXPECT_EQ(emptyText, CLEmptyString);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.CharAt(0), L'\0');
}

TEST(CLFixedStringTest, ViewSharesTheUnits)
{
    const wchar_t units[] = L"abc";
    const CLFixedString view(units);
    const CLFixedString copy(view);
    // These compare addresses, not text, and so prove that neither the view nor its copy
    // duplicates the units. The array must therefore outlive both.
    EXPECT_EQ(view.ToUnicode(), units);
    EXPECT_EQ(copy.ToUnicode(), units);
    EXPECT_EQ(view.Length(), 3u);
    EXPECT_EQ(view[2], L'c');
    // Index 3 is the terminator, still inside the array. CharAt also accepts positions outside the
    // text and answers NUL for them.
    EXPECT_EQ(view[3], L'\0');
    EXPECT_EQ(view.CharAt(100UL), L'\0');
    EXPECT_EQ(view.CharAt(-1), L'\0');
    EXPECT_EQ(CLFixedString::CharLength(L"hello"), 5u);
}

TEST(CLFixedStringTest, HashCodes)
{
    // Each step multiplies the hash by 31 and adds the next unit: "ab" gives 97 * 31 + 98 = 3105,
    // and the empty text stays at 0.
    const struct
    {
        const wchar_t* text;
        int hash;
    } cases[] = {
        {L"", 0},
        {L"a", 97},
        {L"ab", 3105},
        {L"\u00e9", 0xE9},
        // 31^6 * 'h' + ... wraps in unsigned 32-bit arithmetic.
        {L"hello world", static_cast<int>(1794106052u)},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CLFixedString(c.text).HashCode(), c.hash)
            << CLFixedString(c.text).ToQString().toStdString();
        EXPECT_EQ(CLString(c.text).HashCode(), c.hash);
    }
}

TEST(CLFixedStringTest, ObjectEqualityNeedsACLStringOnTheOtherSide)
{
    const CLFixedString first(L"same");
    const CLFixedString second(L"same");
    const CLString owned(L"same");
    const CLObject& firstObject = first;
    // Through the base class the right-hand side must be a CLString, so two views with the same
    // text are unequal here. The relation is not symmetric either: view == owner holds, but owner
    // == view does not.
    EXPECT_FALSE(firstObject == static_cast<const CLObject&>(second));
    EXPECT_TRUE(firstObject == static_cast<const CLObject&>(owned));
    EXPECT_FALSE(static_cast<const CLObject&>(owned) == static_cast<const CLObject&>(first));
    // With the static type known, the comparison goes by text, and a null pointer equals no text.
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first == L"same");
    EXPECT_FALSE(first == static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(first != L"sam");
}

TEST(CLFixedStringTest, Compare)
{
    // The result is the difference of the first units that differ, not just a sign. For "ab" and
    // "abc" the terminator meets "c", giving 0 - 99 = -99; for U+00E9 and "e" it is 233 - 101 =
    // 132.
    const struct
    {
        const wchar_t* left;
        const wchar_t* right;
        int result;
    } cases[] = {
        {L"abc", L"abd", -1}, {L"b", L"a", 1}, {L"ab", L"abc", -L'c'},
        {L"abc", L"abc", 0},  {L"", L"", 0},   {L"\u00e9", L"e", 0xE9 - L'e'},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CLFixedString(c.left).Compare(c.right), c.result);
        EXPECT_EQ(CLFixedString(c.left).Compare(CLFixedString(c.right)), c.result);
    }
}

TEST(CLFixedStringTest, EqualsIgnoringCase)
{
    // Case is ignored unit by unit, so U+00DF never matches "SS", and U+00FF does not match
    // U+0178. The table also keeps U+00E5 and U+00C5 apart, so a general Unicode case fold would
    // give other results.
    const struct
    {
        const wchar_t* left;
        const wchar_t* right;
        bool equal;
    } cases[] = {
        {L"\u00e9cole", L"\u00c9COLE", true},
        {L"stra\u00dfe", L"STRASSE", false},
        {L"ABC", L"abc", true},
        {L"abc", L"abcd", false},
        {L"\u00ff", L"\u0178", false},
        {L"\u00e5", L"\u00c5", false},
        {L"\u00e7\u00f1\u00fc", L"\u00c7\u00d1\u00dc", true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CLFixedString(c.left).Equals(c.right, true), c.equal)
            << CLFixedString(c.left).ToQString().toStdString();
        EXPECT_EQ(CLFixedString(c.left).Equals(c.right, false), std::wstring(c.left) == c.right);
    }
    // Null is not treated as empty text, even when the view itself is empty.
    EXPECT_FALSE(CLFixedString(L"").Equals(static_cast<const wchar_t*>(nullptr), true));
}

TEST(CLFixedStringTest, PrefixesAndSuffixes)
{
    const CLFixedString text(L"xyz");
    EXPECT_TRUE(text.StartsWith(L'X', true));
    EXPECT_FALSE(text.StartsWith(L'X', false));
    EXPECT_TRUE(text.EndsWith(L'Z', true));
    EXPECT_FALSE(text.EndsWith(L'Z'));
    // Empty text is a prefix and suffix of any text here, whereas the index searches report -1 for
    // it.
    EXPECT_TRUE(text.StartsWith(L""));
    EXPECT_TRUE(text.EndsWith(L""));
    EXPECT_TRUE(text.StartsWith(L"xy"));
    EXPECT_TRUE(text.StartsWith(CLFixedString(L"XY"), true));
    EXPECT_FALSE(text.StartsWith(L"xyzw"));
    EXPECT_TRUE(text.EndsWith(L"yz"));
    EXPECT_TRUE(text.EndsWith(CLFixedString(L"YZ"), true));
    EXPECT_FALSE(text.EndsWith(L"wxyz"));
    EXPECT_FALSE(CLFixedString().StartsWith(L'x'));
    EXPECT_FALSE(CLFixedString().EndsWith(L'x'));
}

TEST(CLFixedStringTest, Searching)
{
    // The match at index 0 fails on its third unit, and the search must then resume at index 1;
    // skipping the units already matched would miss the hit.
    EXPECT_EQ(CLFixedString(L"aaab").IndexOf(L"aab"), 1);
    EXPECT_EQ(CLFixedString(L"abc").IndexOf(L'a', 5), -1);
    EXPECT_EQ(CLFixedString(L"abc").IndexOf(L'c', 1), 2);
    EXPECT_EQ(CLFixedString(L"abc").Find(L'd'), -1);
    EXPECT_EQ(CLFixedString(L"abab").LastIndexOf(L"ab"), 2);
    EXPECT_EQ(CLFixedString(L"abab").LastIndexOf(L"abab"), 0);
    EXPECT_EQ(CLFixedString(L"ab").LastIndexOf(L"abc"), -1);
    EXPECT_EQ(CLFixedString(L"ab").LastIndexOf(L""), -1);
    // The search starts at offset 1, but the result counts from the start of the text.
    EXPECT_EQ(CLFixedString(L"abcabc").IndexOf(L"abc", 1), 3);
    EXPECT_EQ(CLFixedString(L"abc").IndexOf(L"", 0), -1);
    EXPECT_EQ(CLFixedString(L"abc").IndexOf(static_cast<const wchar_t*>(nullptr), 0), -1);
    EXPECT_EQ(CLFixedString(L"abc").IndexOf(L"bcd", 0), -1);
}

TEST(CLFixedStringTest, Utf8Encoding)
{
    using Bytes = std::vector<unsigned char>;
    // U+07FF and U+0800 sit on either side of the step from two to three bytes. U+20AC splits into
    // the bits 0010, 000010 and 101100, giving E2 82 AC. A surrogate without its partner is
    // dropped while its neighbours are kept, so "a", U+DC00, "z" becomes 61 7A.
    const struct
    {
        const wchar_t* text;
        Bytes bytes;
    } cases[] = {
        {L"A", {0x41}},
        {L"\u00e9", {0xC3, 0xA9}},
        {L"\u07ff", {0xDF, 0xBF}},
        {L"\u0800", {0xE0, 0xA0, 0x80}},
        {L"\u20ac", {0xE2, 0x82, 0xAC}},
        {L"\xD800", {}},
        {L"a\xDC00z", {0x61, 0x7A}},
        // Characters above U+FFFF: one unit, or a surrogate pair, is one 4-byte sequence.
        {L"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
        {L"\xD83D\xDE00", {0xF0, 0x9F, 0x98, 0x80}},
        {L"\U0010FFFF", {0xF4, 0x8F, 0xBF, 0xBF}},
        {L"x\xD83D", {0x78}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Encode(CLFixedString(c.text), CLFixedString::CONVERSION_UTF8), c.bytes);
    }
    EXPECT_EQ(Encode(CLFixedString(L"\u00e9"), CLFixedString::CONVERSION_UTF8, true),
              (Bytes{0xC3, 0xA9, 0x00}));
}

TEST(CLFixedStringTest, NarrowEncodings)
{
    using Bytes = std::vector<unsigned char>;
    // Latin-1 keeps the low byte of each unit and does not fail on larger ones, so U+20AC becomes
    // AC.
    EXPECT_EQ(Encode(CLFixedString(L"\u20ac"), CLFixedString::CONVERSION_LATIN1), Bytes{0xAC});
    EXPECT_EQ(Encode(CLFixedString(L"a\u00e9"), CLFixedString::CONVERSION_LATIN1, true),
              (Bytes{0x61, 0xE9, 0}));
    EXPECT_EQ(Encode(CLFixedString(L"a"), CLFixedString::CONVERSION_WIDE), Bytes{0x61});
    // Each unit is written low byte first, but the terminator is one zero byte, not two, so two
    // units take five bytes.
    EXPECT_EQ(Encode(CLFixedString(L"a\u20ac"), CLFixedString::CONVERSION_TWO_BYTE, true),
              (Bytes{0x61, 0x00, 0xAC, 0x20, 0x00}));
    EXPECT_EQ(Encode(CLFixedString(L""), CLFixedString::CONVERSION_UTF8), Bytes{});
}

TEST(CLFixedStringTest, EncodingAppendsAtThePosition)
{
    CLBuffer buffer;
    ASSERT_TRUE(buffer.Write("<", 1));
    ASSERT_TRUE(CLFixedString(L"\u00e9").ToMultiByte(buffer, CLFixedString::CONVERSION_UTF8, false));
    ASSERT_TRUE(CLFixedString(L">").ToMultiByte(buffer, CLFixedString::CONVERSION_LATIN1, true));
    // Both conversions add after what the buffer already holds. The explicit length of 5 keeps the
    // closing NUL in the expected string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition()),
              std::string("<\xC3\xA9>\0", 5));
}

TEST(CLFixedStringTest, QtConversions)
{
    EXPECT_EQ(CLFixedString(L"\u00e9t\u00e9").ToQString(), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    // A character above U+FFFF held as one unit or as a surrogate pair reaches Qt intact.
    const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Where wchar_t has 32 bits these literals differ, one unit against two; where it has 16 bits
    // both are the same pair.
    EXPECT_EQ(CLFixedString(L"\U0001F600").ToQString(), grinning);
    EXPECT_EQ(CLFixedString(L"\xD83D\xDE00").ToQString(), grinning);
    // Bytes one per unit are decoded as UTF-8.
    const wchar_t bytes[] = {0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0};
    EXPECT_EQ(CLFixedString(bytes).ToQStringFromUtf8(), QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_EQ(CLFixedString(bytes).ToQStringFromNative(), CLFixedString(bytes).ToQStringFromUtf8());
}
