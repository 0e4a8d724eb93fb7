#pragma once

#include "CLObject.h"

#include <QDateTime>

class CLString;

// A point in time: signed 64-bit milliseconds since the Unix epoch (1970-01-01 00:00:00 UTC).
// A plain value; the static clocks may be read from any thread.
class CLDateTime : public CLObject
{
public:
    CLDateTime() = default;
    CLDateTime(long long milliseconds) : m_milliseconds(milliseconds) {}
    CLDateTime(const CLDateTime& other) = default;
    CLDateTime& operator=(const CLDateTime& other) = default;
    ~CLDateTime() override;

    // Another CLDateTime with the same milliseconds.
    bool operator==(const CLObject& other) const override;
    // The low 32 bits of the milliseconds.
    int HashCode() const override;
    virtual bool operator!=(const CLObject& other) const;

    // The current wall-clock time.
    void SetTimeNow();
    static long long CurrentTimeMilliseconds();
    static long long CurrentTimeSeconds();

    long long GetTimeMilliseconds() const { return m_milliseconds; }
    void SetTimeMilliseconds(long long milliseconds) { m_milliseconds = milliseconds; }
    // Milliseconds / 1000, truncated towards zero.
    long long GetTimeSeconds() const { return m_milliseconds / 1000; }
    void SetTimeSeconds(long long seconds) { m_milliseconds = seconds * 1000; }

    CLDateTime operator+(const CLDateTime& other) const
    {
        return CLDateTime(m_milliseconds + other.m_milliseconds);
    }
    // This minus the other: a duration in milliseconds.
    CLDateTime operator-(const CLDateTime& other) const
    {
        return CLDateTime(m_milliseconds - other.m_milliseconds);
    }

    // The stored instant as a local-time QDateTime.
    QDateTime ToQDateTime() const;

    // Formats the whole seconds with strftime (at most 79 characters), in local time or UTC.
    // False, with `out` unchanged, when the time cannot be broken down, the format cannot be
    // converted or the result does not fit. Any thread: the broken-down time is kept per call.
    bool ToString(CLString& out, const CLString& format, bool local) const;

    // Reads "year-month-day" followed by a blank and an optional "hours:minutes:seconds" as local
    // time (out-of-range values are normalised). False, the time unchanged, when the text does not
    // have that form or the time cannot be represented.
    bool FromString(const CLString& text);

private:
    long long m_milliseconds = 0;
};
