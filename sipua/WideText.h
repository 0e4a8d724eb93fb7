// Conversions between the API's wide texts (UTF-32 wchar_t) and the stack's narrow UTF-8 texts,
// and the trimming that the readers of received and configured texts share.
#pragma once

#include <cstddef>
#include <string>

namespace sipua
{

// UTF-8 form of a wide text; a null text gives an empty string.
std::string ToNarrow(const wchar_t* text);
std::string ToNarrow(const std::wstring& text);
// Wide form of |length| bytes of UTF-8: each byte that does not begin a well-formed sequence
// (overlong forms, surrogates and values past U+10FFFF included) becomes U+FFFD.
std::wstring ToWide(const char* text, std::size_t length);
std::wstring ToWide(const std::string& text);
// A malloc'ed wide copy, released with free().
wchar_t* NewWideText(const std::string& text);
// |text| without leading and trailing spaces, tabs, carriage returns and line feeds.
std::string Trimmed(const std::string& text);

} // namespace sipua
