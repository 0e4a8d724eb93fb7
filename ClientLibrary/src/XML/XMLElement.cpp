#include "XMLElement.h"

#include "CLStringBuilder.h"

#include <utility>
#include <vector>

namespace
{
bool IsDroppedFromName(wchar_t unit)
{
    return unit == L' ' || unit == L'<' || unit == L'>' || unit == L'&' || unit == L'\'' || unit == L'"';
}

bool IsBadFirstUnit(wchar_t unit)
{
    return unit == L'.' || unit == L'!' || unit == L'?' || (unit >= L'0' && unit <= L'9');
}

// The text with the five markup characters written as entities; null when out of memory.
CLString* NewEscaped(const CLFixedString& text)
{
    auto* escaped = new CLString();
    if (escaped == nullptr)
        return nullptr;
    escaped->EnsureCapacity(text.Length() * 21 / 20);
    const wchar_t* units = text.ToUnicode();
    const unsigned long length = text.Length();
    unsigned long plainStart = 0;
    for (unsigned long i = 0; i < length; ++i)
    {
        const wchar_t* entity = nullptr;
        switch (units[i])
        {
        case L'"':
            entity = L"&quot;";
            break;
        case L'&':
            entity = L"&amp;";
            break;
        case L'\'':
            entity = L"&apos;";
            break;
        case L'<':
            entity = L"&lt;";
            break;
        case L'>':
            entity = L"&gt;";
            break;
        default:
            continue;
        }
        escaped->Append(units + plainStart, static_cast<long>(i - plainStart));
        escaped->Append(entity);
        plainStart = i + 1;
    }
    escaped->Append(units + plainStart, static_cast<long>(length - plainStart));
    return escaped;
}

void AppendPiece(CLStringBuilder& builder, const wchar_t* text)
{
    builder.Append(CLFixedString(text));
}

void AppendLineBreak(CLStringBuilder& builder, bool pretty)
{
    if (pretty)
        AppendPiece(builder, L"\r\n");
}
} // namespace

void XMLElement_CheckElementName(CLString& name)
{
    // Most names are usable as they are: leave them untouched.
    bool dropped = false;
    for (unsigned long i = 0; i < name.Length() && !dropped; ++i)
        dropped = IsDroppedFromName(name[i]);
    if (!dropped && !name.IsEmpty() && !IsBadFirstUnit(name[0]) && !name.StartsWith(L"XML", true))
        return;

    CLString cleaned;
    cleaned.EnsureCapacity(name.Length());
    for (unsigned long i = 0; i < name.Length(); ++i)
    {
        if (!IsDroppedFromName(name[i]))
            cleaned.Append(name[i]);
    }

    unsigned long start = 0;
    while (start < cleaned.Length())
    {
        const CLFixedString rest(cleaned.ToUnicode() + start);
        const bool xmlPrefix = rest.StartsWith(L"XML", true);
        if (!xmlPrefix && !IsBadFirstUnit(rest[0]))
            break;
        start += xmlPrefix ? 3 : 1;
    }
    cleaned.SubString(start, cleaned.Length() - start);

    if (cleaned.IsEmpty())
        name = L"undefined";
    else
        name = cleaned;
}

XMLElement::XMLElement(const CLString& name) : m_name(name)
{
    XMLElement_CheckElementName(m_name);
}

XMLElement::XMLElement(const CLString& name, CLString* text) : m_text(text), m_name(name)
{
    XMLElement_CheckElementName(m_name);
}

XMLElement::XMLElement(const XMLElement& other) : XMLEncoder()
{
    CopyFrom(other);
}

XMLElement& XMLElement::operator=(const XMLElement& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

// The tree below is taken apart one element at a time, so that a tree of any depth is freed
// without recursion: each element is deleted only once its children have been moved out.
XMLElement::~XMLElement()
{
    std::vector<XMLElement*> pending;
    TakeChildren(pending);
    while (!pending.empty())
    {
        XMLElement* element = pending.back();
        pending.pop_back();
        element->TakeChildren(pending);
        delete element;
    }
    delete m_text;
}

void XMLElement::TakeChildren(std::vector<XMLElement*>& into)
{
    for (XMLElement* child : m_children)
        into.push_back(child);
    m_children.RemoveAll();
}

void XMLElement::CopyOwnFields(const XMLElement& other)
{
    delete m_text;
    m_text = other.m_text != nullptr ? new CLString(*other.m_text) : nullptr;
    m_name = other.m_name;

    m_attributes.Clear();
    for (CLString* name : other.m_attributes.GetKeys())
        m_attributes.Put(*name, new CLString(*other.m_attributes.Get(*name)));
    m_children.Clear();
}

// Level by level as well: each copied element is queued with its original until its children
// have been copied.
void XMLElement::CopyFrom(const XMLElement& other)
{
    CopyOwnFields(other);
    std::vector<std::pair<const XMLElement*, XMLElement*>> pending{{&other, this}};
    while (!pending.empty())
    {
        const auto [original, copy] = pending.back();
        pending.pop_back();
        for (const XMLElement* child : original->m_children)
        {
            auto* childCopy = new XMLElement(CLString());
            childCopy->CopyOwnFields(*child);
            if (!copy->m_children.Add(childCopy))
            {
                delete childCopy;
                continue;
            }
            pending.emplace_back(child, childCopy);
        }
    }
}

void XMLElement::SetText(CLString* text)
{
    if (text == m_text)
        return;
    delete m_text;
    m_text = text;
}

void XMLElement::SetText(const CLString& text)
{
    delete m_text;
    m_text = new CLString(text);
}

void XMLElement::SetAttribute(const CLString& name, const CLString& value)
{
    m_attributes.Put(name, new CLString(value));
}

CLString* XMLElement::GetAttribute(const CLString& name, bool ignorePrefix) const
{
    if (!ignorePrefix)
        return m_attributes.Get(name);
    if (name.IsEmpty())
        return nullptr;
    for (CLString* candidate : m_attributes.GetKeys())
    {
        if (*candidate == name)
            return m_attributes.Get(*candidate);
        // A prefixed name: the whole local part after the last ":" must be the asked name.
        const unsigned long length = candidate->Length();
        if (length > name.Length() && candidate->EndsWith(name) &&
            (*candidate)[length - name.Length() - 1] == L':')
            return m_attributes.Get(*candidate);
    }
    return nullptr;
}

bool XMLElement::HasAttribute(const CLString& name) const
{
    return m_attributes.Get(name) != nullptr;
}

void XMLElement::AddChild(XMLElement* child)
{
    if (!m_children.Add(child))
        delete child;
}

void XMLElement::InsertChild(CLListIterator<XMLElement>& position, XMLElement* child)
{
    if (!m_children.Insert(position, child))
        delete child;
}

XMLElement* XMLElement::RemoveChild(CLListIterator<XMLElement>& position)
{
    return m_children.Remove(position);
}

void XMLElement::DeleteChild(CLListIterator<XMLElement>& position)
{
    m_children.Delete(position);
}

void XMLElement::DeleteChildren()
{
    m_children.Clear();
}

bool XMLElement::EncodeStart(CLStringBuilder& builder, bool pretty) const
{
    AppendPiece(builder, L"<");
    builder.Append(m_name);
    for (CLString* name : m_attributes.GetKeys())
    {
        AppendPiece(builder, L" ");
        builder.Append(*name);
        AppendPiece(builder, L"=\"");
        builder.Append(NewEscaped(*m_attributes.Get(*name)));
        AppendPiece(builder, L"\"");
    }

    if (m_text != nullptr)
    {
        AppendPiece(builder, L">");
        builder.Append(NewEscaped(*m_text));
        EncodeEnd(builder, pretty);
        return false;
    }
    if (!m_children.IsEmpty())
    {
        AppendPiece(builder, L">");
        AppendLineBreak(builder, pretty);
        return true;
    }
    AppendPiece(builder, L"/>");
    AppendLineBreak(builder, pretty);
    return false;
}

void XMLElement::EncodeEnd(CLStringBuilder& builder, bool pretty) const
{
    AppendPiece(builder, L"</");
    builder.Append(m_name);
    AppendPiece(builder, L">");
    AppendLineBreak(builder, pretty);
}

// Without recursion: the open elements wait on a list of their own with the child to write next.
void XMLElement::Encode(CLStringBuilder& builder, bool pretty) const
{
    struct Open
    {
        const XMLElement* element;
        CLList<XMLElement>::ConstIterator next;
    };
    std::vector<Open> open;
    if (EncodeStart(builder, pretty))
        open.push_back({this, m_children.begin()});
    while (!open.empty())
    {
        Open& innermost = open.back();
        if (!(innermost.next != innermost.element->m_children.end()))
        {
            innermost.element->EncodeEnd(builder, pretty);
            open.pop_back();
            continue;
        }
        const XMLElement* child = *innermost.next;
        ++innermost.next;
        if (child->EncodeStart(builder, pretty))
            open.push_back({child, child->m_children.begin()});
    }
}
