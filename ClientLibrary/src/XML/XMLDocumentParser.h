#pragma once

#include "XMLDocument.h"
#include "XMLParser.h"

#include <vector>

// Fills an XMLDocument from parsed text. Element text is kept only for elements without child
// elements, whitespace unchanged; text between children is dropped. The document gets its root
// when the root element has been closed; a failed parse leaves the root as it was. Each document
// started with Create is built in an arena of its own, which its elements share.
class XMLDocumentParser : public XMLParser
{
public:
    explicit XMLDocumentParser(XMLDocument& document);
    ~XMLDocumentParser() override;

    // Starts a new document: whatever an earlier parse left open is deleted first.
    bool Create() override;

    // Parses the whole buffer into the document; false when it is empty or not well-formed.
    static bool Decode(const CLBuffer& buffer, XMLDocument& document);

protected:
    void OnXMLDeclaration(const CLFixedString version, const CLFixedString encoding) override;
    void OnStartElement(const CLFixedString name, const CLHashMap<CLFixedString>& attributes) override;
    void OnEndElement(const CLFixedString name) override;
    void OnCharacterData(const wchar_t* text, int length) override;
    void OnEndDocument() override;

private:
    // One open element of the chain from the root down to the innermost open element. The links
    // after the innermost one are kept for the next elements at those depths, so that neither a
    // link nor its text buffer is allocated again for each element.
    struct Link
    {
        // The open element at this depth: a child of the element one link up, or the root, which
        // the first link owns until the document takes it.
        XMLElement* element = nullptr;
        Link* next = nullptr;
        Link* previous = nullptr;
        // The units of the element's text so far, in one buffer whatever the number of pieces;
        // `hasText` once a piece came, even an empty one.
        std::vector<wchar_t> text;
        bool hasText = false;
        bool closed = false;
    };

    // Deletes the open elements and every link of the chain.
    static void DeleteChain(Link* first);
    // Makes the link hold no element and no text, for reuse.
    static void ResetLink(Link* link);
    // Hands the collected text of the closed link to its element.
    static void TakeText(Link* link);

    XMLDocument& m_document;
    Link* m_first;
    Link* m_last;
    // The arena of the document being built (null before its first element, or when the system had
    // none to give: the elements are then made one by one).
    CLSharedArena* m_arena = nullptr;
};
