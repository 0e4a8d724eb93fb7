/*
 * Converts between a signed count of milliseconds since the epoch and calendar text, with the C
 * library's broken-down time as the middle step. ToString goes from m_milliseconds through a
 * std::tm to strftime; FromString cuts the text at two dashes and a blank, fills a std::tm and
 * lets mktime turn it back into seconds. Both store their result only after the conversion steps
 * have passed, so a refused input changes neither the caller's string nor the stored time.
 * Comparison and hashing look at the millisecond count alone.
 */
#include "CLDateTime.h"

#include "CLBuffer.h"
#include "CLList.h"
#include "CLString.h"

#include <climits>
#include <ctime>
#include <vector>

namespace
{
const std::size_t kFormatBufferSize = 80;

// Parses a trimmed copy of `text` as a decimal integer.
bool ParseDecimal(const CLString& text, int& value)
{
    // Trim works in place, so it needs a copy of the const argument.
    CLString trimmed(text);
    trimmed.Trim();
    if (!trimmed.IsInt(10))
        return false;
    value = trimmed.ToInt(10);
    return true;
}

// mktime answers -1 both for a failure and for the second before the epoch; after a success it has
// normalised `broken` to exactly that second's local time.
bool IsSecondBeforeEpoch(const std::tm& broken)
{
    // The expected fields are computed because they depend on the time zone: 1969-12-31 23:59:59
    // in UTC, but 1970-01-01 00:59:59 one hour east of it.
    const std::time_t before = -1;
    std::tm expected{};
    return localtime_r(&before, &expected) != nullptr && expected.tm_year == broken.tm_year &&
           expected.tm_mon == broken.tm_mon && expected.tm_mday == broken.tm_mday &&
           expected.tm_hour == broken.tm_hour && expected.tm_min == broken.tm_min &&
           expected.tm_sec == broken.tm_sec;
}
} // namespace

CLDateTime::~CLDateTime() = default;

bool CLDateTime::operator==(const CLObject& other) const
{
    // The pointer form of dynamic_cast gives null for an object of another class, which then
    // simply compares unequal.
    const auto* time = dynamic_cast<const CLDateTime*>(&other);
    return time != nullptr && time->m_milliseconds == m_milliseconds;
}

int CLDateTime::HashCode() const
{
    // Times 4294967296 ms apart share a hash code, so equal codes do not prove equal times.
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(m_milliseconds)));
}

bool CLDateTime::operator!=(const CLObject& other) const
{
    return !(*this == other);
}

void CLDateTime::SetTimeNow()
{
    m_milliseconds = CurrentTimeMilliseconds();
}

long long CLDateTime::CurrentTimeMilliseconds()
{
    timespec now{};
    // The real-time clock follows adjustments of the system time, so a later reading can be
    // smaller than an earlier one.
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long long CLDateTime::CurrentTimeSeconds()
{
    return static_cast<long long>(std::time(nullptr));
}

QDateTime CLDateTime::ToQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(m_milliseconds, Qt::LocalTime);
}

bool CLDateTime::ToString(CLString& out, const CLString& format, bool local) const
{
    const std::time_t seconds = static_cast<std::time_t>(m_milliseconds / 1000);
    std::tm broken{};
    if ((local ? localtime_r(&seconds, &broken) : gmtime_r(&seconds, &broken)) == nullptr)
        return false;

    CLBuffer narrowFormat;
    if (!format.ToMultiByte(narrowFormat, CLFixedString::CONVERSION_LATIN1, true))
        return false;
    const char* pattern = reinterpret_cast<const char*>(narrowFormat.GetData());

    char text[kFormatBufferSize];
    const std::size_t length = std::strftime(text, sizeof text, pattern, &broken);
    if (length == 0 && pattern[0] != '\0')
    {
        // strftime answers 0 both for a result that does not fit and for an empty result; only the
        // second is a success. A generous second attempt tells them apart.
        std::vector<char> probe(kFormatBufferSize + 64 * narrowFormat.GetPosition());
        // A nonzero length here means there was text that did not fit into the 80 bytes. Zero
        // again, as for "%p" in a locale without AM/PM names, is an empty result, and `length`
        // stays 0.
        if (std::strftime(probe.data(), probe.size(), pattern, &broken) != 0)
            return false;
    }
    out.SetText(text, length, CLFixedString::CONVERSION_LATIN1);
    return true;
}

bool CLDateTime::FromString(const CLString& text)
{
    // In "2024-02-30 10:00:00" the dashes are found at 4 and 7 and the blank at 10. The blank is
    // required even when no time follows it.
    const int firstDash = text.IndexOf(L'-', 0);
    if (firstDash < 0)
        return false;
    const int secondDash = text.IndexOf(L'-', static_cast<unsigned long>(firstDash) + 1);
    if (secondDash < 0)
        return false;
    const int blank = text.IndexOf(L' ', static_cast<unsigned long>(secondDash) + 1);
    if (blank < 0)
        return false;

    int year = 0;
    int month = 0;
    int day = 0;
    // `end` is exclusive: slice(5, 7) of the example gives "02". Two adjacent dashes make an empty
    // range, which becomes an empty string.
    const auto slice = [&text](int start, int end)
    {
        return end > start ? text.GetSubString(static_cast<unsigned long>(start),
                                               static_cast<unsigned long>(end - start))
                           : CLString();
    };
    if (!ParseDecimal(slice(0, firstDash), year) || !ParseDecimal(slice(firstDash + 1, secondDash), month) ||
        !ParseDecimal(slice(secondDash + 1, blank), day))
        return false;

    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    // The slice starts at the blank itself; trimming removes it, and a text with nothing but
    // blanks after the date means midnight.
    CLString rest = slice(blank, static_cast<int>(text.Length()));
    rest.Trim();
    if (!rest.IsEmpty())
    {
        CLList<CLString> parts;
        rest.Split(parts, L':');
        CLList<CLString> fields;
        for (CLString* part : parts)
        {
            // Empty parts are skipped, so "10::20:30" yields 10, 20 and 30. The strings are copied
            // because each list deletes its own elements.
            if (!part->IsEmpty())
                fields.Add(new CLString(*part));
        }
        if (fields.Count() >= 3 &&
            (!ParseDecimal(*fields.Get(0), hours) || !ParseDecimal(*fields.Get(1), minutes) ||
             !ParseDecimal(*fields.Get(2), seconds)))
            return false;
    }

    // The broken-down year and month are offsets; values that cannot be held are not representable.
    if (year < INT_MIN + 1900 || month == INT_MIN)
        return false;
    // std::tm counts years from 1900 and months from 0, so 2024-02 is stored as 124 and 1.
    std::tm broken{};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hours;
    broken.tm_min = minutes;
    broken.tm_sec = seconds;
    // A negative value lets mktime find out whether daylight saving time applies on that date; 0
    // would move summer times by the saving offset.
    broken.tm_isdst = -1;
    // mktime also normalises the fields: 30 February 2024 becomes 1 March 2024.
    const std::time_t result = std::mktime(&broken);
    if (result == static_cast<std::time_t>(-1) && !IsSecondBeforeEpoch(broken))
        return false;
    long long milliseconds = 0;
    // A year near the int limit gives about 6.8e16 seconds, and a thousand times that exceeds the
    // 64-bit range of about 9.2e18.
    if (__builtin_mul_overflow(static_cast<long long>(result), 1000LL, &milliseconds))
        return false;
    m_milliseconds = milliseconds;
    return true;
}
