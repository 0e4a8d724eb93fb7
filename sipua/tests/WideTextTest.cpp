// The conversions between the API's wide texts and the stack's UTF-8.
#include <gtest/gtest.h>

#include "WideText.h"

namespace
{

TEST(WideTextTest, WellFormedUtf8RoundTrips)
{
    const std::string text =
        "Messages-Waiting: yes \x24 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa7 \xf4\x8f\xbf\xbf";
    const std::wstring wide = sipua::ToWide(text);
    EXPECT_EQ(std::wstring(L"Messages-Waiting: yes $ \u00e9 \u20ac \U0001F4E7 \U0010FFFF"), wide);
    EXPECT_EQ(text, sipua::ToNarrow(wide));
}

TEST(WideTextTest, IllFormedSequencesBecomeReplacementCharacters)
{
    // Each byte that does not begin a well-formed sequence gives one U+FFFD; reading goes on at
    // the next byte. The overlong forms would otherwise read as "y" and "<", so that a body
    // checked as bytes would reach the application as another text.
    struct Case
    {
        const char* bytes;
        const wchar_t* wide;
    };
    const Case cases[] = {
        {"\xc1\xb9"
         "es",
         L"\uFFFD\uFFFDes"}, // overlong "y"
        {"a\xe0\x80\xbc"
         "b",
         L"a\uFFFD\uFFFD\uFFFDb"},                         // overlong "<"
        {"\xc0\x80", L"\uFFFD\uFFFD"},                     // overlong NUL
        {"\xf0\x8f\xbf\xbf", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // overlong U+FFFF
        {"\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD"},           // surrogate U+D800
        {"\xed\xbf\xbf", L"\uFFFD\uFFFD\uFFFD"},           // surrogate U+DFFF
        {"\xf4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // U+110000
        {"\xf7\xbf\xbf\xbf", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past the 4-byte range
        {"\xe2\x82", L"\uFFFD\uFFFD"},                     // cut at the end
        {"\xed\x9f\xbf", L"\uD7FF"},                       // the last value before the surrogates
        {"\xee\x80\x80", L"\uE000"},                       // the first after them
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(c.wide), sipua::ToWide(c.bytes)) << c.bytes;
}

} // namespace
