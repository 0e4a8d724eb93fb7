#pragma once

class CLString;

// Percent-encoding of text for URLs and form bodies. Every function answers false when it fails
// and leaves `out` as described; none throws. Re-entrant: any thread.
class URLEncoding
{
public:
    // The UTF-8 bytes of `in`: 0-9, A-Z, a-z and "*-./_" stay, every other byte becomes "%" and two
    // upper-case hexadecimal digits. `out` is replaced; unchanged on failure.
    static bool Encode(const CLString& in, CLString& out);
    // The same through libcurl's escape: the unreserved characters of RFC 3986 (letters, digits,
    // "-._~") stay. `out` is replaced; unchanged when libcurl fails.
    static bool Encode2(const CLString& in, CLString& out);
    // Appends the decoded units of `in` to `out`: "+" is a blank, "%" and two hexadecimal digits
    // (either case) one unit of that value (0-255). A "%" without two digits after it answers false;
    // what was appended before it stays.
    static bool Decode(const CLString& in, CLString& out);
};
