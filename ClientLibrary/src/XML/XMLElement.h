#pragma once

#include "CLArena.h"
#include "CLHashMap.h"
#include "CLList.h"
#include "CLString.h"
#include "XMLEncoder.h"

#include <cstddef>
#include <vector>

// Turns `name` in place into a usable element name: drops blanks and the characters < > & ' and
// double quote, then leading ".", "!", "?", digits and "XML" prefixes (any case); a name that
// cleans down to nothing becomes "undefined".
void XMLElement_CheckElementName(CLString& name);

// One element of the XML model: a name, text attributes, optional text (none differs from empty)
// and child elements in document order. Owns its text, its attribute names and values and its
// children. An element with text writes only the text, never its children.
//
// The elements of a parsed or copied document, with their texts, attributes and child links, are
// cut out of one arena that the document's elements share. Each of them holds the arena until it
// is deleted, so an element taken out of such a document may outlive it; what it owns is freed
// with the arena. Change the elements of one document from one thread at a time. Elements made
// with new or as objects are ordinary heap objects, and any element may own any other.
class XMLElement : public XMLEncoder
{
public:
    // The name is cleaned with XMLElement_CheckElementName.
    explicit XMLElement(const CLString& name);
    // As above; takes ownership of the text (null for none).
    XMLElement(const CLString& name, CLString* text);
    // Deep copies: text, name (unchecked), attributes and every child.
    XMLElement(const XMLElement& other);
    XMLElement& operator=(const XMLElement& other);
    ~XMLElement() override;

    const CLString& GetName() const { return m_name; }
    // Replaces the name as given, without cleaning it.
    void SetName(const CLString& name) { m_name = name; }

    CLString* GetText() const { return m_text; }
    // Deletes the current text and takes ownership of the given one (null for none).
    void SetText(CLString* text);
    // Deletes the current text and stores a copy of the given one (the element's own text given
    // back stays as it is).
    void SetText(const CLString& text);

    // Stores a copy of the value under the name, replacing a value stored there before.
    void SetAttribute(const CLString& name, const CLString& value);
    // The value stored under exactly `name`; with `ignorePrefix` also the value of the first
    // attribute (in map order) named prefix:name, so asking for "id" finds "ns:id" but neither
    // "userid" nor "idref". Null when there is none.
    CLString* GetAttribute(const CLString& name, bool ignorePrefix) const;
    bool HasAttribute(const CLString& name) const;
    const CLHashMap<CLString>& GetAttributes() const;

    // The element takes ownership of the child in each of these.
    void AddChild(XMLElement* child);
    // Inserts after the iterator's current child (first when it has none).
    void InsertChild(CLListIterator<XMLElement>& position, XMLElement* child);
    // Unlinks the iterator's current child; the caller owns the result.
    XMLElement* RemoveChild(CLListIterator<XMLElement>& position);
    void DeleteChild(CLListIterator<XMLElement>& position);
    void DeleteChildren();
    const CLList<XMLElement>& GetChildren() const { return m_children; }

    void Encode(CLStringBuilder& builder, bool pretty) const override;

    // Every element allocated with new is deleted with delete, wherever it was made.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* element) noexcept;

private:
    friend class XMLDocument;
    friend class XMLDocumentParser;

    // An element of the arena, with the name cleaned as by the public constructors; held by the
    // arena's reference taken with its memory.
    static XMLElement* NewInArena(CLSharedArena& arena, const CLFixedString& name);
    // A deep copy of `other` in the arena.
    static XMLElement* NewCopyInArena(CLSharedArena& arena, const XMLElement& other);
    static void* operator new(std::size_t size, CLSharedArena& arena) noexcept;
    static void operator delete(void* element, CLSharedArena& arena) noexcept;
    explicit XMLElement(CLSharedArena& arena);

    // A new element for a copy, which sets its name; in this element's arena when it has one.
    XMLElement* NewEmptySibling() const;
    // The own text made current (any other deleted).
    CLString& UseOwnText();
    // The text, a copy of the text (its form kept) or of the units, in the arena when the element
    // has one.
    void SetTextCopy(const CLFixedString& text);
    void SetTextUnits(const wchar_t* units, unsigned long count);
    void PutAttribute(const CLString& name, const CLFixedString& value);
    void DropText();
    void DropAttributes();
    void CopyFrom(const XMLElement& other);
    // Text, name and attributes of the other element; no children.
    void CopyOwnFields(const XMLElement& other);
    // Moves the children, in order, to the end of `into`; the element keeps none.
    void TakeChildren(std::vector<XMLElement*>& into);
    // Writes the start tag, and for an element without children all of it; true when children
    // follow, before EncodeEnd.
    bool EncodeStart(CLStringBuilder& builder, bool pretty) const;
    void EncodeEnd(CLStringBuilder& builder, bool pretty) const;

    // The arena the element was made in, for everything it makes later; null for a heap element.
    CLSharedArena* m_arena = nullptr;
    // Null, the element's own text (m_ownText) or a heap text handed to SetText.
    CLString* m_text = nullptr;
    CLString m_ownText;
    CLString m_name;
    // Made at the first attribute.
    CLHashMap<CLString>* m_attributes = nullptr;
    CLList<XMLElement> m_children;
};
