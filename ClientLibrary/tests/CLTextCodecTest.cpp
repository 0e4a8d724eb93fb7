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

struct Case
{
    const char* name;
    std::wstring units;
    bool holdsBytes;
    std::string utf8;
};

TEST(CLTextCodecTest, TextIsWrittenAsUtf8OnceWhetherItHoldsCodePointsOrUtf8Bytes)
{
    const Case cases[] = {
        {"empty", Units({}), false, ""},
        {"ASCII", Units({'a', 'b', 'c'}), false, "abc"},
        {"ASCII with a NUL unit", Units({'a', 0, 'b'}), false, Bytes({'a', 0, 'b'})},
        {"Latin-1 code point", Units({0xE9}), false, Bytes({0xC3, 0xA9})},
        {"UI text, bytes of U+00E9", Units({0xC3, 0xA9}), true, Bytes({0xC3, 0xA9})},
        {"BMP code point", Units({0x20AC}), false, Bytes({0xE2, 0x82, 0xAC})},
        {"UI text, bytes of U+20AC", Units({0xE2, 0x82, 0xAC}), true, Bytes({0xE2, 0x82, 0xAC})},
        {"above U+FFFF as one unit", Units({0x1F4DE}), false, Bytes({0xF0, 0x9F, 0x93, 0x9E})},
        {"above U+FFFF as a surrogate pair", Units({0xD83D, 0xDCDE}), false, Bytes({0xF0, 0x9F, 0x93, 0x9E})},
        {"UI text above U+FFFF", Units({0xF0, 0x9F, 0x93, 0x9E}), true, Bytes({0xF0, 0x9F, 0x93, 0x9E})},
        {"U+10FFFF as bytes", Units({0xF4, 0x8F, 0xBF, 0xBF}), true, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {"UI bytes among ASCII", Units({'M', 0xC3, 0xBC, 'l', 'l', 'e', 'r'}), true,
         Bytes({'M', 0xC3, 0xBC, 'l', 'l', 'e', 'r'})},
        // Units below 256 that are no well-formed UTF-8 are code points.
        {"lead cut short", Units({'a', 0xC3}), false, Bytes({'a', 0xC3, 0x83})},
        {"lead before ASCII", Units({0xC3, 'a'}), false, Bytes({0xC3, 0x83, 'a'})},
        {"stray continuation byte", Units({0xA9}), false, Bytes({0xC2, 0xA9})},
        {"over-long two bytes", Units({0xC0, 0xAF}), false, Bytes({0xC3, 0x80, 0xC2, 0xAF})},
        {"over-long three bytes", Units({0xE0, 0x80, 0xAF}), false,
         Bytes({0xC3, 0xA0, 0xC2, 0x80, 0xC2, 0xAF})},
        {"over-long four bytes", Units({0xF0, 0x8F, 0xBF, 0xBF}), false,
         Bytes({0xC3, 0xB0, 0xC2, 0x8F, 0xC2, 0xBF, 0xC2, 0xBF})},
        {"encoded surrogate", Units({0xED, 0xA0, 0x80}), false, Bytes({0xC3, 0xAD, 0xC2, 0xA0, 0xC2, 0x80})},
        {"above U+10FFFF", Units({0xF4, 0x90, 0x80, 0x80}), false,
         Bytes({0xC3, 0xB4, 0xC2, 0x90, 0xC2, 0x80, 0xC2, 0x80})},
        {"invalid lead F8", Units({0xF8, 0x88, 0x80, 0x80, 0x80}), false,
         Bytes({0xC3, 0xB8, 0xC2, 0x88, 0xC2, 0x80, 0xC2, 0x80, 0xC2, 0x80})},
        {"bytes then a Latin-1 code point", Units({0xC3, 0xA9, 0xE9}), false,
         Bytes({0xC3, 0x83, 0xC2, 0xA9, 0xC3, 0xA9})},
        // A unit above 0xFF means code points: the whole text is encoded.
        {"bytes beside a wide unit", Units({0xC3, 0xA9, 0x20AC}), false,
         Bytes({0xC3, 0x83, 0xC2, 0xA9, 0xE2, 0x82, 0xAC})},
        {"continuation wider than a byte", Units({0xC3, 0x1A9}), false, Bytes({0xC3, 0x83, 0xC6, 0xA9})},
        // The known ambiguity: code points that spell UTF-8 are taken as its bytes.
        {"code points U+00C3 U+00A9", Units({0xC3, 0xA9}), true, Bytes({0xC3, 0xA9})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CLString text(c.units.data(), static_cast<unsigned long>(c.units.size()));
        EXPECT_EQ(CLTextCodec::HoldsUtf8Bytes(text), c.holdsBytes);
        EXPECT_EQ(Hex(Once(text)), Hex(c.utf8));

        std::vector<unsigned char> out(4 * c.units.size() + 1);
        unsigned char* end =
            CLTextCodec::PutUtf8Once(c.units.data(), static_cast<unsigned long>(c.units.size()), out.data());
        EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(out.data()),
                                  static_cast<std::size_t>(end - out.data()))),
                  Hex(c.utf8));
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
    for (const NonScalarCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CLString text(c.units.data(), static_cast<unsigned long>(c.units.size()));
        EXPECT_FALSE(CLTextCodec::HoldsUtf8Bytes(text));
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
