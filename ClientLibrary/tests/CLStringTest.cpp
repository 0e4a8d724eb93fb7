#include "CLString.h"
#include "CLArray.h"
#include "CLBuffer.h"
#include "CLList.h"
#include "CLStringBuilder.h"
#include "CLTextCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::wstring Units(const CLFixedString& text)
{
    return std::wstring(text.ToUnicode(), text.Length());
}

std::vector<std::wstring> Pieces(CLList<CLString>& list)
{
    std::vector<std::wstring> pieces;
    for (int i = 0; i < list.Count(); ++i)
    {
        pieces.push_back(Units(*list.Get(i)));
    }
    return pieces;
}

std::vector<std::wstring> Pieces(const CLArray<CLString>& array)
{
    std::vector<std::wstring> pieces;
    for (unsigned long long i = 0; i < array.Size(); ++i)
    {
        pieces.push_back(array.Get(i) != nullptr ? Units(*array.Get(i)) : L"<none>");
    }
    return pieces;
}

using Texts = std::vector<std::wstring>;

} // namespace

TEST(CLStringTest, DefaultStringIsSharedAndStaysSo)
{
    CLString text;
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_EQ(text.ToUnicode(), emptyText);
    EXPECT_EQ(text.Capacity(), 4u);
    text.SubString(0, 5).Empty().Trim().RemoveChar(L'a').ToUpperCase().RemoveDiacritics();
    EXPECT_TRUE(text.Insert(L"", 0));
    EXPECT_TRUE(text.Append(L""));
    EXPECT_EQ(text.ToUnicode(), emptyText);
    EXPECT_EQ(CLString(CLEmptyString).ToUnicode(), emptyText);
    EXPECT_EQ(CLString(L"").ToUnicode(), emptyText);
    EXPECT_EQ(text.CharAt(3), L'\0');
}

TEST(CLStringTest, GrowthIsExact)
{
    CLString text;
    ASSERT_TRUE(text.Append(L'\u00e9'));
    EXPECT_EQ(text.Capacity(), 8u);
    ASSERT_TRUE(text.Append(L'x'));
    EXPECT_EQ(text.Capacity(), 12u);
    EXPECT_EQ(Units(text), L"\u00e9x");
    EXPECT_EQ(text[2], L'\0');

    CLString reserved;
    ASSERT_TRUE(reserved.EnsureCapacity(10));
    EXPECT_EQ(reserved.Capacity(), 44u);
    for (int i = 0; i < 10; ++i)
    {
        reserved += L'a';
    }
    EXPECT_EQ(reserved.Capacity(), 44u);
    ASSERT_TRUE(reserved.EnsureAvailable(2));
    EXPECT_EQ(reserved.Capacity(), 52u);
    EXPECT_EQ(Units(reserved), L"aaaaaaaaaa");
}

TEST(CLStringTest, Constructors)
{
    const wchar_t withNul[] = {L'a', 0, L'b'};
    EXPECT_EQ(Units(CLString(withNul, 3)), std::wstring(withNul, 3));
    EXPECT_EQ(CLString(withNul, 3).Length(), 3u);
    const CLString copy(CLFixedString(L"copy"));
    EXPECT_EQ(Units(copy), L"copy");
    EXPECT_EQ(copy.Capacity(), 20u);
    const CLFixedString view(L"ptr");
    EXPECT_EQ(Units(CLString(&view)), L"ptr");
    const CLString sized(5);
    EXPECT_EQ(sized.Length(), 0u);
    EXPECT_EQ(sized.Capacity(), 24u);
    const CLString duplicate(copy);
    EXPECT_NE(duplicate.ToUnicode(), copy.ToUnicode());
    EXPECT_TRUE(duplicate == copy);
}

TEST(CLStringTest, NarrowDecoding)
{
    const struct
    {
        std::string bytes;
        CLFixedString::STRING_CONVERSION conversion;
        std::wstring units;
    } cases[] = {
        {"\xC3\xA9", CLFixedString::CONVERSION_UTF8, L"\u00e9"},
        {"\xE2\x82\xAC", CLFixedString::CONVERSION_UTF8, L"\u20ac"},
        // A 4-byte sequence becomes the surrogate pair of its character.
        {"\xF0\x9F\x98\x80"
         "A",
         CLFixedString::CONVERSION_UTF8,
         L"\xD83D\xDE00"
         L"A"},
        // A stray continuation byte and the byte after it are skipped.
        {"\x80xyz", CLFixedString::CONVERSION_UTF8, L"yz"},
        // Sequences cut short by the end vanish.
        {"ab\xC3", CLFixedString::CONVERSION_UTF8, L"ab"},
        {"ab\xE2\x82", CLFixedString::CONVERSION_UTF8, L"ab"},
        {"ab\xF0\x9F\x98", CLFixedString::CONVERSION_UTF8, L"ab"},
        // Over-long 4-byte forms are dropped.
        {"\xF0\x80\x81\x81z", CLFixedString::CONVERSION_UTF8, L"z"},
        {"\xC3\xA9", CLFixedString::CONVERSION_LATIN1, L"\u00c3\u00a9"},
        {"\xE9", CLFixedString::CONVERSION_TWO_BYTE, L"\u00e9"},
        {"", CLFixedString::CONVERSION_UTF8, L""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Units(CLString(c.bytes.c_str(), c.conversion)), c.units) << c.bytes;
        EXPECT_EQ(Units(CLString(c.bytes.data(), c.bytes.size(), c.conversion)), c.units) << c.bytes;
    }
}

TEST(CLStringTest, CountedDecoding)
{
    const char bytes[] = {'a', 0, 'b'};
    EXPECT_EQ(Units(CLString(bytes, 3, CLFixedString::CONVERSION_LATIN1)), std::wstring(L"a\0b", 3));
    EXPECT_EQ(Units(CLString(bytes, 3, CLFixedString::CONVERSION_UTF8)), L"a");
    // A cut 2-byte sequence before the terminator does not read past it.
    const char cut[] = {'\xC3', 0, 'x'};
    EXPECT_EQ(Units(CLString(cut, 3, CLFixedString::CONVERSION_UTF8)), L"");

    const wchar_t wide[] = {L'h', L'\u20ac', 0, 0};
    const std::string raw = std::string(reinterpret_cast<const char*>(wide), sizeof(wide)) + "q";
    EXPECT_EQ(Units(CLString(raw.data(), raw.size(), CLFixedString::CONVERSION_WIDE)), L"h\u20ac");
    // Without a count the wide conversion reads bytes as Latin-1; a remainder below 4 bytes is ignored.
    EXPECT_EQ(Units(CLString("\xE9", CLFixedString::CONVERSION_WIDE)), L"\u00e9");
    EXPECT_EQ(Units(CLString("\xE9", 1, CLFixedString::CONVERSION_WIDE)), L"");

    CLBuffer buffer;
    ASSERT_TRUE(buffer.Write("\xC3\xA9!", 3));
    EXPECT_EQ(Units(CLString(buffer, CLFixedString::CONVERSION_UTF8)), L"\u00e9!");
    CLString text(L"old");
    text.SetText(buffer, CLFixedString::CONVERSION_LATIN1);
    EXPECT_EQ(Units(text), L"\u00c3\u00a9!");
}

TEST(CLStringTest, Utf8RoundTripKeepsCharactersAboveTheBasicPlane)
{
    const std::string original = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBFz";
    const CLString decoded(original.c_str(), CLFixedString::CONVERSION_UTF8);
    CLBuffer buffer;
    ASSERT_TRUE(decoded.ToMultiByte(buffer, CLFixedString::CONVERSION_UTF8, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition()), original);
    EXPECT_EQ(decoded.ToQString(), QString::fromUtf8(original.c_str()));
}

TEST(CLStringTest, QtTextIsHeldAsUtf8Bytes)
{
    const QString accented = QString::fromUtf8("\xC3\xA9");
    const CLString text(accented);
    EXPECT_EQ(Units(text), std::wstring(L"\u00c3\u00a9"));
    EXPECT_EQ(text.ToQStringFromUtf8(), accented);
    EXPECT_EQ(text.ToQString(), QString::fromUtf8("\xC3\x83\xC2\xA9"));

    const QString emoji = QString::fromUtf8("x\xF0\x9F\x98\x80y");
    CLString fromQt;
    fromQt.SetText(emoji);
    EXPECT_EQ(fromQt.Length(), 6u);
    EXPECT_EQ(fromQt.ToQStringFromUtf8(), emoji);

    QString withNul = QStringLiteral("ab");
    withNul.append(QChar(0)).append(QStringLiteral("cd"));
    EXPECT_EQ(Units(CLString(withNul)), L"ab");

    CLString fromBytes;
    fromBytes.SetText(QByteArray("caf\xE9\0zz", 6));
    EXPECT_EQ(Units(fromBytes), L"caf\u00c3\u00a9");
    EXPECT_EQ(fromBytes.ToQStringFromUtf8(), QString::fromUtf8("caf\xC3\xA9"));
}

// The form a text carries (UTF-8 bytes from a QString, or code points) through the operations
// that make new text, and the UTF-8 a writer then gives.
TEST(CLStringTest, TextFormFollowsTheTextThroughCopiesAndJoins)
{
    const CLString fromQt(QString::fromUtf8("J\xC3\xBC"));
    const CLString literal(L"J\u00FC");
    struct FormCase
    {
        const char* name;
        CLString text;
        std::wstring units;
        bool holdsBytes;
        std::string utf8;
    };
    const auto joined = [](CLString text, const CLFixedString& added)
    {
        text += added;
        return text;
    };
    const auto assigned = [](const CLFixedString& source)
    {
        CLString text(L"x\u00E9");
        text = source;
        return text;
    };
    CLString fromBytes;
    fromBytes.SetText(QByteArray("J\xFC"));
    CLString reassigned(fromQt);
    reassigned = L"J\u00FC";
    CLString insertedBytes(L"\u00E9-\u00E9");
    insertedBytes.Insert(fromQt, 1);
    CLString insertedUnit(fromQt);
    insertedUnit.Insert(L'\u20AC', 1);
    CLString appendedUnit(fromQt);
    appendedUnit.Append(L'\u00E9');
    CLString throughPointer(L"\u00E9");
    throughPointer.Append(fromQt.ToUnicode());
    CLString trimmed(QString::fromUtf8(" J\xC3\xBC\t"));
    trimmed.Trim();
    CLList<CLString> pieces;
    CLString(QString::fromUtf8("a,\xC3\xBC")).Split(pieces, L',');
    CLStringBuilder sameBuilder;
    sameBuilder.Append(CLString(L"Herr ")).Append(fromQt);
    CLStringBuilder mixedBuilder;
    mixedBuilder.Append(fromQt).Append(CLString(L" \u00E9"));

    const FormCase cases[] = {
        {"made from a QString", fromQt, {L'J', 0xC3, 0xBC}, true, "J\xC3\xBC"},
        {"made from a QByteArray", fromBytes, {L'J', 0xC3, 0xBC}, true, "J\xC3\xBC"},
        {"decoded from UTF-8",
         CLString("J\xC3\xBC", CLFixedString::CONVERSION_UTF8),
         {L'J', 0xFC},
         false,
         "J\xC3\xBC"},
        {"Latin-1 bytes are code points",
         CLString("J\xC3\xBC", CLFixedString::CONVERSION_LATIN1),
         {L'J', 0xC3, 0xBC},
         false,
         "J\xC3\x83\xC2\xBC"},
        {"copy", CLString(fromQt), {L'J', 0xC3, 0xBC}, true, "J\xC3\xBC"},
        {"copy of a view", CLString(CLFixedString(fromQt)), {L'J', 0xC3, 0xBC}, true, "J\xC3\xBC"},
        {"assigned", assigned(fromQt), {L'J', 0xC3, 0xBC}, true, "J\xC3\xBC"},
        {"assigned code points", assigned(literal), {L'J', 0xFC}, false, "J\xC3\xBC"},
        {"assigned a wide text", reassigned, {L'J', 0xFC}, false, "J\xC3\xBC"},
        {"bytes and bytes",
         joined(fromQt, CLString(QString::fromUtf8("\xC3\x9F"))),
         {L'J', 0xC3, 0xBC, 0xC3, 0x9F},
         true,
         "J\xC3\xBC\xC3\x9F"},
        {"code points and code points",
         joined(literal, CLString(L"\u00DF")),
         {L'J', 0xFC, 0xDF},
         false,
         "J\xC3\xBC\xC3\x9F"},
        {"bytes and ASCII",
         joined(fromQt, CLString(L"rgen")),
         {L'J', 0xC3, 0xBC, 'r', 'g', 'e', 'n'},
         true,
         "J\xC3\xBCrgen"},
        {"ASCII and bytes",
         joined(CLString(L"Hi "), fromQt),
         {'H', 'i', ' ', L'J', 0xC3, 0xBC},
         true,
         "Hi J\xC3\xBC"},
        {"empty and bytes", joined(CLString(), fromQt), {L'J', 0xC3, 0xBC}, true, "J\xC3\xBC"},
        {"ASCII from Qt and code points",
         joined(CLString(QString::fromUtf8("Hi ")), literal),
         {'H', 'i', ' ', L'J', 0xFC},
         false,
         "Hi J\xC3\xBC"},
        {"bytes and code points",
         joined(fromQt, CLString(L"\u00E9")),
         {L'J', 0xFC, 0xE9},
         false,
         "J\xC3\xBC\xC3\xA9"},
        {"code points and bytes",
         joined(literal, fromQt),
         {L'J', 0xFC, L'J', 0xFC},
         false,
         "J\xC3\xBCJ\xC3\xBC"},
        {"bytes inserted into code points",
         insertedBytes,
         {0xE9, L'J', 0xFC, L'-', 0xE9},
         false,
         "\xC3\xA9J\xC3\xBC-\xC3\xA9"},
        {"a code point inserted into bytes",
         insertedUnit,
         {L'J', 0x20AC, 0xFC},
         false,
         "J\xE2\x82\xAC\xC3\xBC"},
        {"a code point appended to bytes", appendedUnit, {L'J', 0xFC, 0xE9}, false, "J\xC3\xBC\xC3\xA9"},
        // A wide text pointer is code points, whatever string it came from.
        {"bytes through their pointer",
         throughPointer,
         {0xE9, L'J', 0xC3, 0xBC},
         false,
         "\xC3\xA9J\xC3\x83\xC2\xBC"},
        {"substring", fromQt.GetSubString(1, 2), {0xC3, 0xBC}, true, "\xC3\xBC"},
        {"in-place substring", CLString(fromQt).SubString(1, 2), {0xC3, 0xBC}, true, "\xC3\xBC"},
        {"trimmed", trimmed, {L'J', 0xC3, 0xBC}, true, "J\xC3\xBC"},
        {"split piece", *pieces.Get(1), {0xC3, 0xBC}, true, "\xC3\xBC"},
        {"builder of ASCII and bytes",
         *sameBuilder.AsString(),
         {'H', 'e', 'r', 'r', ' ', L'J', 0xC3, 0xBC},
         true,
         "Herr J\xC3\xBC"},
        {"builder of bytes and code points",
         *mixedBuilder.AsString(),
         {L'J', 0xFC, ' ', 0xE9},
         false,
         "J\xC3\xBC \xC3\xA9"},
        {"Format takes wide texts",
         CLString::Format(L"%s", literal.ToUnicode()),
         {L'J', 0xFC},
         false,
         "J\xC3\xBC"},
    };
    for (const FormCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Units(c.text), c.units);
        EXPECT_EQ(c.text.HoldsUtf8Bytes(), c.holdsBytes);
        CLBuffer utf8;
        ASSERT_TRUE(CLTextCodec::AppendUtf8Once(c.text, utf8));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(utf8.GetData()), utf8.GetPosition()), c.utf8);
        EXPECT_EQ(c.text.ToQStringExact(), QString::fromStdString(c.utf8));
    }
}

// Comparison and hashing see the units, not the form.
TEST(CLStringTest, TextsCompareByTheirUnits)
{
    const CLString fromQt(QString::fromUtf8("J\xC3\xBC"));
    EXPECT_TRUE(CLString(QString::fromUtf8("abc")) == CLString(L"abc"));
    EXPECT_EQ(CLString(QString::fromUtf8("abc")).HashCode(), CLString(L"abc").HashCode());
    EXPECT_FALSE(fromQt == CLString(L"J\u00FC"));
    EXPECT_TRUE(fromQt == CLString(L"J\u00C3\u00BC"));
    CLString mixed(fromQt);
    mixed += L"\u00E9";
    EXPECT_TRUE(mixed == CLString(L"J\u00FC\u00E9"));
    EXPECT_EQ(mixed.ToQString(), QString::fromUtf8("J\xC3\xBC\xC3\xA9"));
}

TEST(CLStringTest, AssignmentAndAliasing)
{
    CLString text(L"hello");
    text = text.ToUnicode();
    EXPECT_EQ(Units(text), L"hello");
    text = text.ToUnicode() + 2;
    EXPECT_EQ(Units(text), L"llo");
    text.Append(text);
    EXPECT_EQ(Units(text), L"llollo");
    text.Insert(text.ToUnicode() + 3, 1);
    EXPECT_EQ(Units(text), L"lllolollo");
    CLString other(L"x");
    other = text;
    EXPECT_EQ(Units(other), L"lllolollo");
    other = CLFixedString(L"view");
    EXPECT_EQ(Units(other), L"view");
}

TEST(CLStringTest, InsertClampsTheIndex)
{
    CLString text(L"ace");
    EXPECT_TRUE(text.Insert(L'b', 1));
    EXPECT_TRUE(text.Insert(L"d", 3));
    EXPECT_TRUE(text.Insert(CLFixedString(L"fg"), 99));
    EXPECT_TRUE(text.Insert(L"xyz", 0, 2));
    EXPECT_EQ(Units(text), L"xyabcdefg");
    text += L"!";
    text += CLString(L"?");
    EXPECT_EQ(Units(text), L"xyabcdefg!?");
}

TEST(CLStringTest, SubStrings)
{
    CLString text(L"abcdef");
    EXPECT_EQ(Units(text.GetSubString(2, 5)), L"");
    EXPECT_EQ(Units(text.GetSubString(2, 4)), L"cdef");
    EXPECT_EQ(Units(text.GetSubString(0, 0)), L"");
    EXPECT_EQ(Units(CLString(text).SubString(2, 5)), L"cdef");
    EXPECT_EQ(Units(CLString(text).SubString(0, 3)), L"abc");
    EXPECT_EQ(Units(CLString(text).SubString(0, 30)), L"abcdef");
    EXPECT_EQ(Units(CLString(text).SubString(6, 1)), L"");
    CLString tail(text);
    tail.SubString(4, 1);
    EXPECT_EQ(Units(tail), L"e");
    EXPECT_EQ(tail.Capacity(), 8u);
}

TEST(CLStringTest, RewritingOperations)
{
    EXPECT_EQ(Units(CLString(L" \t\r\n a b \n").Trim()), L"a b");
    EXPECT_EQ(Units(CLString(L" \t ").Trim()), L"");
    EXPECT_EQ(Units(CLString(L"mississippi").RemoveChar(L's')), L"miiippi");
    EXPECT_EQ(Units(CLString(L"a.b.c").ReplaceChar(L'.', L'/')), L"a/b/c");
    EXPECT_EQ(Units(CLString(L"\u00e9cole Stra\u00dfe \u00ff\u00e6").ToUpperCase()),
              L"\u00c9COLE STRA\u00dfE \u00ff\u00e6");
    EXPECT_EQ(Units(CLString(L"\u00c9COLE \u00c5\u00d8 1").ToLowerCase()), L"\u00e9cole \u00c5\u00d8 1");
    EXPECT_EQ(Units(CLString(L"\u00c1\u00e0\u00f5\u00d6\u00e9\u00cb\u00ee\u00cf\u00fa\u00dc\u00fd\u00dd\u00f1"
                             L"\u00d1\u00e7\u00c7\u00e5\u00df")
                        .RemoveDiacritics()),
              L"AaoOeEiIuUyYnNcC\u00e5\u00df");
}

TEST(CLStringTest, CopyAndRelease)
{
    CLString text(L"abc");
    wchar_t out[4] = {L'x', L'x', L'x', L'x'};
    text.CopyToNewBuffer(out);
    EXPECT_EQ(std::wstring(out, 4), L"abcx");
    text.ReleaseMemory();
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_EQ(text.Capacity(), 0u);
}

TEST(CLStringTest, SplitAtAUnitIntoAList)
{
    const struct
    {
        const wchar_t* text;
        Texts pieces;
    } cases[] = {
        {L"a,b,", {L"a", L"b", L""}}, {L",", {L"", L""}}, {L"", {}},
        {L"a,,b", {L"a", L"", L"b"}}, {L"abc", {L"abc"}}, {L",x", {L"", L"x"}},
    };
    for (const auto& c : cases)
    {
        CLList<CLString> list;
        EXPECT_EQ(CLString(c.text).Split(list, L','), static_cast<int>(c.pieces.size()));
        EXPECT_EQ(Pieces(list), c.pieces) << CLFixedString(c.text).ToQString().toStdString();
    }
    CLList<CLString> list;
    list.Add(new CLString(L"kept"));
    EXPECT_EQ(CLString(L"1;2").Split(list, L';'), 3);
    EXPECT_EQ(Pieces(list), (Texts{L"kept", L"1", L"2"}));
}

TEST(CLStringTest, SplitIntoCallerArray)
{
    CLString parts[2];
    EXPECT_EQ(CLString(L"a:b:c").Split(parts, 2, L':'), 2);
    EXPECT_EQ(Units(parts[0]), L"a");
    EXPECT_EQ(Units(parts[1]), L"b");
    CLString more[4] = {CLString(L"x"), CLString(L"x"), CLString(L"x"), CLString(L"x")};
    EXPECT_EQ(CLString(L"1:2").Split(more, 4, L':'), 2);
    EXPECT_EQ(Units(more[1]), L"2");
    EXPECT_EQ(Units(more[2]), L"x");
}

TEST(CLStringTest, SplitAtAUnitIntoAnArray)
{
    CLArray<CLString> resized;
    EXPECT_EQ(CLString(L"a,b,").Split(resized, L',', true), 3);
    EXPECT_EQ(Pieces(resized), (Texts{L"a", L"b", L""}));

    CLArray<CLString> small;
    ASSERT_TRUE(small.SetSize(2));
    EXPECT_EQ(CLString(L"1,2,3").Split(small, L',', false), 2);
    EXPECT_EQ(Pieces(small), (Texts{L"1", L"2"}));

    CLArray<CLString> large;
    ASSERT_TRUE(large.SetSize(3));
    large.Set(2, new CLString(L"old"));
    EXPECT_EQ(CLString(L"1").Split(large, L',', false), 1);
    EXPECT_EQ(Pieces(large), (Texts{L"1", L"<none>", L"<none>"}));
}

TEST(CLStringTest, SplitAtATextIntoAnArray)
{
    const struct
    {
        const wchar_t* text;
        const wchar_t* separator;
        Texts pieces;
    } cases[] = {
        {L"a::b::c", L"::", {L"a", L"b", L"c"}},
        {L"a::b::", L"::", {L"a", L"b", L""}},
        {L"", L"::", {L""}},
        {L"a:::b", L"::", {L"a", L":b"}},
        {L"abc", L"", {L"abc"}},
        {L"abc", nullptr, {L"abc"}},
        {L"\r\nx\r\n\r\ny", L"\r\n", {L"", L"x", L"", L"y"}},
    };
    for (const auto& c : cases)
    {
        CLArray<CLString> array;
        EXPECT_EQ(CLString(c.text).Split(array, c.separator, true), static_cast<int>(c.pieces.size()));
        EXPECT_EQ(Pieces(array), c.pieces) << CLFixedString(c.text).ToQString().toStdString();
    }
}
