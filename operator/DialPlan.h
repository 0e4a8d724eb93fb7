#pragma once

#include "CLString.h"
#include "CLValueList.h"

// The dial plan of an operating company: entries tried in order against a dialled number, the
// first match winning.
class DialPlan
{
public:
    enum Options
    {
        // The number is blocked and the call refused.
        OPTION_BLOCKED = 1,
        // Only while the outside-line access code is switched on.
        OPTION_OUTSIDE_LINE_ONLY = 2,
        // The call does not enter the call history.
        OPTION_NO_HISTORY = 4,
        // The call may not be put on hold.
        OPTION_NO_HOLD = 8,
    };

    struct Entry
    {
        // A regular expression tried against the dialled number.
        CLString matchPattern;
        // May hold "\e", the user's outside-line access code; empty leaves the number as dialled.
        CLString replacement;
        unsigned int options = 0;
    };

    void AddEntry(const CLString& matchPattern, const CLString& replacement, unsigned int options);
    const CLList<Entry>& GetEntries() const { return m_entries; }

private:
    CLValueList<Entry> m_entries;
};
