#pragma once

#include "CLString.h"
#include "CLValueList.h"

// The called-ids mapping of an operating company: entries in configured order that the caller
// identification interprets.
class ClidMapping
{
public:
    enum Options
    {
        // The display-name text is not translated.
        OPTION_NAME_UNTRANSLATED = 1,
        // The description text is not translated.
        OPTION_DESCRIPTION_UNTRANSLATED = 2,
    };

    struct Entry
    {
        CLString matchPattern;
        CLString searchNumber;
        unsigned int options = 0;
        CLString displayNameText;
        CLString displayNameArgument;
        CLString descriptionText;
        CLString descriptionArgument;
    };

    void AddEntry(const CLString& matchPattern, const CLString& searchNumber, unsigned int options,
                  const CLString& displayNameText, const CLString& displayNameArgument,
                  const CLString& descriptionText, const CLString& descriptionArgument);
    const CLList<Entry>& GetEntries() const { return m_entries; }

private:
    CLValueList<Entry> m_entries;
};
