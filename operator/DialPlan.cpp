#include "DialPlan.h"

DialPlan::DialPlan() = default;

DialPlan::DialPlan(const DialPlan& other)
{
    *this = other;
}

DialPlan& DialPlan::operator=(const DialPlan& other)
{
    if (this == &other)
        return *this;
    m_entries.Clear();
    for (const Entry* entry : other.m_entries)
        m_entries.Add(new Entry(*entry));
    return *this;
}

void DialPlan::AddEntry(const CLString& matchPattern, const CLString& replacement, unsigned int options)
{
    m_entries.Add(new Entry{matchPattern, replacement, options});
}
