// Message formatting and number writing of CLString.
#include "CLString.h"
#include "CLStringBuilder.h"

#include <cstdarg>

namespace
{

// Appends the digits of `magnitude` in `base` (2 to 36), with a leading '-' when negative.
void AppendNumber(CLString& text, unsigned long long magnitude, bool negative, int base)
{
    static const wchar_t digits[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Base 2 is the longest case: 64 digits and the sign take 65 units. No terminator is needed,
    // since Append gets the count.
    wchar_t reversed[66];
    int count = 0;
    // Digits come out lowest first, and the body runs once even for 0, which gives one digit.
    // Example: -26 in base 16 gives A, 1 and the sign, turned round below to -1A.
    do
    {
        reversed[count++] = digits[magnitude % static_cast<unsigned long long>(base)];
        magnitude /= static_cast<unsigned long long>(base);
    } while (magnitude != 0);
    if (negative)
    {
        reversed[count++] = L'-';
    }
    wchar_t ordered[66];
    for (int i = 0; i < count; ++i)
    {
        ordered[i] = reversed[count - 1 - i];
    }
    text.Append(ordered, count);
}

bool IsValidBase(int base)
{
    return base >= 2 && base <= 36;
}

unsigned long long Magnitude(long long value)
{
    // Correct for the most negative value too: unsigned negation wraps.
    return value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
}

} // namespace

CLString& CLString::AppendValue(int value, int base)
{
    // AppendNumber divides by the base and indexes its digit table with the remainder, so other
    // bases must stop here.
    if (IsValidBase(base))
    {
        AppendNumber(*this, Magnitude(value), value < 0, base);
    }
    return *this;
}

CLString& CLString::AppendInt64(long long value, int base)
{
    if (IsValidBase(base))
    {
        AppendNumber(*this, Magnitude(value), value < 0, base);
    }
    return *this;
}

CLString& CLString::AppendBool(bool value)
{
    Append(value ? L"true" : L"false");
    return *this;
}

// `run` marks the start of plain text not yet stored, `unit` the reading position. L"%d of %s"
// with 3 and L"ten" gives the pieces "3", " of " and "ten". The format must not be null, and the
// arguments must match its conversions in order and type, as nothing here can check them.
CLString CLString::Format(const wchar_t* format, ...)
{
    CLStringBuilder pieces;
    va_list arguments;
    va_start(arguments, format);
    const wchar_t* run = format;
    const wchar_t* unit = format;
    while (*unit != 0)
    {
        if (*unit != L'%')
        {
            ++unit;
            continue;
        }
        if (unit > run)
        {
            pieces.Append(new CLString(run, static_cast<unsigned long>(unit - run)));
        }
        const wchar_t conversion = unit[1];
        CLString piece;
        switch (conversion)
        {
        case L's':
            piece.Append(va_arg(arguments, const wchar_t*));
            break;
        case L'd':
            piece.AppendValue(va_arg(arguments, int), 10);
            break;
        case L'c':
            // Types narrower than int are promoted when passed through the ellipsis, so an int is
            // read and cut back to one unit.
            piece.Append(static_cast<wchar_t>(va_arg(arguments, int)));
            break;
        case L'%':
        case 0:
            piece.Append(L'%');
            break;
        default:
            // An unknown conversion writes nothing and takes no argument.
            break;
        }
        pieces.Append(piece);
        // After a final '%' the step is 1, to stop on the terminator; 2 would read past the end of
        // the format.
        unit += conversion == 0 ? 1 : 2;
        run = unit;
    }
    va_end(arguments);
    if (unit > run)
    {
        pieces.Append(new CLString(run, static_cast<unsigned long>(unit - run)));
    }

    CLString result;
    // Only saves reallocations; the answer can be ignored because Append makes room itself.
    result.EnsureCapacity(pieces.Length());
    CLStringBuilderIterator next(pieces);
    while (next.HasNext())
    {
        result.Append(*next.Next());
    }
    return result;
}
