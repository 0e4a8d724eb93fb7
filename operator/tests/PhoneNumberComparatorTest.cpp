#include "PhoneNumberComparator.h"

#include <gtest/gtest.h>

#include <QString>

namespace
{

PhoneNumberComparator comparator(const wchar_t* countryCode, const wchar_t* nationalPrefix)
{
    return PhoneNumberComparator{CLString(countryCode), CLString(nationalPrefix), CLString(L"00")};
}

struct Case
{
    const wchar_t* countryCode;
    const wchar_t* nationalPrefix;
    const char* a;
    const char* b;
    bool same;
};

// Both directions of every pair, with the texts as the caller identification makes them (from
// QStrings, so their units are UTF-8 bytes).
TEST(PhoneNumberComparatorTest, NationalAndInternationalFormsOfOneNumber)
{
    const Case cases[] = {
        // KV-UK: the national prefix 0 stands for +44.
        {L"44", L"0", "+441234567890", "01234567890", true},
        {L"44", L"0", "00441234567890", "01234567890", true},
        {L"44", L"0", "+441234567890", "00441234567890", true},
        {L"44", L"0", "+441234567890", "91234567890", false},
        {L"44", L"0", "+441234567890", "1234567890", false},
        {L"44", L"0", "+331234567890", "01234567890", false},
        // Equal lengths are the same only when identical.
        {L"44", L"0", "+4412345", "04412345", false},
        {L"44", L"0", "01234567890", "01234567890", true},
        {L"44", L"0", "01234567890", "01234567891", false},
        // Two national forms of different lengths are different numbers.
        {L"44", L"0", "01234567890", "1234567890", false},
        // ZO-RU: no national prefix; the nine digits alone are the national form.
        {L"351", L"", "+351912345678", "912345678", true},
        {L"351", L"", "00351912345678", "912345678", true},
        {L"351", L"", "+351912345678", "0912345678", false},
        // Any other company: the country code 990.
        {L"990", L"", "+990123", "123", true},
        {L"990", L"", "+44123", "123", false},
        {L"44", L"0", "", "+44", false},
        {L"44", L"0", "", "", true},
    };
    for (const Case& c : cases)
    {
        const PhoneNumberComparator rule = comparator(c.countryCode, c.nationalPrefix);
        const CLString a(QString::fromUtf8(c.a));
        const CLString b(QString::fromUtf8(c.b));
        EXPECT_EQ(rule.matches(a, b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(rule.matches(b, a), c.same) << c.b << " / " << c.a;
    }
}

} // namespace
