#pragma once

#include "CLString.h"

// Stateless address helpers over text met in SIP signalling and user input. Each works in place,
// compares units exactly and leaves an empty text empty.
class Utils
{
public:
    // The bare user part of a SIP or tel address: what lies before the first "<" goes, then a
    // leading "<", a "sip:" or "tel:" scheme, a trailing ">", parameters from the first ";" and the
    // host from the first "@".
    static void NormalizeIncomingURI(CLString& address);
    // Without surrounding angle brackets and with a "sip:" scheme.
    static void NormalizeURI(CLString& address);
    // The user part with the domain appended when it has none and a domain is given.
    static void NormalizeEmail(CLString& address, const CLString& domain);
    // A phone number in international "+" form. Text that is not a number (digits after an
    // optional "+" or "-"), or already starts with "+", stays as trimmed.
    static void NormalizeMSISDN(CLString& number, const CLString& countryCode, bool nationalZero,
                                bool addCountryCode);

private:
    // Steps shared by the incoming and e-mail forms, up to the parameters.
    static void StripToUserAndHost(CLString& address, bool dropTelScheme);
};
