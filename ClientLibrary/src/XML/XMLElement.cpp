/*
 * Holds, copies, frees and writes XML elements that live either in heap blocks of their own or in
 * a shared arena. A small header in front of each element made with new records which, so one
 * operator delete serves both kinds. After construction m_arena decides where copied text,
 * attributes and new siblings are allocated. Copying, destruction and encoding walk the tree with
 * explicit stacks, so deep nesting uses heap memory instead of call stack.
 */
#include "XMLElement.h"

#include "CLCore.h"
#include "CLStringBuilder.h"

#include <new>
#include <utility>
#include <vector>

namespace
{
// Put before every element allocated with new: the arena the element was cut out of, or null for
// a block of its own.
struct alignas(std::max_align_t) BlockHeader
{
    CLSharedArena* arena;
};

// The inverse of AfterHeader; valid only for memory that came from one of the two operator new
// forms, since an element made as a plain object has no header.
BlockHeader* HeaderOf(void* element)
{
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(element) - sizeof(BlockHeader));
}

void* AfterHeader(void* block, CLSharedArena* arena)
{
    new (block) BlockHeader{arena};
    return static_cast<char*>(block) + sizeof(BlockHeader);
}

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
    // Reserves 5 percent extra for entities: 200 units ask for room for 210.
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
        // Copies the plain run since the last entity in one piece. For "a<b" the loop stops at
        // index 1, appends "a" and "&lt;", and sets plainStart to 2; the append after the loop
        // adds "b".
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

// Works in two passes, since removing characters can bring a bad start to the front. For "12
// XML<ab" the first pass leaves "12XMLab"; the second steps over "1", "2" and "XML" and keeps
// "ab".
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
        // One step can expose another bad start, so the test is repeated from the new position
        // until a usable unit or the end is reached.
        start += xmlPrefix ? 3 : 1;
    }
    cleaned.SubString(start, cleaned.Length() - start);

    if (cleaned.IsEmpty())
        name = L"undefined";
    else
        name = cleaned;
}

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor, so callers have to test the pointer.
void* XMLElement::operator new(std::size_t size) noexcept
{
    void* block = CLCore::Allocate(sizeof(BlockHeader) + size);
    return block != nullptr ? AfterHeader(block, nullptr) : nullptr;
}

void* XMLElement::operator new(std::size_t size, CLSharedArena& arena) noexcept
{
    void* block = arena.Allocate(sizeof(BlockHeader) + size);
    if (block == nullptr)
        return nullptr;
    // One reference per element, taken only once the memory is there; operator delete gives it
    // back.
    arena.Retain();
    return AfterHeader(block, &arena);
}

void XMLElement::operator delete(void* element) noexcept
{
    if (element == nullptr)
        return;
    BlockHeader* header = HeaderOf(element);
    // An arena element's memory is not freed singly: the release only lets the arena go once its
    // last holder is gone. The destructor has already run by now, so nothing in the element needs
    // the arena any more.
    if (header->arena != nullptr)
        header->arena->Release();
    else
        CLCore::Free(header);
}

// Called by the language only when a constructor throws after the matching arena form of new; it
// returns the reference taken there.
void XMLElement::operator delete(void* element, CLSharedArena&) noexcept
{
    operator delete(element);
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

XMLElement::XMLElement(CLSharedArena& arena) : m_arena(&arena), m_children(&arena) {}

XMLElement* XMLElement::NewInArena(CLSharedArena& arena, const CLFixedString& name)
{
    auto* element = new (arena) XMLElement(arena);
    if (element == nullptr)
        return nullptr;
    // The constructor leaves the name empty so that its text can be placed in the arena here,
    // before it is cleaned.
    element->m_name.SetText(name, arena);
    XMLElement_CheckElementName(element->m_name);
    return element;
}

XMLElement* XMLElement::NewCopyInArena(CLSharedArena& arena, const XMLElement& other)
{
    auto* copy = new (arena) XMLElement(arena);
    if (copy != nullptr)
        copy->CopyFrom(other);
    return copy;
}

XMLElement* XMLElement::NewEmptySibling() const
{
    if (m_arena != nullptr)
        return new (*m_arena) XMLElement(*m_arena);
    // The empty name is turned into "undefined" by the constructor; CopyOwnFields then overwrites
    // it with the original's name.
    return new XMLElement(CLString());
}

const CLHashMap<CLString>& XMLElement::GetAttributes() const
{
    // Elements without attributes share one empty map that nobody changes.
    static const CLHashMap<CLString> none(16, 0.75f);
    // A caller that keeps the reference to the shared empty map will not see attributes added
    // later, since the first one creates a separate map.
    return m_attributes != nullptr ? *m_attributes : none;
}

XMLElement& XMLElement::operator=(const XMLElement& other)
{
    // Copying onto itself would drop the attributes and children before they could be read.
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
        // The walk waits on memory: the next element is fetched while this one goes.
        if (!pending.empty())
            __builtin_prefetch(pending.back());
        // The element has no children left, so its own destructor finds nothing pending and the
        // nesting stays one call deep.
        delete element;
    }
    DropText();
    DropAttributes();
}

void XMLElement::TakeChildren(std::vector<XMLElement*>& into)
{
    for (XMLElement* child : m_children)
        into.push_back(child);
    // The list must let go of the children without deleting them, as `into` now holds the only
    // pointers to them; Clear is the call used where they are to be deleted.
    m_children.RemoveAll();
}

void XMLElement::CopyOwnFields(const XMLElement& other)
{
    if (other.m_text == nullptr)
        DropText();
    else
        SetTextCopy(*other.m_text);
    if (m_arena != nullptr)
        m_name.SetText(other.m_name, *m_arena);
    else
        m_name = other.m_name;

    // Old attributes go first, since PutAttribute only adds or replaces and names missing from the
    // other element would otherwise survive.
    DropAttributes();
    if (other.m_attributes != nullptr)
        other.m_attributes->ForEach([this](const CLString& name, const CLString* value)
                                    { PutAttribute(name, *value); });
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
        // The pair is taken by value because pop_back destroys the entry it came from.
        const auto [original, copy] = pending.back();
        pending.pop_back();
        for (const XMLElement* child : original->m_children)
        {
            XMLElement* childCopy = copy->NewEmptySibling();
            if (childCopy == nullptr)
                continue;
            childCopy->CopyOwnFields(*child);
            // All children of one parent are added in this loop, so they keep document order
            // although the stack visits the parents last in, first out.
            if (!copy->m_children.Add(childCopy))
            {
                delete childCopy;
                // A child that could not be made or linked is left out with everything below it,
                // and the copy goes on with its siblings.
                continue;
            }
            pending.emplace_back(child, childCopy);
        }
    }
}

void XMLElement::DropText()
{
    // m_ownText is a member and must never be deleted; it keeps its old content, which is not seen
    // while m_text is null.
    if (m_text != &m_ownText)
        delete m_text;
    m_text = nullptr;
}

void XMLElement::SetText(CLString* text)
{
    if (text == m_text)
        return;
    DropText();
    m_text = text;
}

void XMLElement::SetText(const CLString& text)
{
    // If the element's current heap text were passed in, UseOwnText would delete it before it was
    // copied.
    if (&text != m_text)
        SetTextCopy(text);
}

// Callers overwrite the returned text at once, because it may still hold what an earlier use left
// there.
CLString& XMLElement::UseOwnText()
{
    if (m_text != &m_ownText)
    {
        DropText();
        m_text = &m_ownText;
    }
    return m_ownText;
}

void XMLElement::SetTextCopy(const CLFixedString& text)
{
    if (m_arena != nullptr)
        UseOwnText().SetText(text, *m_arena);
    else
        UseOwnText().SetText(text);
}

void XMLElement::SetTextUnits(const wchar_t* units, unsigned long count)
{
    if (m_arena != nullptr)
        UseOwnText().SetText(units, count, *m_arena);
    else
        UseOwnText() = CLString(units, count);
}

void XMLElement::DropAttributes()
{
    if (m_attributes == nullptr)
        return;
    // The map's memory belongs to the arena, so only its destructor is run; deleting it would hand
    // arena memory to the heap.
    if (m_arena != nullptr)
        m_attributes->~CLGenericHashMap();
    else
        delete m_attributes;
    m_attributes = nullptr;
}

void XMLElement::SetAttribute(const CLString& name, const CLString& value)
{
    PutAttribute(name, value);
}

// In an arena the map, its entries and the values all come from it.
void XMLElement::PutAttribute(const CLString& name, const CLFixedString& value)
{
    if (m_attributes == nullptr)
    {
        if (m_arena != nullptr)
        {
            void* block = m_arena->Allocate(sizeof(CLHashMap<CLString>));
            if (block != nullptr)
                m_attributes = new (block) CLHashMap<CLString>(m_arena, 16, 0.75f);
        }
        else
        {
            m_attributes = new (std::nothrow) CLHashMap<CLString>(16, 0.75f);
        }
        // When memory for the map or, in an arena, for the value runs out, the attribute is left
        // out and the caller is not told.
        if (m_attributes == nullptr)
            return;
    }
    if (m_arena == nullptr)
    {
        m_attributes->Put(name, new CLString(value));
        return;
    }
    void* block = m_arena->Allocate(sizeof(CLString));
    if (block != nullptr)
        m_attributes->Put(name, ::new (block) CLString(value, *m_arena));
}

CLString* XMLElement::GetAttribute(const CLString& name, bool ignorePrefix) const
{
    if (m_attributes == nullptr)
        return nullptr;
    if (!ignorePrefix)
        return m_attributes->Get(name);
    if (name.IsEmpty())
        return nullptr;
    for (CLString* candidate : m_attributes->GetKeys())
    {
        if (*candidate == name)
            return m_attributes->Get(*candidate);
        // A prefixed name: the whole local part after the last ":" must be the asked name.
        const unsigned long length = candidate->Length();
        // The length test comes first, as it keeps the unsigned subtraction from wrapping. For
        // "ns:id" and "id" the index is 5 - 2 - 1 = 2, the colon; for "userid" it is 3, an "r", so
        // there is no match.
        if (length > name.Length() && candidate->EndsWith(name) &&
            (*candidate)[length - name.Length() - 1] == L':')
            return m_attributes->Get(*candidate);
    }
    return nullptr;
}

bool XMLElement::HasAttribute(const CLString& name) const
{
    return m_attributes != nullptr && m_attributes->Get(name) != nullptr;
}

// The child is given up even on failure: if the list cannot take it, it is deleted here and the
// caller's pointer is dead.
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
    if (m_attributes != nullptr)
    {
        m_attributes->ForEach(
            [&builder](const CLString& name, const CLString* value)
            {
                AppendPiece(builder, L" ");
                builder.Append(name);
                AppendPiece(builder, L"=\"");
                builder.Append(NewEscaped(*value));
                AppendPiece(builder, L"\"");
            });
    }

    // Text is tested before children, so an element with both writes only its text. An empty text
    // still gives a start and an end tag; the short form needs both text and children to be
    // missing.
    if (m_text != nullptr)
    {
        // No line break here even when pretty, as it would become part of the element's text.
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

// Also called by EncodeStart for elements with text; Encode calls it only for those where
// EncodeStart returned true.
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
    // A false result means the element is already written in full, so it is not put on the list
    // and needs no end tag.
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
        // Has to advance before the push below, which may move the vector's entries and leave
        // `innermost` dangling.
        ++innermost.next;
        if (child->EncodeStart(builder, pretty))
            open.push_back({child, child->m_children.begin()});
    }
}
