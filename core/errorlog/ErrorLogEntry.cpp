#include "ErrorLogEntry.h"

ErrorLogEntry::ErrorLogEntry(const CLString& description, const CLDateTime& time, PerformedAction action,
                             long long code, bool read)
    : m_description(description), m_time(time), m_action(action), m_code(code), m_read(read)
{
}

ErrorLogEntry::~ErrorLogEntry() = default;

bool ErrorLogEntry::operator==(const CLObject& other) const
{
    const auto* entry = dynamic_cast<const ErrorLogEntry*>(&other);
    return entry != nullptr && entry->m_description == m_description &&
           entry->m_time.GetTimeMilliseconds() == m_time.GetTimeMilliseconds() &&
           entry->m_action == m_action && entry->m_code == m_code && entry->m_read == m_read;
}

int ErrorLogEntry::HashCode() const
{
    return m_time.HashCode() * 31 + static_cast<int>(m_code);
}
