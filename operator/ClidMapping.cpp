#include "ClidMapping.h"

ClidMapping::ClidMapping() = default;

ClidMapping::ClidMapping(const ClidMapping& other)
{
    *this = other;
}

ClidMapping& ClidMapping::operator=(const ClidMapping& other)
{
    if (this == &other)
        return *this;
    m_entries.Clear();
    for (const Entry* entry : other.m_entries)
        m_entries.Add(new Entry(*entry));
    return *this;
}

void ClidMapping::AddEntry(const CLString& matchPattern, const CLString& searchNumber, unsigned int options,
                           const CLString& displayNameText, const CLString& displayNameArgument,
                           const CLString& descriptionText, const CLString& descriptionArgument)
{
    m_entries.Add(new Entry{matchPattern, searchNumber, options, displayNameText, displayNameArgument,
                            descriptionText, descriptionArgument});
}
