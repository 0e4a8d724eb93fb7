#pragma once

#include "CLHashMap.h"
#include "CLList.h"
#include "CLString.h"
#include "XMLEncoder.h"

#include <vector>

// Turns `name` in place into a usable element name: drops blanks and the characters < > & ' and
// double quote, then leading ".", "!", "?", digits and "XML" prefixes (any case); a name that
// cleans down to nothing becomes "undefined".
void XMLElement_CheckElementName(CLString& name);

// One element of the XML model: a name, text attributes, optional text (none differs from empty)
// and child elements in document order. Owns its text, its attribute names and values and its
// children. An element with text writes only the text, never its children.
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
    // Deletes the current text and stores a copy of the given one.
    void SetText(const CLString& text);

    // Stores a copy of the value under the name, replacing a value stored there before.
    void SetAttribute(const CLString& name, const CLString& value);
    // The value stored under exactly `name`; with `ignorePrefix` also the value of the first
    // attribute (in map order) named prefix:name, so asking for "id" finds "ns:id" but neither
    // "userid" nor "idref". Null when there is none.
    CLString* GetAttribute(const CLString& name, bool ignorePrefix) const;
    bool HasAttribute(const CLString& name) const;
    const CLHashMap<CLString>& GetAttributes() const { return m_attributes; }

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

private:
    void CopyFrom(const XMLElement& other);
    // Text, name and attributes of the other element; no children.
    void CopyOwnFields(const XMLElement& other);
    // Moves the children, in order, to the end of `into`; the element keeps none.
    void TakeChildren(std::vector<XMLElement*>& into);
    // Writes the start tag, and for an element without children all of it; true when children
    // follow, before EncodeEnd.
    bool EncodeStart(CLStringBuilder& builder, bool pretty) const;
    void EncodeEnd(CLStringBuilder& builder, bool pretty) const;

    CLString* m_text = nullptr;
    CLString m_name;
    CLHashMap<CLString> m_attributes{16, 0.75f};
    CLList<XMLElement> m_children;
};
