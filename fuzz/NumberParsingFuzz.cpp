// Number reading of the library in every base on text from outside, against a 128-bit reference
// of the same grammar; a value that fits reads back from its own written form.
#include "CLString.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

bool IsBlank(wchar_t unit)
{
    return unit == L' ' || unit == L'\r' || unit == L'\n' || unit == L'\t';
}

struct Reference
{
    bool valid = false;
    // The exact value, or saturated past 2^64 (`huge`).
    __int128 value = 0;
    bool huge = false;
    // The value modulo 2^64.
    unsigned long long wrapped = 0;
};

Reference Read(const std::wstring& text, int base)
{
    Reference reference;
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    bool negative = false;
    if (begin < end && (text[begin] == L'+' || text[begin] == L'-'))
    {
        negative = text[begin] == L'-';
        ++begin;
        while (begin < end && IsBlank(text[begin]))
            ++begin;
    }
    if (begin == end)
        return reference;
    unsigned __int128 magnitude = 0;
    const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 64;
    for (std::size_t i = begin; i < end; ++i)
    {
        const wchar_t unit = text[i];
        int digit = 99;
        if (unit >= L'0' && unit <= L'9')
            digit = unit - L'0';
        else if (unit >= L'a' && unit <= L'z')
            digit = unit - L'a' + 10;
        else if (unit >= L'A' && unit <= L'Z')
            digit = unit - L'A' + 10;
        if (digit >= base)
            return reference;
        reference.wrapped =
            reference.wrapped * static_cast<unsigned long long>(base) + static_cast<unsigned>(digit);
        if (!reference.huge)
        {
            magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
            reference.huge = magnitude >= limit;
        }
    }
    if (negative)
        reference.wrapped = 0ULL - reference.wrapped;
    reference.valid = true;
    reference.value = negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
    return reference;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 256)
        return 0;
    const int base = 2 + data[0] % 35;
    // The rest as units; a 0xFF byte stands for a unit beyond Latin-1.
    std::wstring units;
    for (std::size_t i = 1; i < size; ++i)
        units.push_back(data[i] == 0xFF ? static_cast<wchar_t>(0x10000 + data[i])
                                        : static_cast<wchar_t>(data[i]));
    if (units.find(L'\0') != std::wstring::npos)
        return 0;
    const CLString text(units.c_str());
    const Reference reference = Read(units, base);

    const bool fits64 =
        reference.valid && !reference.huge && reference.value >= INT64_MIN && reference.value <= INT64_MAX;
    const bool fits32 =
        reference.valid && !reference.huge && reference.value >= INT32_MIN && reference.value <= INT32_MAX;
    FUZZ_CHECK(text.IsInt64(base) == fits64);
    FUZZ_CHECK(text.IsInt(base) == fits32);
    const long long expected64 = reference.valid ? static_cast<long long>(reference.wrapped) : 0;
    FUZZ_CHECK(text.ToInt64(base) == expected64);
    FUZZ_CHECK(text.ToInt(base) == static_cast<int>(static_cast<unsigned int>(expected64)));

    if (fits64)
    {
        CLString written;
        written.AppendInt64(static_cast<long long>(reference.value), base);
        FUZZ_CHECK(written.IsInt64(base));
        FUZZ_CHECK(written.ToInt64(base) == static_cast<long long>(reference.value));
    }
    if (fits32)
    {
        CLString written;
        written.AppendValue(static_cast<int>(reference.value), base);
        FUZZ_CHECK(written.ToInt(base) == static_cast<int>(reference.value));
    }
    return 0;
}
