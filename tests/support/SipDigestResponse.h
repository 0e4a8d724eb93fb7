#pragma once

// The digest response an application computes in its credentials callback: RFC 2617 with qop
// "auth" and MD5, from the wide texts the SIP user agent hands over. Shared by the registration
// tests and the registration benchmark.
#include <bctoolbox/crypto.h>

#include <cstdint>
#include <string>

inline std::string NarrowSipText(const wchar_t* text)
{
    std::string out;
    for (; text != nullptr && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

inline std::string Md5Hex(const std::string& text)
{
    uint8_t digest[16];
    bctbx_md5(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest)
    {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

inline std::string SipDigestResponse(const std::string& password, const wchar_t* user, const wchar_t* nonce,
                                     const wchar_t* nc, const wchar_t* cnonce, const wchar_t* qop,
                                     const wchar_t* uri, const wchar_t* realm, const wchar_t* method)
{
    const std::string ha1 = Md5Hex(NarrowSipText(user) + ":" + NarrowSipText(realm) + ":" + password);
    const std::string ha2 = Md5Hex(NarrowSipText(method) + ":" + NarrowSipText(uri));
    return Md5Hex(ha1 + ":" + NarrowSipText(nonce) + ":" + NarrowSipText(nc) + ":" + NarrowSipText(cnonce) +
                  ":" + NarrowSipText(qop) + ":" + ha2);
}
