#include "XMLDocumentParser.h"

#include "CLStringBuilder.h"

XMLDocumentParser::XMLDocumentParser(XMLDocument& document)
    : m_document(document), m_first(new Link), m_last(m_first)
{
}

XMLDocumentParser::~XMLDocumentParser()
{
    Link* link = m_first;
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
    if (m_last->text == nullptr)
        m_last->text = new CLStringBuilder();
    m_last->text->Append(new CLString(text, static_cast<unsigned long>(length)));
}

void XMLDocumentParser::OnEndElement(const CLFixedString)
{
    Link* closed = m_last;
    closed->closed = true;
    XMLElement* element = closed->element;
    if (element != nullptr && closed->text != nullptr && element->GetChildren().IsEmpty())
    {
        const CLString* joined = closed->text->AsString();
        if (joined != nullptr)
            element->SetText(CLString(*joined));
    }

    Link* parent = closed->previous;
    if (parent == nullptr)
        return;
    closed->element = nullptr;
    parent->element->AddChild(element);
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
