// URL decoding on text from outside, and encoding then decoding as the UTF-8 bytes of the text.
#include "CLBuffer.h"
#include "CLString.h"
#include "CLTextCodec.h"
#include "FuzzCheck.h"
#include "URLEncoding.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* chars = reinterpret_cast<const char*>(data);
    const CLString text(chars, static_cast<unsigned long>(size), CLFixedString::CONVERSION_UTF8);

    // Decoding appends units of at most 0xFF for every escape, and never more units than it read.
    CLString decoded(L"x");
    const bool fine = URLEncoding::Decode(text, decoded);
    FUZZ_CHECK(decoded.Length() <= text.Length() + 1);
    FUZZ_CHECK(decoded.CharAt(0UL) == L'x');
    (void)fine;

    // Encoded text decodes to the text's UTF-8 bytes, one unit each, by both encoders.
    CLBuffer utf8;
    FUZZ_CHECK(CLTextCodec::AppendUtf8Once(text, utf8));
    for (int encoder = 0; encoder < 2; ++encoder)
    {
        CLString encoded;
        if (!(encoder == 0 ? URLEncoding::Encode(text, encoded) : URLEncoding::Encode2(text, encoded)))
            continue;
        CLString back;
        FUZZ_CHECK(URLEncoding::Decode(encoded, back));
        FUZZ_CHECK(back.Length() == utf8.GetPosition());
        for (unsigned long i = 0; i < back.Length(); ++i)
            FUZZ_CHECK(static_cast<unsigned long>(back.CharAt(i)) == utf8.GetData()[i]);
    }
    return 0;
}
