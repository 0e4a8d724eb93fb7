#pragma once

#include "CLString.h"

// What comparing two phone numbers of an operating company needs: its country code, national
// prefix and international prefix.
struct PhoneNumberComparator
{
    CLString countryCode;
    CLString nationalPrefix;
    CLString internationalPrefix;
};
