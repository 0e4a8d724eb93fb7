#pragma once

#include "CLFixedString.h"
#include "CLHashMap.h"
#include "CLString.h"
#include "XMLParserHandler.h"

class CLBuffer;
class XMLParserImplementation;

// An event-driven XML parser over expat. Derive from it, override the handler operations of
// interest (all do nothing here), call Create, then Parse with the document's bytes. The handlers
// run synchronously inside Parse on the calling thread; a parser belongs to one thread. A document
// nesting elements deeper than XMLLimits::kMaxDepth fails at the first element too deep (expat's
// code 35, "aborted", with the depth bound's message); a reader of outside documents checks their
// size against XMLLimits before parsing them.
class XMLParser : private XMLParserHandler
{
public:
    XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;
    virtual ~XMLParser();

    // A new expat parser (any old one freed); false when expat cannot make one. A derived parser
    // that keeps state across pieces of a document starts it afresh here.
    virtual bool Create();
    void Destroy();

    // Parses the NUL-terminated text as one piece of the document.
    bool Parse(const char* text, bool isFinal);
    // Parses the buffer's bytes 0 .. position - 1 as one piece; false at once when it is empty.
    bool Parse(const CLBuffer& buffer, bool isFinal);

    // expat's code for the last failure, 0 for none.
    int GetErrorCode() const;
    // expat's message for the current error code, or the depth bound's; `out` is left as it was
    // when there is none.
    void GetErrorString(CLString& out) const;

protected:
    void OnXMLDeclaration(const CLFixedString version, const CLFixedString encoding) override;
    void OnStartElement(const CLFixedString name, const CLHashMap<CLFixedString>& attributes) override;
    void OnEndElement(const CLFixedString name) override;
    void OnCharacterData(const wchar_t* text, int length) override;
    // Before and after every successful Parse call (the end only when the piece was accepted).
    virtual void OnStartDocument();
    virtual void OnEndDocument();

private:
    friend class XMLParserImplementation;

    bool ParseBytes(const char* bytes, std::size_t length, bool isFinal);

    XMLParserImplementation* m_implementation;
};
