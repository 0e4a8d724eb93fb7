#include "DialPlan.h"

void DialPlan::AddEntry(const CLString& matchPattern, const CLString& replacement, unsigned int options)
{
    m_entries.Add(new Entry{matchPattern, replacement, options});
}
