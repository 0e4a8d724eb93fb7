/*
 * Builds an element tree from the parser's callbacks, using a chain of links as the stack of open
 * elements. A start tag moves m_last down, character data collects in that link, and an end tag
 * hands the text over and moves m_last back up. The root stays with the first link until
 * OnEndDocument passes it to the document. Create has to run before each new document; Decode does
 * the whole sequence in one call.
 */
#include "XMLDocumentParser.h"

XMLDocumentParser::XMLDocumentParser(XMLDocument& document)
    : m_document(document), m_first(new Link), m_last(m_first)
{
}

XMLDocumentParser::~XMLDocumentParser()
{
    DeleteChain(m_first);
    if (m_arena != nullptr)
        m_arena->Release();
}

bool XMLDocumentParser::Create()
{
    DeleteChain(m_first);
    m_first = new Link;
    m_last = m_first;
    // This drops only the parser's own reference. Elements already handed to a document keep the
    // arena alive through theirs.
    if (m_arena != nullptr)
        m_arena->Release();
    m_arena = nullptr;
    return XMLParser::Create();
}

// The first link's element holds every other open element.
void XMLDocumentParser::DeleteChain(Link* first)
{
    delete first->element;
    for (Link* link = first; link != nullptr;)
    {
        Link* next = link->next;
        delete link;
        link = next;
    }
}

void XMLDocumentParser::ResetLink(Link* link)
{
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
    // The header is replaced at once, so it stays replaced even if the parse fails further on.
    m_document.SetHeader(header);
}

void XMLDocumentParser::OnStartElement(const CLFixedString name, const CLHashMap<CLFixedString>& attributes)
{
    // Null only while the current link is unused, as for the root; the element then goes into that
    // link instead of one further down.
    XMLElement* parent = m_last->element;
    if (parent != nullptr)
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
    if (m_arena == nullptr)
        m_arena = CLSharedArena::Create();
    XMLElement* element =
        m_arena != nullptr ? XMLElement::NewInArena(*m_arena, name) : new XMLElement(CLString(name));
    if (element != nullptr)
    {
        attributes.ForEach([element](const CLString& attribute, const CLFixedString* value)
                           { element->PutAttribute(attribute, *value); });
    }
    // A child joins its parent at once, so that its link in the parent lies beside it.
    if (parent != nullptr && element != nullptr)
        parent->AddChild(element);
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
    // Children are checked again here because text may come before the first child: in an element
    // holding "x" and then a child, "x" was collected while there were no children yet, and is
    // dropped now.
    if (element == nullptr || !element->GetChildren().IsEmpty())
        return;
    if (link->hasText)
        element->SetTextUnits(link->text.data(), static_cast<unsigned long>(link->text.size()));
}

void XMLDocumentParser::OnEndElement(const CLFixedString)
{
    Link* closed = m_last;
    closed->closed = true;
    TakeText(closed);

    Link* parent = closed->previous;
    // The root's link has no previous one. It is neither left nor reset, so OnEndDocument still
    // finds its element and its closed mark.
    if (parent == nullptr)
        return;
    m_last = parent;
    ResetLink(closed);
}

void XMLDocumentParser::OnEndDocument()
{
    // Only a closed root is complete; an open one stays in the chain for the next piece.
    if (!m_first->closed || m_first->element == nullptr)
        return;
    m_document.SetRootElement(m_first->element);
    // The document owns the root now; clearing the pointer keeps DeleteChain from deleting it a
    // second time.
    m_first->element = nullptr;
}
