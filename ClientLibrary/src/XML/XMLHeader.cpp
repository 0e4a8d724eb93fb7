/*
 * Writes the XML declaration and, when a style sheet URL is set, the instruction that refers to
 * it. The encoding is only named in the text; nothing is converted here.
 */
#include "XMLHeader.h"

#include "CLStringBuilder.h"

void XMLHeader::Encode(CLStringBuilder& builder, bool pretty) const
{
    if (m_encoding.IsEmpty())
    {
        builder.Append(CLFixedString(L"<?xml version=\"1.0\"?>"));
    }
    else
    {
        builder.Append(CLFixedString(L"<?xml version=\"1.0\" encoding=\""));
        builder.Append(m_encoding);
        builder.Append(CLFixedString(L"\"?>"));
    }
    if (pretty)
        builder.Append(CLFixedString(L"\r\n"));

    // This has to come second, since XML allows nothing before the declaration.
    if (!m_xslStyleSheetURL.IsEmpty())
    {
        builder.Append(CLFixedString(L"<?xml-stylesheet type=\"text/xsl\" href=\""));
        builder.Append(m_xslStyleSheetURL);
        builder.Append(CLFixedString(L"\"?>"));
        if (pretty)
            builder.Append(CLFixedString(L"\r\n"));
    }
}
