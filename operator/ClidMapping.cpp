#include "ClidMapping.h"

void ClidMapping::AddEntry(const CLString& matchPattern, const CLString& searchNumber, unsigned int options,
                           const CLString& displayNameText, const CLString& displayNameArgument,
                           const CLString& descriptionText, const CLString& descriptionArgument)
{
    m_entries.Add(new Entry{matchPattern, searchNumber, options, displayNameText, displayNameArgument,
                            descriptionText, descriptionArgument});
}
