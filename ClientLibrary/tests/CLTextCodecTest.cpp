#include "CLTextCodec.h"
#include "CLBuffer.h"
#include "CLString.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace
{

std::wstring Units(std::initializer_list<unsigned int> units)
{
    std::wstring text;
    for (unsigned int unit : units)
        text.push_back(static_cast<wchar_t>(unit));
    return text;
}

std::string Bytes(std::initializer_list<unsigned int> bytes)
{
    std::string text;
    for (unsigned int byte : bytes)
        text.push_back(static_cast<char>(byte));
    return text;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes)
    {
        if (!hex.empty())
            hex += ' ';
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

std::string Once(const CLFixedString& text,
                 CLTextCodec::NonScalarUnits nonScalar = CLTextCodec::DROP_NON_SCALAR_UNITS)
{
    CLBuffer buffer;
    EXPECT_TRUE(CLTextCodec::AppendUtf8Once(text, buffer, false, nonScalar));
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition());
}

CLString CodePoints(const std::wstring& units)
{
    return CLString(units.data(), static_cast<unsigned long>(units.size()));
}

CLString FromQt(const char* utf8)
{
    return CLString(QString::fromUtf8(utf8));
}

struct Case
{
    const char* name;
    CLString text;
    bool holdsBytes;
    std::string utf8;
};

TEST(CLTextCodecTest, TextIsWrittenAsUtf8OnceByTheFormItCarries)
{
    CLString cut = FromQt("a\xC3\xA9").GetSubString(0, 2);
    CLString split = FromQt("\xC3\xA9");
    split.Insert(L'x', 1);
    const Case cases[] = {
        {"empty", CodePoints(Units({})), false, ""},
        {"ASCII", CodePoints(Units({'a', 'b', 'c'})), false, "abc"},
        {"ASCII with a NUL unit", CodePoints(Units({'a', 0, 'b'})), false, Bytes({'a', 0, 'b'})},
        {"ASCII from Qt", FromQt("abc"), true, "abc"},
        {"Latin-1 code point", CodePoints(Units({0xE9})), false, Bytes({0xC3, 0xA9})},
        {"UI text, bytes of U+00E9", FromQt("\xC3\xA9"), true, Bytes({0xC3, 0xA9})},
        {"BMP code point", CodePoints(Units({0x20AC})), false, Bytes({0xE2, 0x82, 0xAC})},
        {"UI text, bytes of U+20AC", FromQt("\xE2\x82\xAC"), true, Bytes({0xE2, 0x82, 0xAC})},
        {"above U+FFFF as one unit", CodePoints(Units({0x1F4DE})), false, Bytes({0xF0, 0x9F, 0x93, 0x9E})},
        {"above U+FFFF as a surrogate pair", CodePoints(Units({0xD83D, 0xDCDE})), false,
         Bytes({0xF0, 0x9F, 0x93, 0x9E})},
        {"UI text above U+FFFF", FromQt("\xF0\x9F\x93\x9E"), true, Bytes({0xF0, 0x9F, 0x93, 0x9E})},
        {"U+10FFFF as bytes", FromQt("\xF4\x8F\xBF\xBF"), true, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {"UI bytes among ASCII", FromQt("M\xC3\xBCller"), true, Bytes({'M', 0xC3, 0xBC, 'l', 'l', 'e', 'r'})},
        // Code points are encoded whatever bytes their values would spell.
        {"code points U+00C3 U+00A9", CodePoints(Units({0xC3, 0xA9})), false,
         Bytes({0xC3, 0x83, 0xC2, 0xA9})},
        {"code points spelling U+20AC", CodePoints(Units({0xE2, 0x82, 0xAC})), false,
         Bytes({0xC3, 0xA2, 0xC2, 0x82, 0xC2, 0xAC})},
        {"code points spelling U+10FFFF", CodePoints(Units({0xF4, 0x8F, 0xBF, 0xBF})), false,
         Bytes({0xC3, 0xB4, 0xC2, 0x8F, 0xC2, 0xBF, 0xC2, 0xBF})},
        {"lead cut short", CodePoints(Units({'a', 0xC3})), false, Bytes({'a', 0xC3, 0x83})},
        {"lead before ASCII", CodePoints(Units({0xC3, 'a'})), false, Bytes({0xC3, 0x83, 'a'})},
        {"stray continuation byte", CodePoints(Units({0xA9})), false, Bytes({0xC2, 0xA9})},
        {"over-long two bytes", CodePoints(Units({0xC0, 0xAF})), false, Bytes({0xC3, 0x80, 0xC2, 0xAF})},
        {"over-long three bytes", CodePoints(Units({0xE0, 0x80, 0xAF})), false,
         Bytes({0xC3, 0xA0, 0xC2, 0x80, 0xC2, 0xAF})},
        {"over-long four bytes", CodePoints(Units({0xF0, 0x8F, 0xBF, 0xBF})), false,
         Bytes({0xC3, 0xB0, 0xC2, 0x8F, 0xC2, 0xBF, 0xC2, 0xBF})},
        {"encoded surrogate", CodePoints(Units({0xED, 0xA0, 0x80})), false,
         Bytes({0xC3, 0xAD, 0xC2, 0xA0, 0xC2, 0x80})},
        {"above U+10FFFF", CodePoints(Units({0xF4, 0x90, 0x80, 0x80})), false,
         Bytes({0xC3, 0xB4, 0xC2, 0x90, 0xC2, 0x80, 0xC2, 0x80})},
        {"invalid lead F8", CodePoints(Units({0xF8, 0x88, 0x80, 0x80, 0x80})), false,
         Bytes({0xC3, 0xB8, 0xC2, 0x88, 0xC2, 0x80, 0xC2, 0x80, 0xC2, 0x80})},
        {"bytes then a Latin-1 code point", CodePoints(Units({0xC3, 0xA9, 0xE9})), false,
         Bytes({0xC3, 0x83, 0xC2, 0xA9, 0xC3, 0xA9})},
        {"bytes beside a wide unit", CodePoints(Units({0xC3, 0xA9, 0x20AC})), false,
         Bytes({0xC3, 0x83, 0xC2, 0xA9, 0xE2, 0x82, 0xAC})},
        {"continuation wider than a byte", CodePoints(Units({0xC3, 0x1A9})), false,
         Bytes({0xC3, 0x83, 0xC6, 0xA9})},
        // Bytes that no longer form a character are dropped, never written as code points.
        {"UI text cut inside a character", cut, true, "a"},
        {"ASCII inserted inside a character", split, true, "x"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text.HoldsUtf8Bytes(), c.holdsBytes);
        EXPECT_EQ(Hex(Once(c.text)), Hex(c.utf8));

        std::vector<unsigned char> out(4 * c.text.Length() + 1);
        unsigned char* end = CLTextCodec::PutUtf8Once(c.text, out.data());
        EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(out.data()),
                                  static_cast<std::size_t>(end - out.data()))),
                  Hex(c.utf8));
    }
}

// UTF-8 bytes held one per unit become code points; what starts no character becomes U+FFFD.
TEST(CLTextCodecTest, BytesHeldAsUnitsDecodeToCodePoints)
{
    struct DecodeCase
    {
        const char* name;
        std::wstring bytes;
        std::wstring codePoints;
    };
    const DecodeCase cases[] = {
        {"empty", Units({}), Units({})},
        {"ASCII", Units({'a', 0, 'b'}), Units({'a', 0, 'b'})},
        {"two bytes", Units({'J', 0xC3, 0xBC}), Units({'J', 0xFC})},
        {"three bytes", Units({0xE2, 0x82, 0xAC}), Units({0x20AC})},
        {"four bytes as a surrogate pair", Units({0xF0, 0x9F, 0x93, 0x9E}), Units({0xD83D, 0xDCDE})},
        {"cut short", Units({'a', 0xC3}), Units({'a', 0xFFFD})},
        {"stray continuation", Units({0xA9, 'z'}), Units({0xFFFD, 'z'})},
        {"over-long form", Units({0xC0, 0xAF}), Units({0xFFFD, 0xFFFD})},
        {"encoded surrogate", Units({0xED, 0xA0, 0x80}), Units({0xFFFD, 0xFFFD, 0xFFFD})},
        {"unit above a byte", Units({0xC3, 0x1A9}), Units({0xFFFD, 0xFFFD})},
    };
    for (const DecodeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto count = static_cast<unsigned long>(c.bytes.size());
        const unsigned long counted = CLTextCodec::DecodeUtf8Units(c.bytes.data(), count, nullptr);
        std::wstring out(count, L'?');
        const unsigned long written = CLTextCodec::DecodeUtf8Units(c.bytes.data(), count, out.data());
        EXPECT_EQ(counted, written);
        out.resize(written);
        EXPECT_EQ(out, c.codePoints);
    }
}

TEST(CLTextCodecTest, QtTextAndItsCodePointsGiveTheSameBytes)
{
    const char* const texts[] = {"J\xC3\xBCrgen", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x93\x9E call",
                                 "plain"};
    for (const char* utf8 : texts)
    {
        SCOPED_TRACE(utf8);
        const QString qt = QString::fromUtf8(utf8);
        const CLString fromQt(qt);
        const CLString codePoints(qt.toStdWString().c_str());
        ASSERT_EQ(fromQt.Length(), std::string(utf8).size());
        EXPECT_EQ(Hex(Once(fromQt)), Hex(utf8));
        EXPECT_EQ(Hex(Once(codePoints)), Hex(utf8));
        // Encoding what the database gives back (code points) reproduces the same bytes.
        const CLString decoded(utf8, CLFixedString::CONVERSION_UTF8);
        EXPECT_EQ(Hex(Once(decoded)), Hex(utf8));
    }
}

TEST(CLTextCodecTest, NonScalarUnitsAreDroppedOrReplaced)
{
    struct NonScalarCase
    {
        const char* name;
        std::wstring units;
        std::string dropped;
        std::string replaced;
    };
    const std::string fffd = Bytes({0xEF, 0xBF, 0xBD});
    const NonScalarCase cases[] = {
        {"lone high surrogate", Units({'a', 0xD800, 'b'}), "ab", "a" + fffd + "b"},
        {"lone low surrogate", Units({0xDC00}), "", fffd},
        {"high surrogate at the end", Units({'a', 0xDBFF}), "a", "a" + fffd},
        {"above U+10FFFF", Units({0x110000, 'z'}), "z", fffd + "z"},
        {"negative unit", Units({0xFFFFFFFFu}), "", fffd},
        {"pair stays one character", Units({0xD83D, 0xDCDE}), Bytes({0xF0, 0x9F, 0x93, 0x9E}),
         Bytes({0xF0, 0x9F, 0x93, 0x9E})},
    };
    // In text of bytes, each byte that begins no character is such a unit.
    const CLString cut = FromQt("a\xC3\xA9").GetSubString(0, 2);
    EXPECT_EQ(Hex(Once(cut)), Hex("a"));
    EXPECT_EQ(Hex(Once(cut, CLTextCodec::REPLACE_NON_SCALAR_UNITS)), Hex("a" + fffd));
    for (const NonScalarCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CLString text(c.units.data(), static_cast<unsigned long>(c.units.size()));
        EXPECT_FALSE(text.HoldsUtf8Bytes());
        EXPECT_EQ(Hex(Once(text)), Hex(c.dropped));
        EXPECT_EQ(Hex(Once(text, CLTextCodec::REPLACE_NON_SCALAR_UNITS)), Hex(c.replaced));
    }
}

TEST(CLTextCodecTest, AppendingKeepsTheContentAndAddsTheTerminatorWhenAsked)
{
    CLBuffer buffer;
    ASSERT_TRUE(buffer.Write("x", 1));
    ASSERT_TRUE(CLTextCodec::AppendUtf8Once(CLString(QString::fromUtf8("\xC3\xA9")), buffer, true));
    ASSERT_TRUE(CLTextCodec::AppendUtf8Once(CLString(L"\u00E9"), buffer));
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition())),
              Hex(Bytes({'x', 0xC3, 0xA9, 0, 0xC3, 0xA9})));

    CLBuffer empty;
    ASSERT_TRUE(CLTextCodec::AppendUtf8Once(CLString(), empty));
    EXPECT_EQ(empty.GetPosition(), 0u);
    ASSERT_TRUE(CLTextCodec::AppendUtf8Once(CLString(), empty, true));
    ASSERT_EQ(empty.GetPosition(), 1u);
    EXPECT_EQ(empty[0], 0);
}

} // namespace
