#include "XMLDocumentParser.h"

#include "CLStringBuilder.h"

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
    delete link->firstText;
    delete link->text;
    delete link;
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
        Link* link = new Link;
        link->previous = m_last;
        m_last->next = link;
        m_last = link;
    }
    auto* element = new XMLElement(CLString(name));
    for (CLString* attribute : attributes.GetKeys())
        element->SetAttribute(*attribute, CLString(*attributes.Get(*attribute)));
    m_last->element = element;
}

void XMLDocumentParser::OnCharacterData(const wchar_t* text, int length)
{
    // Text of an element that has children is never kept.
    if (m_last->element != nullptr && !m_last->element->GetChildren().IsEmpty())
        return;
    auto* piece = new CLString(text, static_cast<unsigned long>(length));
    if (m_last->firstText == nullptr && m_last->text == nullptr)
    {
        m_last->firstText = piece;
        return;
    }
    if (m_last->text == nullptr)
    {
        m_last->text = new CLStringBuilder();
        m_last->text->Append(m_last->firstText);
        m_last->firstText = nullptr;
    }
    m_last->text->Append(piece);
}

void XMLDocumentParser::TakeText(Link* link)
{
    XMLElement* element = link->element;
    if (element == nullptr || !element->GetChildren().IsEmpty())
        return;
    if (link->firstText != nullptr)
    {
        element->SetText(link->firstText);
        link->firstText = nullptr;
    }
    else if (link->text != nullptr)
    {
        const CLString* joined = link->text->AsString();
        if (joined != nullptr)
            element->SetText(CLString(*joined));
    }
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
    parent->next = nullptr;
    m_last = parent;
    DeleteLink(closed);
}

void XMLDocumentParser::OnEndDocument()
{
    // Only a closed root is complete; an open one stays in the chain for the next piece.
    if (!m_first->closed || m_first->element == nullptr)
        return;
    m_document.SetRootElement(m_first->element);
    m_first->element = nullptr;
}
