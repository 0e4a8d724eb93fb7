#include "PhoneNumberComparator.h"

#include <string_view>

namespace
{

std::wstring_view view(const CLFixedString& text)
{
    return std::wstring_view(text.ToUnicode(), text.Length());
}

bool startsWith(std::wstring_view text, std::wstring_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The number without its international marker, when it has one.
bool stripInternational(std::wstring_view number, std::wstring_view internationalPrefix,
                        std::wstring_view& rest)
{
    if (startsWith(number, L"+"))
    {
        rest = number.substr(1);
        return true;
    }
    if (!internationalPrefix.empty() && startsWith(number, internationalPrefix))
    {
        rest = number.substr(internationalPrefix.size());
        return true;
    }
    return false;
}

// The international digits x (after the marker) against the national number y.
bool sameAsNational(std::wstring_view x, std::wstring_view y, std::wstring_view countryCode,
                    std::wstring_view nationalPrefix)
{
    return x.size() + nationalPrefix.size() == y.size() + countryCode.size() && startsWith(x, countryCode) &&
           startsWith(y, nationalPrefix) && x.substr(countryCode.size()) == y.substr(nationalPrefix.size());
}

} // namespace

bool PhoneNumberComparator::matches(const CLFixedString& a, const CLFixedString& b) const
{
    const std::wstring_view first = view(a);
    const std::wstring_view second = view(b);
    if (first.size() == second.size())
        return first == second;
    const std::wstring_view international = view(internationalPrefix);
    const std::wstring_view country = view(countryCode);
    const std::wstring_view national = view(nationalPrefix);
    std::wstring_view x;
    if (stripInternational(first, international, x))
    {
        std::wstring_view y;
        if (stripInternational(second, international, y))
            return x == y;
        return sameAsNational(x, second, country, national);
    }
    if (stripInternational(second, international, x))
        return sameAsNational(x, first, country, national);
    return false;
}
