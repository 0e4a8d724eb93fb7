#pragma once

#include "CLString.h"
#include "XMLEncoder.h"

// The XML declaration of a document (always version 1.0) with an optional encoding and an
// optional XSL style sheet reference. Empty texts mean "not given".
class XMLHeader : public XMLEncoder
{
public:
    XMLHeader() = default;
    XMLHeader(const XMLHeader& other) = default;
    XMLHeader& operator=(const XMLHeader& other) = default;

    const CLString& GetEncoding() const { return m_encoding; }
    void SetEncoding(const CLString& encoding) { m_encoding = encoding; }
    const CLString& GetXSLStyleSheetURL() const { return m_xslStyleSheetURL; }
    void SetXSLStyleSheetURL(const CLString& url) { m_xslStyleSheetURL = url; }

    void Encode(CLStringBuilder& builder, bool pretty) const override;

private:
    CLString m_encoding;
    CLString m_xslStyleSheetURL;
};
