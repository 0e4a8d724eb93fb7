/*
 * Checks two percent-encoders and the decoder, mostly through tables of input and expected output.
 * Each encode row runs Encode and Encode2 over the same text, so rows whose two columns differ
 * show where the encoders part. Decode appends to its target while the encoders replace theirs, so
 * the decode rows also give the starting content. The later tests chain the functions and show
 * that decoded text holds one UTF-8 byte per character.
 */
#include "URLEncoding.h"

#include "CLString.h"

#include <gtest/gtest.h>

#include <QString>

namespace
{

struct EncodeCase
{
    const wchar_t* in;
    const wchar_t* encode;
    const wchar_t* encode2;
};

// Encode keeps "/" and "*" but escapes "~"; Encode2 does the opposite. Escapes stand for UTF-8
// bytes, so U+20AC, held as E2 82 AC, becomes three of them.
const EncodeCase kEncodeCases[] = {
    {L"", L"", L""},
    {L"a b", L"a%20b", L"a%20b"},
    {L"AZaz09", L"AZaz09", L"AZaz09"},
    {L"line\nfeed", L"line%0Afeed", L"line%0Afeed"},
    {L"path/to", L"path/to", L"path%2Fto"},
    {L"~user", L"%7Euser", L"~user"},
    {L"*-._", L"*-._", L"%2A-._"},
    {L"a&b=c?d#e+f%g", L"a%26b%3Dc%3Fd%23e%2Bf%25g", L"a%26b%3Dc%3Fd%23e%2Bf%25g"},
    {L"\u00e9", L"%C3%A9", L"%C3%A9"},
    {L"\u20ac 5", L"%E2%82%AC%205", L"%E2%82%AC%205"},
    {L"\U0001F600", L"%F0%9F%98%80", L"%F0%9F%98%80"},
    {L"user@example.com", L"user%40example.com", L"user%40example.com"},
};

class URLEncodingEncodeTest : public testing::TestWithParam<EncodeCase>
{
};

TEST_P(URLEncodingEncodeTest, EncodesTheUtf8BytesOfTheText)
{
    const EncodeCase& c = GetParam();
    // Old content in the target proves that the encoder replaces it instead of appending.
    CLString out(L"old content");
    ASSERT_TRUE(URLEncoding::Encode(CLString(c.in), out));
    EXPECT_EQ(QString::fromWCharArray(c.encode), out.ToQString());

    CLString out2(L"old content");
    ASSERT_TRUE(URLEncoding::Encode2(CLString(c.in), out2));
    EXPECT_EQ(QString::fromWCharArray(c.encode2), out2.ToQString());
}

INSTANTIATE_TEST_SUITE_P(Table, URLEncodingEncodeTest, testing::ValuesIn(kEncodeCases));

struct DecodeCase
{
    const wchar_t* before;
    const wchar_t* in;
    bool result;
    const wchar_t* after;
};

// A broken escape gives false but leaves what was decoded before it: "ab%4" ends as "ab". "%C3%A9"
// becomes two characters, one for each byte, not one accented letter.
const DecodeCase kDecodeCases[] = {
    {L"", L"a+b%21", true, L"a b!"},
    {L"kept ", L"x%2fy", true, L"kept x/y"},
    {L"", L"%41%6a%7E", true, L"Aj~"},
    {L"", L"plain", true, L"plain"},
    {L"", L"", true, L""},
    {L"", L"ab%4", false, L"ab"},
    {L"", L"ab%", false, L"ab"},
    {L"", L"%zz", false, L""},
    {L"", L"a%4g", false, L"a"},
    {L"x", L"%C3%A9", true, L"x\u00c3\u00a9"},
};

class URLEncodingDecodeTest : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(URLEncodingDecodeTest, AppendsTheDecodedUnits)
{
    const DecodeCase& c = GetParam();
    CLString out(c.before);
    EXPECT_EQ(c.result, URLEncoding::Decode(CLString(c.in), out));
    EXPECT_EQ(QString::fromWCharArray(c.after), out.ToQString());
}

INSTANTIATE_TEST_SUITE_P(Table, URLEncodingDecodeTest, testing::ValuesIn(kDecodeCases));

TEST(URLEncodingTest, DecodedUtf8EscapesAreTheBytesQtTextIsHeldIn)
{
    // The literal is split because the "e" would otherwise be read as a further hex digit of \x9f.
    const QString text = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                           "e \xe2\x82\xac/~*");
    CLString encoded;
    ASSERT_TRUE(URLEncoding::Encode2(CLString(text.toStdWString().c_str()), encoded));
    CLString decoded;
    ASSERT_TRUE(URLEncoding::Decode(encoded, decoded));
    EXPECT_EQ(CLString(text), decoded);
    EXPECT_EQ(text, decoded.ToQStringFromUtf8());
}

TEST(URLEncodingTest, TextFromTheUserInterfaceIsEncodedOnce)
{
    // A login name and password as the login screen hands them over: the UTF-8 bytes of the Qt text.
    const CLString typed(QString::fromUtf8("J\xc3\xbcrgen&p\xc3\xa4ss"));
    // Here the accented letters are single code points, while the other string holds them as two
    // byte-sized characters; both must give the same escapes.
    const CLString codePoints(L"J\u00fcrgen&p\u00e4ss");
    for (const CLString* text : {&typed, &codePoints})
    {
        CLString encoded;
        ASSERT_TRUE(URLEncoding::Encode(*text, encoded));
        EXPECT_EQ(encoded.ToQString(), QString("J%C3%BCrgen%26p%C3%A4ss"));
        CLString encoded2;
        ASSERT_TRUE(URLEncoding::Encode2(*text, encoded2));
        EXPECT_EQ(encoded2.ToQString(), QString("J%C3%BCrgen%26p%C3%A4ss"));
    }
}

TEST(URLEncodingTest, DecodeHandlesAPercentAtEveryPositionNearTheEnd)
{
    // Each text ends inside an escape; the walk must stop without reading past the end.
    for (const wchar_t* in : {L"%", L"a%", L"a%1", L"%1"})
    {
        CLString out;
        EXPECT_FALSE(URLEncoding::Decode(CLString(in), out)) << QString::fromWCharArray(in).toStdString();
    }
}

} // namespace
