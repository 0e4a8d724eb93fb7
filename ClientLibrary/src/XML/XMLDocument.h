#pragma once

#include "XMLElement.h"
#include "XMLEncoder.h"
#include "XMLHeader.h"

// An XML document: an optional declaration and one root element, both owned. The tree of a parsed
// or copied document lives in an arena of its own (see XMLElement), freed with the last of its
// elements.
class XMLDocument : public XMLEncoder
{
public:
    XMLDocument() = default;
    // Deep copies of the other's header and root.
    XMLDocument(const XMLDocument& other);
    XMLDocument& operator=(const XMLDocument& other);
    ~XMLDocument() override;

    XMLHeader* GetHeader() const { return m_header; }
    // Deletes the current header and takes ownership of the given one (null allowed).
    void SetHeader(XMLHeader* header);
    XMLElement* GetRootElement() const { return m_root; }
    // Deletes the current root and takes ownership of the given one (null allowed).
    void SetRootElement(XMLElement* root);

    // The declaration, when there is one, then the root element, when there is one.
    void Encode(CLStringBuilder& builder, bool pretty) const override;

private:
    void CopyFrom(const XMLDocument& other);

    XMLHeader* m_header = nullptr;
    XMLElement* m_root = nullptr;
};
