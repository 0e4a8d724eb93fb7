// Date reading on text from outside: a text that reads writes back in the same form and reads as
// the same time.
#include "CLDateTime.h"
#include "CLString.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace
{

// In UTC, so that no hour of a clock change makes the round trip ambiguous.
const bool utc = []
{
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)utc;
    if (size > 128)
        return 0;
    const CLString text(reinterpret_cast<const char*>(data), static_cast<unsigned long>(size),
                        CLFixedString::CONVERSION_LATIN1);
    CLDateTime time(1234567000);
    if (!time.FromString(text))
    {
        FUZZ_CHECK(time.GetTimeMilliseconds() == 1234567000);
        return 0;
    }
    FUZZ_CHECK(time.GetTimeMilliseconds() % 1000 == 0);
    CLString written;
    if (!time.ToString(written, CLString(L"%Y-%m-%d %H:%M:%S"), true))
        return 0;
    // Only years of four digits read back: the form has no room for a sign.
    if (written.Length() < 5 || written.CharAt(4UL) != L'-' || written.CharAt(0UL) == L'-')
        return 0;
    CLDateTime reread;
    FUZZ_CHECK(reread.FromString(written));
    FUZZ_CHECK(reread.GetTimeMilliseconds() == time.GetTimeMilliseconds());
    return 0;
}
