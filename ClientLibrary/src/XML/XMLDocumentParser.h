#pragma once

#include "XMLDocument.h"
#include "XMLParser.h"

class CLStringBuilder;

// Fills an XMLDocument from parsed text. Element text is kept only for elements without child
// elements, whitespace unchanged; text between children is dropped. The document gets its root
// when the root element has been closed; a failed parse leaves the root as it was.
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
    // One open element of the chain from the root down to the innermost open element.
    struct Link
    {
        XMLElement* element = nullptr;
        Link* next = nullptr;
        Link* previous = nullptr;
        // The element's text so far: its first piece alone, the builder once more pieces came.
        CLString* firstText = nullptr;
        CLStringBuilder* text = nullptr;
        bool closed = false;
    };

    static void DeleteLink(Link* link);
    // Deletes the links from `link` on down the chain.
    static void DeleteChain(Link* link);
    // Hands the collected text of the closed link to its element.
    static void TakeText(Link* link);

    XMLDocument& m_document;
    Link* m_first;
    Link* m_last;
};
