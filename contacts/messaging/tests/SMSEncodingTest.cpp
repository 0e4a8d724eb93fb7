#include "SMSCharUtils.h"
#include "SMSEncoder.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;
using SMSCodingScheme::SMS_CHARSET_8BIT;
using SMSCodingScheme::SMS_CHARSET_GSM7;
using SMSCodingScheme::SMS_CHARSET_UCS2;

Bytes Of(const CLBuffer& buffer)
{
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetPosition());
}

// A text as the program makes it from a QString: its UTF-8 bytes one per unit.
CLString Text(const QString& text)
{
    return CLString(text);
}

CLString Repeat(const QString& piece, int count)
{
    return Text(piece.repeated(count));
}

std::vector<Bytes> Parts(const CLString& text, SMSCodingScheme::SMSCharSet charset)
{
    CLList<CLBuffer> parts;
    EXPECT_TRUE(SMSEncoder::Encode(text, parts, charset));
    std::vector<Bytes> result;
    for (const CLBuffer* part : parts)
        result.push_back(Of(*part));
    parts.Clear();
    return result;
}

TEST(SMSEncodingTest, AvailableSizeCountsCharactersLeftAndParts)
{
    struct Case
    {
        SMSCodingScheme::SMSCharSet charset;
        QString text;
        int left;
        int parts;
    };
    const std::vector<Case> cases = {
        {SMS_CHARSET_GSM7, QString(160, 'a'), 0, 1},
        {SMS_CHARSET_GSM7, QString(161, 'a'), 145, 2},
        {SMS_CHARSET_GSM7, QString(306, 'a'), 0, 2},
        {SMS_CHARSET_GSM7, QString(307, 'a'), 152, 3},
        {SMS_CHARSET_GSM7, QString(159, 'a') + QStringLiteral("€"), 145, 2},
        {SMS_CHARSET_GSM7, QString(80, '{'), 0, 1},
        {SMS_CHARSET_GSM7, QString(), 160, 1},
        // An escape pair on the boundary moves whole into the next part.
        {SMS_CHARSET_GSM7, QString(152, 'a') + QStringLiteral("{") + QString(10, 'a'), 141, 2},
        {SMS_CHARSET_UCS2, QString(70, 'a'), 0, 1},
        {SMS_CHARSET_UCS2, QString(71, 'a'), 63, 2},
        {SMS_CHARSET_UCS2, QString(66, 'a') + QStringLiteral("😀") + QString(3, 'a'), 62, 2},
        {SMS_CHARSET_8BIT, QString(500, 'a'), 0, 1},
        {SMS_CHARSET_8BIT, QString(), 0, 1},
    };
    for (const Case& c : cases)
    {
        SMSCharUtils::SMSStats stats{99, 99};
        SMSCharUtils::SMSAvailableSize(c.charset, stats, Text(c.text));
        EXPECT_EQ(stats.left, c.left) << c.text.toStdString();
        EXPECT_EQ(stats.parts, c.parts) << c.text.toStdString();
    }
}

TEST(SMSEncodingTest, EveryExtensionCharacterCountsTwiceInGsm)
{
    for (const QString& c :
         {QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("["), QStringLiteral("]"),
          QStringLiteral("~"), QStringLiteral("\\"), QStringLiteral("^"), QStringLiteral("|"),
          QStringLiteral("€"), QStringLiteral("\f")})
    {
        SMSCharUtils::SMSStats stats{};
        SMSCharUtils::SMSAvailableSize(SMS_CHARSET_GSM7, stats, Text(c));
        EXPECT_EQ(stats.left, 158) << c.toStdString();
    }
}

TEST(SMSEncodingTest, ConcatenatedPartsCarryTheConcatenationElement)
{
    const std::vector<Bytes> gsm = Parts(Repeat(QStringLiteral("a"), 161), SMS_CHARSET_GSM7);
    ASSERT_EQ(gsm.size(), 2u);
    EXPECT_EQ(Bytes(gsm[0].begin(), gsm[0].begin() + 6), (Bytes{5, 0, 3, 0, 2, 1}));
    EXPECT_EQ(gsm[0].size(), 6u + 153u);
    EXPECT_EQ(Bytes(gsm[1].begin(), gsm[1].begin() + 6), (Bytes{5, 0, 3, 0, 2, 2}));
    EXPECT_EQ(gsm[1].size(), 6u + 8u);

    const std::vector<Bytes> single = Parts(Repeat(QStringLiteral("a"), 160), SMS_CHARSET_GSM7);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0][0], 160);

    const std::vector<Bytes> ucs = Parts(Repeat(QStringLiteral("ä"), 70), SMS_CHARSET_UCS2);
    ASSERT_EQ(ucs.size(), 1u);
    EXPECT_EQ(ucs[0][0], 140);
    EXPECT_EQ(ucs[0][1], 0x00);
    EXPECT_EQ(ucs[0][2], 0xE4);
}

TEST(SMSEncodingTest, NoPartEndsInsideAnEscapePairOrASurrogatePair)
{
    const std::vector<Bytes> gsm =
        Parts(Text(QString(152, 'a') + QStringLiteral("{") + QString(10, 'a')), SMS_CHARSET_GSM7);
    ASSERT_EQ(gsm.size(), 2u);
    EXPECT_EQ(gsm[0].size(), 6u + 152u);
    EXPECT_EQ(gsm[0].back(), 'a');
    EXPECT_EQ(Bytes(gsm[1].begin() + 6, gsm[1].begin() + 8), (Bytes{0x1B, 0x28}));
    EXPECT_EQ(gsm[1].size(), 6u + 12u);

    const std::vector<Bytes> ucs =
        Parts(Text(QString(66, 'a') + QStringLiteral("😀") + QString(3, 'a')), SMS_CHARSET_UCS2);
    ASSERT_EQ(ucs.size(), 2u);
    EXPECT_EQ(ucs[0].size(), 6u + 132u);
    EXPECT_EQ(Bytes(ucs[1].begin() + 6, ucs[1].begin() + 10), (Bytes{0xD8, 0x3D, 0xDE, 0x00}));
}

TEST(SMSEncodingTest, MoreThan255PartsAreRefused)
{
    CLList<CLBuffer> parts;
    EXPECT_TRUE(SMSEncoder::Encode(Repeat(QStringLiteral("a"), 255 * 153), parts, SMS_CHARSET_GSM7));
    EXPECT_EQ(parts.Count(), 255);
    parts.Clear();
    EXPECT_FALSE(SMSEncoder::Encode(Repeat(QStringLiteral("a"), 255 * 153 + 1), parts, SMS_CHARSET_GSM7));
    parts.Clear();
}

TEST(SMSEncodingTest, PackingMatchesTheStandardAndUnpackingReversesIt)
{
    const CLBuffer septets("hellohello", 10);
    struct Case
    {
        unsigned char fill;
        Bytes packed;
    };
    for (const Case& c : {Case{0, {0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37}},
                          Case{1, {0xD0, 0x65, 0x36, 0xFB, 0x8D, 0x2E, 0xB3, 0xD9, 0x6F}}})
    {
        CLBuffer packed;
        ASSERT_TRUE(SMSCharUtils::Pack7BitChars(septets, packed, c.fill));
        EXPECT_EQ(Of(packed), c.packed) << int(c.fill);
        CLBuffer counted;
        counted.Write(static_cast<unsigned char>(10));
        counted.Write(packed);
        CLBuffer unpacked;
        EXPECT_TRUE(SMSCharUtils::Unpack7BitChars(counted, unpacked, c.fill));
        EXPECT_EQ(Of(unpacked), Of(septets)) << int(c.fill);
    }
    CLBuffer out;
    EXPECT_FALSE(SMSCharUtils::Pack7BitChars(CLBuffer(), out, 0));
    EXPECT_FALSE(SMSCharUtils::Unpack7BitChars(CLBuffer(), out, 0));
}

TEST(SMSEncodingTest, TextMapsToSeptets)
{
    struct Case
    {
        QString text;
        Bytes septets;
        bool exact;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("@"), {0x00}, true},
        {QStringLiteral("$"), {0x02}, true},
        {QStringLiteral("_"), {0x11}, true},
        {QStringLiteral("€"), {0x1B, 0x65}, true},
        {QStringLiteral("Λ"), {0x14}, true},
        {QStringLiteral("¤"), {0x24}, true},
        {QStringLiteral("Ā"), {0x41}, false},
        {QStringLiteral("«"), {0x22}, false},
        {QStringLiteral("\t"), {0x24}, false},
        {QStringLiteral("Zoë"), {0x5A, 0x6F, 0x65}, false},
        {QStringLiteral("é{"), {0x05, 0x1B, 0x28}, true},
    };
    for (const Case& c : cases)
    {
        CLBuffer septets;
        EXPECT_EQ(SMSCharUtils::UTF2GSM7(Text(c.text), septets, false), c.exact) << c.text.toStdString();
        EXPECT_EQ(Of(septets), c.septets) << c.text.toStdString();
    }
    // Code points give the same as the UTF-8 bytes of a QString.
    CLBuffer wide;
    EXPECT_FALSE(SMSCharUtils::UTF2GSM7(CLString(L"Zo\u00EB"), wide, false));
    EXPECT_EQ(Of(wide), (Bytes{0x5A, 0x6F, 0x65}));

    CLBuffer strict;
    EXPECT_FALSE(SMSCharUtils::UTF2GSM7(Text(QStringLiteral("ab\tcd")), strict, true));
    EXPECT_EQ(Of(strict), (Bytes{'a', 'b'}));
}

TEST(SMSEncodingTest, SeptetsMapToText)
{
    struct Case
    {
        Bytes septets;
        std::wstring text;
    };
    const std::vector<Case> cases = {
        {{0x1B, 0x28}, L"{"},
        {{'a', 0x1B}, L"a"},
        {{0x14}, L""},
        {{0x24}, L"\u00A4"},
        {{0x00, 0x1B, 0x65}, L"@\u20AC"},
        {{0x1B, 0x0A}, L"\f"},
        {{0x7F, 0x0D}, L"\u00E0\r"},
    };
    for (const Case& c : cases)
    {
        CLString text;
        SMSCharUtils::GSM7UTF2(c.septets.data(), c.septets.size(), text);
        EXPECT_EQ(std::wstring(text.ToUnicode()), c.text);
    }
}

TEST(SMSEncodingTest, SemiOctets)
{
    EXPECT_EQ(SMSCharUtils::Decimal2BDC(42), 0x24);
    EXPECT_EQ(SMSCharUtils::Decimal2BDC(100), 255);
    EXPECT_EQ(SMSCharUtils::BCD2Decimal(0x24), 42);
    EXPECT_EQ(SMSCharUtils::SignedDecimal2BDC(-42), 0x2C);
    EXPECT_EQ(SMSCharUtils::SignedDecimal2BDC(80), 255);
    EXPECT_EQ(SMSCharUtils::BDC2SignedDecimal(0x2C), -42);
    EXPECT_EQ(SMSCharUtils::ASCII2BCD('#'), 11);
    EXPECT_EQ(SMSCharUtils::ASCII2BCD('x'), 255);
    EXPECT_EQ(SMSCharUtils::BCD2ASCII(14), 'c');
    EXPECT_EQ(SMSCharUtils::BCD2ASCII(15), 0);
}

} // namespace
