#pragma once

#include "CLString.h"

// Computes the response to a SIP digest challenge for an account without a SIP password (the
// login service asks the provisioning service). Called on the SIP stack's thread.
class DigestResponseCalculator
{
public:
    // True when the response was produced.
    virtual bool CalculateDigestResponse(CLString& response, const CLString& user, const CLString& nonce,
                                         const CLString& nc, const CLString& cnonce, const CLString& qop,
                                         const CLString& uri, const CLString& realm,
                                         const CLString& method) = 0;

protected:
    ~DigestResponseCalculator() = default;
};
