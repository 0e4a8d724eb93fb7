#pragma once

#include "CLString.h"

// What comparing two phone numbers of an operating company needs: its country code, national
// prefix and international prefix.
struct PhoneNumberComparator
{
    CLString countryCode;
    CLString nationalPrefix;
    CLString internationalPrefix;

    // Whether the two texts are the same number. Texts of one length are the same only when their
    // units are. Otherwise "+" or the international prefix marks an international number, which is
    // the same as another international one with the same digits after its marker, and the same as
    // a national one when it is the country code followed by the national number without its
    // national prefix (the national number must start with that prefix when there is one). Two
    // national numbers of different lengths are different.
    bool matches(const CLFixedString& a, const CLFixedString& b) const;
};
