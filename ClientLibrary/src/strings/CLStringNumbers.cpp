// Number and flag reading of CLFixedString. ToInt, ToInt64, IsInt and IsInt64 share one grammar,
// so that a text accepted by IsInt reads as its value: blanks (space, CR, LF, TAB) at both ends,
// one optional sign '+' or '-' (blanks may follow it), then digits of the base.
#include "CLFixedString.h"

namespace
{

bool IsBlank(wchar_t unit)
{
    return unit == L' ' || unit == L'\r' || unit == L'\n' || unit == L'\t';
}

// The value of a digit (0-9, then letters of either case as 10 to 35), or -1.
int DigitValue(wchar_t unit)
{
    if (unit >= L'0' && unit <= L'9')
    {
        return unit - L'0';
    }
    if (unit >= L'A' && unit <= L'Z')
    {
        return unit - L'A' + 10;
    }
    if (unit >= L'a' && unit <= L'z')
    {
        return unit - L'a' + 10;
    }
    return -1;
}

struct ParsedNumber
{
    bool valid = false;
    bool negative = false;
    // The magnitude modulo 2^64; `overflow` tells whether it exceeded 2^64 - 1.
    unsigned long long magnitude = 0;
    bool overflow = false;
};

ParsedNumber Parse(const wchar_t* text, unsigned long length, int base)
{
    ParsedNumber number;
    if (base < 2 || base > 36)
    {
        return number;
    }
    unsigned long end = length;
    while (end > 0 && IsBlank(text[end - 1]))
    {
        --end;
    }
    unsigned long i = 0;
    while (i < end && IsBlank(text[i]))
    {
        ++i;
    }
    if (i < end && (text[i] == L'+' || text[i] == L'-'))
    {
        number.negative = text[i] == L'-';
        ++i;
        while (i < end && IsBlank(text[i]))
        {
            ++i;
        }
    }
    if (i == end)
    {
        return number;
    }
    const auto radix = static_cast<unsigned long long>(base);
    for (; i < end; ++i)
    {
        const int digit = DigitValue(text[i]);
        if (digit < 0 || digit >= base)
        {
            return number;
        }
        const unsigned long long before = number.magnitude;
        number.magnitude = before * radix + static_cast<unsigned long long>(digit);
        if (before > (~0ULL - static_cast<unsigned long long>(digit)) / radix)
        {
            number.overflow = true;
        }
    }
    number.valid = true;
    return number;
}

// Whether the exact value fits a signed integer whose largest value is `maximum`.
bool Fits(const ParsedNumber& number, unsigned long long maximum)
{
    if (!number.valid || number.overflow)
    {
        return false;
    }
    return number.magnitude <= (number.negative ? maximum + 1 : maximum);
}

} // namespace

int CLFixedString::ToInt(int base) const
{
    const ParsedNumber number = Parse(m_text, m_length, base);
    if (!number.valid)
    {
        return 0;
    }
    // 32-bit arithmetic that wraps on overflow.
    const auto low = static_cast<unsigned int>(number.magnitude);
    return static_cast<int>(number.negative ? 0u - low : low);
}

long long CLFixedString::ToInt64(int base) const
{
    const ParsedNumber number = Parse(m_text, m_length, base);
    if (!number.valid)
    {
        return 0;
    }
    return static_cast<long long>(number.negative ? 0ULL - number.magnitude : number.magnitude);
}

bool CLFixedString::IsInt(int base) const
{
    return Fits(Parse(m_text, m_length, base), 0x7FFFFFFFULL);
}

bool CLFixedString::IsInt64(int base) const
{
    return Fits(Parse(m_text, m_length, base), 0x7FFFFFFFFFFFFFFFULL);
}

bool CLFixedString::ToBool() const
{
    return Equals(L"true", true);
}

bool CLFixedString::IsBool() const
{
    return Equals(L"true", true) || Equals(L"false", true);
}
