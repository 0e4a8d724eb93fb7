#include "XMLDocumentParser.h"

XMLDocumentParser::XMLDocumentParser(XMLDocument& document)
    : m_document(document), m_first(new Link), m_last(m_first)
{
}

XMLDocumentParser::~XMLDocumentParser()
{
    DeleteChain(m_first);
}

bool XMLDocumentParser::Create()
{
    DeleteChain(m_first);
    m_first = new Link;
    m_last = m_first;
    return XMLParser::Create();
}

void XMLDocumentParser::DeleteChain(Link* link)
{
    while (link != nullptr)
    {
        Link* next = link->next;
        DeleteLink(link);
        link = next;
    }
}

void XMLDocumentParser::DeleteLink(Link* link)
{
    delete link->element;
    delete link;
}

void XMLDocumentParser::ResetLink(Link* link)
{
    delete link->element;
    link->element = nullptr;
    link->text.clear();
    link->hasText = false;
    link->closed = false;
}

bool XMLDocumentParser::Decode(const CLBuffer& buffer, XMLDocument& document)
{
    XMLDocumentParser parser(document);
    if (!parser.Create())
        return false;
    return parser.Parse(buffer, true);
}

void XMLDocumentParser::OnXMLDeclaration(const CLFixedString, const CLFixedString encoding)
{
    auto* header = new XMLHeader();
    header->SetEncoding(CLString(encoding));
    m_document.SetHeader(header);
}

void XMLDocumentParser::OnStartElement(const CLFixedString name, const CLHashMap<CLFixedString>& attributes)
{
    if (m_last->element != nullptr)
    {
        Link* link = m_last->next;
        if (link == nullptr)
        {
            link = new Link;
            link->previous = m_last;
            m_last->next = link;
        }
        m_last = link;
    }
    auto* element = new XMLElement(CLString(name));
    for (CLString* attribute : attributes.GetKeys())
    {
        // The parser's values are texts of their own; anything else is copied into one.
        const CLFixedString* value = attributes.Get(*attribute);
        if (const auto* text = dynamic_cast<const CLString*>(value))
            element->SetAttribute(*attribute, *text);
        else
            element->SetAttribute(*attribute, CLString(*value));
    }
    m_last->element = element;
}

void XMLDocumentParser::OnCharacterData(const wchar_t* text, int length)
{
    // Text of an element that has children is never kept.
    if (m_last->element != nullptr && !m_last->element->GetChildren().IsEmpty())
        return;
    m_last->hasText = true;
    if (length > 0)
        m_last->text.insert(m_last->text.end(), text, text + length);
}

void XMLDocumentParser::TakeText(Link* link)
{
    XMLElement* element = link->element;
    if (element == nullptr || !element->GetChildren().IsEmpty())
        return;
    if (link->hasText)
        element->SetText(new CLString(link->text.data(), static_cast<unsigned long>(link->text.size())));
}

void XMLDocumentParser::OnEndElement(const CLFixedString)
{
    Link* closed = m_last;
    closed->closed = true;
    TakeText(closed);

    Link* parent = closed->previous;
    if (parent == nullptr)
        return;
    parent->element->AddChild(closed->element);
    closed->element = nullptr;
    m_last = parent;
    ResetLink(closed);
}

void XMLDocumentParser::OnEndDocument()
{
    // Only a closed root is complete; an open one stays in the chain for the next piece.
    if (!m_first->closed || m_first->element == nullptr)
        return;
    m_document.SetRootElement(m_first->element);
    m_first->element = nullptr;
}
