#include "Utils.h"

namespace
{

// An optional sign followed by at least one decimal digit and nothing else.
bool IsDecimalInteger(const CLString& text)
{
    unsigned long start = 0;
    if (text.StartsWith(L'+') || text.StartsWith(L'-'))
        start = 1;
    if (text.Length() <= start)
        return false;
    for (unsigned long i = start; i < text.Length(); ++i)
    {
        const wchar_t unit = text.CharAt(i);
        if (unit < L'0' || unit > L'9')
            return false;
    }
    return true;
}

void CutAt(CLString& text, wchar_t unit)
{
    const int index = text.Find(unit);
    if (index >= 0)
        text.SubString(0, static_cast<unsigned long>(index));
}

void DropFront(CLString& text, unsigned long count)
{
    text.SubString(count, text.Length() - count);
}

} // namespace

void Utils::StripToUserAndHost(CLString& address, bool dropTelScheme)
{
    const int open = address.Find(L'<');
    if (open > 0)
        DropFront(address, static_cast<unsigned long>(open));
    if (address.StartsWith(L'<'))
        DropFront(address, 1);
    if (address.StartsWith(L"sip:") || (dropTelScheme && address.StartsWith(L"tel:")))
        DropFront(address, 4);
    if (address.EndsWith(L'>'))
        address.SubString(0, address.Length() - 1);
    CutAt(address, L';');
}

void Utils::NormalizeIncomingURI(CLString& address)
{
    if (address.IsEmpty())
        return;
    StripToUserAndHost(address, true);
    CutAt(address, L'@');
}

void Utils::NormalizeURI(CLString& address)
{
    if (address.IsEmpty())
        return;
    if (address.StartsWith(L'<'))
    {
        DropFront(address, 1);
        if (address.EndsWith(L'>'))
            address.SubString(0, address.Length() - 1);
    }
    if (!address.StartsWith(L"sip:"))
        address.Insert(L"sip:", 0);
}

void Utils::NormalizeEmail(CLString& address, const CLString& domain)
{
    if (address.IsEmpty())
        return;
    StripToUserAndHost(address, false);
    if (domain.IsEmpty() || address.Find(L'@') >= 0)
        return;
    address += L'@';
    address += domain;
}

void Utils::NormalizeMSISDN(CLString& number, const CLString& countryCode, bool nationalZero,
                            bool addCountryCode)
{
    number.Trim();
    // A sign other than a leading "+" is no phone number: "-123" must not gain a country code.
    if (number.IsEmpty() || !IsDecimalInteger(number) || number.StartsWith(L'+') || number.StartsWith(L'-'))
        return;
    if (number.StartsWith(L"00"))
    {
        DropFront(number, 2);
        number.Insert(L'+', 0);
    }
    else if (nationalZero && number.StartsWith(L'0'))
    {
        DropFront(number, 1);
        number.Insert(countryCode, 0);
        number.Insert(L'+', 0);
    }
    else if (addCountryCode)
    {
        if (!number.StartsWith(countryCode))
            number.Insert(countryCode, 0);
        number.Insert(L'+', 0);
    }
}
