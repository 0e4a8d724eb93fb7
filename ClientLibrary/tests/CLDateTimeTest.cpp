/*
 * Checks a point in time stored as milliseconds since 1970 in UTC: its arithmetic, comparison,
 * parsing, formatting and conversion to QDateTime. Parsing reads local time, while formatting
 * offers local time or UTC, so the fixture sets a fixed zone before each test. Expected instants
 * come from a helper that computes them in UTC, independent of that zone. Calls that fail must
 * leave their target as it was, which is tested with values set beforehand.
 */
#include "CLDateTime.h"
#include "CLInt64.h"
#include "CLString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Central European time with its summer rule, written out so that no zone database is needed.
const char* const kZone = "CET-1CEST,M3.5.0,M10.5.0/3";
const wchar_t* const kConsoleFormat = L"%Y-%m-%d %H:%M:%S";

class CLDateTimeTest : public ::testing::Test
{
protected:
    // The zone belongs to the whole process, and tzset makes the C library take up the new value.
    // Without this the expected local times would depend on the machine.
    void SetUp() override
    {
        setenv("TZ", kZone, 1);
        tzset();
    }
};

// The tm structure counts years from 1900 and months from 0. timegm reads it as UTC whatever zone
// is set, and the factor 1000 turns its seconds into milliseconds.
long long Utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm broken{};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    return static_cast<long long>(timegm(&broken)) * 1000;
}

std::wstring Format(const CLDateTime& time, const wchar_t* format, bool local)
{
    // Filled beforehand so that an empty result, as for an empty format, is seen to have been
    // written.
    CLString out(L"unchanged");
    EXPECT_TRUE(time.ToString(out, CLString(format), local));
    return out.ToUnicode();
}
} // namespace

TEST_F(CLDateTimeTest, DefaultIsTheEpoch)
{
    CLDateTime time;
    EXPECT_EQ(time.GetTimeMilliseconds(), 0);
    EXPECT_EQ(Format(time, kConsoleFormat, false), L"1970-01-01 00:00:00");
    EXPECT_EQ(Format(time, kConsoleFormat, true), L"1970-01-01 01:00:00");
}

TEST_F(CLDateTimeTest, SecondsTruncateTowardsZero)
{
    // Follows integer division in C++: -1500 gives -1, where rounding down would give -2, and -999
    // gives 0.
    const struct
    {
        long long milliseconds;
        long long seconds;
    } cases[] = {{-1500, -1},
                 {1999, 1},
                 {-999, 0},
                 {0, 0},
                 {1000, 1},
                 {-1000, -1},
                 {9223372036854775807LL, 9223372036854775LL}};
    for (const auto& c : cases)
        EXPECT_EQ(CLDateTime(c.milliseconds).GetTimeSeconds(), c.seconds) << c.milliseconds;

    CLDateTime time;
    time.SetTimeSeconds(-42);
    EXPECT_EQ(time.GetTimeMilliseconds(), -42000);
    // The seconds exceed 32 bits, so a narrower type on the way would cut them off.
    time.SetTimeMilliseconds(5000000000123LL);
    EXPECT_EQ(time.GetTimeSeconds(), 5000000000LL);
}

TEST_F(CLDateTimeTest, SumAndDifference)
{
    const CLDateTime later(5000);
    const CLDateTime earlier(1200);
    EXPECT_EQ((later - earlier).GetTimeMilliseconds(), 3800);
    // A difference is again a date object that holds a span, and it may be negative.
    EXPECT_EQ((earlier - later).GetTimeMilliseconds(), -3800);
    EXPECT_EQ((later + earlier).GetTimeMilliseconds(), 6200);
}

TEST_F(CLDateTimeTest, EqualityAndHash)
{
    // The hash is the low 32 bits, so 0x123456789A gives 0x3456789A. The third value differs by a
    // single millisecond.
    const CLDateTime a(0x123456789ALL);
    const CLDateTime b(0x123456789ALL);
    const CLDateTime c(0x123456789BLL);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_EQ(a.HashCode(), b.HashCode());
    EXPECT_EQ(a.HashCode(), 0x3456789A);
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(a != c);
    // Same number but another class, so not equal.
    EXPECT_FALSE(a == CLInt64(0x123456789ALL));
    EXPECT_EQ(CLDateTime(-1).HashCode(), -1);

    // operator!= is virtual: a call through the root class reaches the date's own comparison.
    const CLObject& asObject = a;
    EXPECT_FALSE(static_cast<const CLDateTime&>(asObject) != b);
}

TEST_F(CLDateTimeTest, FromStringReadsLocalTime)
{
    // Fields out of range roll over instead of failing: month 13 of 2024 is January 2025, and 31
    // February 2023 is 3 March. Both are midnight local time, so the UTC instant falls at 23:00 on
    // the day before.
    struct Case
    {
        const wchar_t* text;
        bool result;
        long long milliseconds; // when the result is true
    };
    // The date must be followed by a space, so "2024-03-05" alone fails. An incomplete time such
    // as "10:20" is ignored as a whole and leaves midnight, empty parts between colons are
    // skipped, and a fourth part is dropped. The case that gives -1000 is one second before the
    // epoch, where the -1 of mktime is a real time and not an error.
    const Case cases[] = {
        {L"2024-03-05 14:30:15", true, Utc(2024, 3, 5, 13, 30, 15)},
        {L"2024-07-01 12:00:00", true, Utc(2024, 7, 1, 10, 0, 0)}, // summer time
        {L"2024-03-05 ", true, Utc(2024, 3, 4, 23, 0, 0)},
        {L"2024-03-05 10:20", true, Utc(2024, 3, 4, 23, 0, 0)},
        {L"2024-03-05 10::20::30", true, Utc(2024, 3, 5, 9, 20, 30)},
        {L"2024-03-05 10:20:30:99", true, Utc(2024, 3, 5, 9, 20, 30)},
        {L" 2024 - 3 -5  8:05:09 ", true, Utc(2024, 3, 5, 7, 5, 9)},
        {L"2024-13-01 ", true, Utc(2024, 12, 31, 23, 0, 0)},
        {L"2023-02-31 ", true, Utc(2023, 3, 2, 23, 0, 0)},
        {L"1970-01-01 00:59:59", true, -1000},
        {L"2024-03-05", false, 0},
        {L"2024-03-05 10:xx:00", false, 0},
        {L"2024/03/05 10:00:00", false, 0},
        {L"20a4-03-05 ", false, 0},
        {L"2024--05 ", false, 0},
        {L"", false, 0},
        {L"2147483647-01-01 ", false, 0}, // seconds fit, milliseconds do not
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text, c.text + std::wcslen(c.text)));
        // Any value no case produces will do; after a failed parse it must still be there.
        CLDateTime time(777);
        EXPECT_EQ(time.FromString(CLString(c.text)), c.result);
        EXPECT_EQ(time.GetTimeMilliseconds(), c.result ? c.milliseconds : 777);
    }
}

TEST_F(CLDateTimeTest, ToStringFormatsUtcAndLocal)
{
    // The extra 999 milliseconds must be cut off: rounding would show second 04 instead of 03.
    const CLDateTime time(Utc(2024, 7, 1, 10, 2, 3) + 999);
    struct Case
    {
        const wchar_t* format;
        bool local;
        const wchar_t* text;
    };
    const Case cases[] = {
        {kConsoleFormat, false, L"2024-07-01 10:02:03"},
        {kConsoleFormat, true, L"2024-07-01 12:02:03"},
        {L"%H:%M", true, L"12:02"},
        {L"day %d", false, L"day 01"},
        {L"", false, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(time, c.format, c.local), c.text);

    // Before the epoch the milliseconds are truncated towards zero, not floored.
    EXPECT_EQ(Format(CLDateTime(-1500), kConsoleFormat, false), L"1969-12-31 23:59:59");
}

TEST_F(CLDateTimeTest, ToStringThatDoesNotFitAnswersFalse)
{
    // The longest result that fits has 79 characters. The format holds no conversions, so its
    // length is also the length of the result.
    const struct
    {
        std::size_t length;
        bool fits;
    } cases[] = {{78, true}, {79, true}, {80, false}, {200, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        const std::wstring format(c.length, L'x');
        CLString out(L"unchanged");
        EXPECT_EQ(CLDateTime(0).ToString(out, CLString(format.c_str()), false), c.fits);
        EXPECT_EQ(std::wstring(out.ToUnicode()), c.fits ? format : std::wstring(L"unchanged"));
    }

    // Conversions that expand past the limit fail the same way.
    CLString out(L"unchanged");
    // In the C locale %c gives 24 characters, so four of them with three bars make 99, although
    // the format itself is short.
    EXPECT_FALSE(CLDateTime(0).ToString(out, CLString(L"%c|%c|%c|%c"), false));
    EXPECT_EQ(std::wstring(out.ToUnicode()), L"unchanged");
}

// Formats different instants, in UTC and local time, from eight threads at once. A broken-down
// time shared between calls, such as the static one behind localtime, could mix up the results.
TEST_F(CLDateTimeTest, ToStringFromSeveralThreads)
{
    const CLDateTime summer(Utc(2024, 7, 1, 10, 0, 0));
    const CLDateTime winter(Utc(2024, 1, 1, 10, 0, 0));
    std::vector<std::thread> threads;
    // One counter per thread, so the threads never write to the same element and need no lock.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t)
    {
        // The index is captured by value because the loop changes it while threads run. The rest
        // is captured by reference and stays alive until the joins below.
        threads.emplace_back(
            [&, t]()
            {
                for (int i = 0; i < 500; ++i)
                {
                    // For the same i, neighbouring threads ask for different zones, which makes a
                    // mix-up more likely to show.
                    const bool local = (i + t) % 2 == 0;
                    const CLDateTime& time = i % 3 == 0 ? summer : winter;
                    CLString out;
                    time.ToString(out, CLString(kConsoleFormat), local);
                    const wchar_t* expected = i % 3 == 0
                                                  ? (local ? L"2024-07-01 12:00:00" : L"2024-07-01 10:00:00")
                                                  : (local ? L"2024-01-01 11:00:00" : L"2024-01-01 10:00:00");
                    if (std::wstring(out.ToUnicode()) != expected)
                        ++mismatches[t];
                }
            });
    }
    // All threads must end before the counters are read and before the captured locals go away.
    for (std::thread& thread : threads)
        thread.join();
    for (int count : mismatches)
        EXPECT_EQ(count, 0);
}

TEST_F(CLDateTimeTest, ClocksAgreeWithTheSystem)
{
    CLDateTime now;
    now.SetTimeNow();
    const long long system = QDateTime::currentMSecsSinceEpoch();
    // The clocks are read one after the other, so they may differ a little. The absolute value
    // allows for either sign.
    EXPECT_LT(std::llabs(now.GetTimeMilliseconds() - system), 5000);
    EXPECT_LT(std::llabs(CLDateTime::CurrentTimeMilliseconds() - system), 5000);
    EXPECT_LT(std::llabs(CLDateTime::CurrentTimeSeconds() - system / 1000), 5);
}

TEST_F(CLDateTimeTest, QDateTimeIsTheStoredInstantInLocalTime)
{
    // QDateTime keeps the 456 milliseconds, unlike the text formats above. The hour shows as 12
    // because July has summer time, two hours ahead of UTC.
    const CLDateTime time(Utc(2024, 7, 1, 10, 2, 3) + 456);
    const QDateTime converted = time.ToQDateTime();
    EXPECT_EQ(converted.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(converted.toMSecsSinceEpoch(), time.GetTimeMilliseconds());
    EXPECT_EQ(converted.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
              QStringLiteral("2024-07-01 12:02:03.456"));
}
