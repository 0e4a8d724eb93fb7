#include "Utils.h"

#include <gtest/gtest.h>

namespace
{
CLString Text(const wchar_t* text)
{
    return CLString(text);
}
std::string Narrow(const CLString& text)
{
    return text.ToQString().toStdString();
}
} // namespace

TEST(UtilsTest, NormalizeIncomingURI)
{
    const struct
    {
        const wchar_t* in;
        const char* out;
    } cases[] = {
        {L"\"Alice\" <sip:+4420123@example.com;user=phone>;tag=1", "+4420123"},
        {L"tel:112", "112"},
        {L"200", "200"},
        {L"sip:a@b>", "a"},
        {L"<sip:201@sip.test>", "201"},
        {L"<tel:+441;phone-context=x>", "+441"},
        {L"sips:a@b", "sips:a"},
        {L"", ""},
    };
    for (const auto& c : cases)
    {
        CLString address = Text(c.in);
        Utils::NormalizeIncomingURI(address);
        EXPECT_EQ(Narrow(address), c.out) << Narrow(Text(c.in));
    }
}

TEST(UtilsTest, NormalizeURI)
{
    const struct
    {
        const wchar_t* in;
        const char* out;
    } cases[] = {
        {L"<sip:x@y>", "sip:x@y"}, {L"x@y", "sip:x@y"},  {L"SIP:x", "sip:SIP:x"},
        {L"sip:x@y", "sip:x@y"},   {L"<x@y", "sip:x@y"}, {L"", ""},
    };
    for (const auto& c : cases)
    {
        CLString address = Text(c.in);
        Utils::NormalizeURI(address);
        EXPECT_EQ(Narrow(address), c.out) << Narrow(Text(c.in));
    }
}

TEST(UtilsTest, NormalizeEmail)
{
    const struct
    {
        const wchar_t* in;
        const wchar_t* domain;
        const char* out;
    } cases[] = {
        {L"<sip:a;x=1>", L"b", "a@b"},
        {L"\"A\" <sip:a@c>", L"b", "a@c"},
        {L"a", L"", "a"},
        {L"tel:5", L"b", "tel:5@b"},
        {L"", L"b", ""},
    };
    for (const auto& c : cases)
    {
        CLString address = Text(c.in);
        Utils::NormalizeEmail(address, Text(c.domain));
        EXPECT_EQ(Narrow(address), c.out) << Narrow(Text(c.in));
    }
}

TEST(UtilsTest, NormalizeMSISDN)
{
    const struct
    {
        const wchar_t* in;
        bool nationalZero;
        bool addCountryCode;
        const char* out;
    } cases[] = {
        {L"0012345", true, true, "+12345"},
        {L"012345", true, true, "+4412345"},
        {L"12345", true, true, "+4412345"},
        {L"4412345", true, true, "+4412345"},
        {L"+3312345", true, true, "+3312345"},
        {L"12a45", true, true, "12a45"},
        {L"  12345 ", true, true, "+4412345"},
        {L"12345", false, false, "12345"},
        {L"0012345", false, false, "+12345"},
        {L"012345", false, true, "+44012345"},
        // A minus sign is no international prefix: the text stays as it is.
        {L"-123", true, true, "-123"},
        {L"+", true, true, "+"},
        {L"   ", true, true, ""},
    };
    for (const auto& c : cases)
    {
        CLString number = Text(c.in);
        Utils::NormalizeMSISDN(number, Text(L"44"), c.nationalZero, c.addCountryCode);
        EXPECT_EQ(Narrow(number), c.out) << Narrow(Text(c.in)) << " " << c.nationalZero << c.addCountryCode;
    }
}
