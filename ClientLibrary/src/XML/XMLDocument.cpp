/*
 * Owns a document's header and root through two raw pointers, either of which may be null. Copy
 * construction and assignment share CopyFrom, which sets only the parts the source has and so
 * needs both pointers to be null beforehand. Encode fixes the order and leaves the writing to the
 * two parts.
 */
#include "XMLDocument.h"

XMLDocument::XMLDocument(const XMLDocument& other) : XMLEncoder()
{
    CopyFrom(other);
}

XMLDocument& XMLDocument::operator=(const XMLDocument& other)
{
    // Without this test, self-assignment would delete the tree before copying it.
    if (this != &other)
    {
        delete m_header;
        m_header = nullptr;
        delete m_root;
        m_root = nullptr;
        CopyFrom(other);
    }
    return *this;
}

XMLDocument::~XMLDocument()
{
    delete m_header;
    delete m_root;
}

void XMLDocument::CopyFrom(const XMLDocument& other)
{
    if (other.m_header != nullptr)
        m_header = new XMLHeader(*other.m_header);
    if (other.m_root == nullptr)
        return;
    // The copied tree gets an arena of its own, held by its elements.
    CLSharedArena* arena = CLSharedArena::Create();
    if (arena == nullptr)
    {
        m_root = new XMLElement(*other.m_root);
        return;
    }
    m_root = XMLElement::NewCopyInArena(*arena, *other.m_root);
    // Gives up the reference from Create; the copied elements hold their own.
    arena->Release();
}

void XMLDocument::SetHeader(XMLHeader* header)
{
    if (header == m_header)
        return;
    delete m_header;
    m_header = header;
}

void XMLDocument::SetRootElement(XMLElement* root)
{
    if (root == m_root)
        return;
    delete m_root;
    m_root = root;
}

void XMLDocument::Encode(CLStringBuilder& builder, bool pretty) const
{
    if (m_header != nullptr)
        m_header->Encode(builder, pretty);
    if (m_root != nullptr)
        m_root->Encode(builder, pretty);
}
