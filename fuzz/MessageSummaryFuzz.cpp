// The unsolicited message-summary body as the application receives it (its wide text, cut to 255
// characters): every character is a Unicode scalar value, and a body read without a replacement
// character is exactly the text received, so no ill-formed byte sequence passes as another text.
#include "FuzzCheck.h"
#include "WideText.h"
#include "ZsuaInternal.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::wstring wide = sipua::ToWide(body);
    FUZZ_CHECK(wide.size() <= body.size());
    bool replaced = false;
    for (wchar_t c : wide)
    {
        const auto code = static_cast<std::uint32_t>(c);
        FUZZ_CHECK(code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF));
        replaced = replaced || code == 0xFFFD;
    }
    const std::string narrow = sipua::ToNarrow(wide);
    if (!replaced && wide.find(L'\0') == std::wstring::npos)
        FUZZ_CHECK(narrow == body);
    FUZZ_CHECK(sipua::ToWide(narrow).compare(0, std::wstring::npos, wide.c_str()) == 0);

    const std::wstring text = sipua::MessageSummaryText(body);
    FUZZ_CHECK(text.size() <= 255);
    FUZZ_CHECK(text == wide.substr(0, 255));
    return 0;
}
