#pragma once

// The parser runs expat with UTF-16 output (the library is linked with the UTF-16 build).
#ifdef XML_MAJOR_VERSION
#error "XMLParserExpat.h must be included before any other inclusion of expat.h"
#endif
#define XML_UNICODE
#include <expat.h>

#include "CLArena.h"
#include "CLCore.h"
#include "CLString.h"
#include "XMLLimits.h"

#include <cassert>
#include <cstddef>

class XMLParser;

// UTF-16 units widened to NUL-terminated wchar_t units one by one, on the stack when they are
// few; `data` is null when the heap had no room for them.
struct WideUnits
{
    WideUnits(const XML_Char* units, std::size_t unitCount) : count(static_cast<unsigned long>(unitCount))
    {
        local[0] = 0;
        if (unitCount >= sizeof(local) / sizeof(local[0]))
            data = static_cast<wchar_t*>(CLCore::Allocate((unitCount + 1) * sizeof(wchar_t)));
        if (data == nullptr)
            return;
        for (std::size_t i = 0; i < unitCount; ++i)
            data[i] = static_cast<wchar_t>(units[i]);
        data[unitCount] = 0;
    }
    WideUnits(const WideUnits&) = delete;
    WideUnits& operator=(const WideUnits&) = delete;
    ~WideUnits()
    {
        if (data != local)
            CLCore::Free(data);
    }

    // A view of the units (empty when they could not be held).
    CLFixedString View() const { return CLFixedString(data); }

    wchar_t local[256];
    wchar_t* data = local;
    unsigned long count;
};

// An expat parser whose callbacks reach the member functions of `Derived`, which is the expat
// user data. The expat parser exists between Create and Destroy. A document that nests elements
// deeper than XMLLimits::kMaxDepth is refused at the first element too deep: the parse stops with
// expat's "aborted" error, and nothing after it reaches `Derived`.
template <class Derived> class XMLExpatParser
{
public:
    XMLExpatParser() = default;
    XMLExpatParser(const XMLExpatParser&) = delete;
    XMLExpatParser& operator=(const XMLExpatParser&) = delete;
    virtual ~XMLExpatParser() { Destroy(); }

    // A new expat parser (the old one freed) with the input encoding taken from the document.
    bool Create()
    {
        Destroy();
        m_depth.Reset();
        m_tooDeep = false;
        m_p = XML_ParserCreate(nullptr);
        if (m_p == NULL)
            return false;
        XML_SetUserData(m_p, static_cast<Derived*>(this));
        RegisterHandlers();
        return true;
    }

    void Destroy()
    {
        if (m_p != NULL)
            XML_ParserFree(m_p);
        m_p = NULL;
    }

    // Hands `length` bytes to expat in pieces of at most kMaxPiece bytes (expat copies each piece
    // into a buffer of its own and counts in int); `isFinal` marks the last bytes of the document.
    // False when expat reports an error (or there is no expat parser).
    bool Parse(const char* bytes, std::size_t length, bool isFinal)
    {
        assert(m_p != NULL);
        if (m_p == NULL)
            return false;
        do
        {
            const std::size_t piece = length < kMaxPiece ? length : kMaxPiece;
            length -= piece;
            if (XML_Parse(m_p, bytes, static_cast<int>(piece), isFinal && length == 0) == XML_STATUS_ERROR)
                return false;
            bytes += piece;
        } while (length > 0);
        return true;
    }

    int GetErrorCode() const
    {
        assert(m_p != NULL);
        return m_p != NULL ? static_cast<int>(XML_GetErrorCode(m_p)) : 0;
    }

    // expat's message for the current error code (the depth bound's own for a document refused
    // as too deep), or null when it has none.
    const XML_LChar* GetErrorString() const
    {
        assert(m_p != NULL);
        if (m_tooDeep)
            return XMLLimits::kTooDeep;
        return m_p != NULL ? XML_ErrorString(XML_GetErrorCode(m_p)) : nullptr;
    }

    // The units of a NUL-terminated UTF-16 text before the terminator; 0 for null.
    static std::size_t Length(const XML_Char* units)
    {
        std::size_t count = 0;
        while (units != nullptr && units[count] != 0)
            ++count;
        return count;
    }

protected:
    virtual void RegisterHandlers()
    {
        XML_SetElementHandler(m_p, &StartElementHandler, &EndElementHandler);
        XML_SetCharacterDataHandler(m_p, &CharacterDataHandler);
        XML_SetXmlDeclHandler(m_p, &XmlDeclarationHandler);
    }
    virtual void ForwardXMLDeclaration(const XML_Char* version, const XML_Char* encoding) = 0;
    virtual void ForwardStartElement(const XML_Char* name, const XML_Char** attributes) = 0;
    virtual void ForwardEndElement(const XML_Char* name) = 0;
    virtual void ForwardCharacterData(const XML_Char* text, int length) = 0;

    XML_Parser m_p = NULL;

private:
    static constexpr std::size_t kMaxPiece = 64 * 1024;

    // expat may still deliver a few events after the stop (the end of an empty element): none of
    // them is forwarded.
    static void XMLCALL StartElementHandler(void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        Derived* self = static_cast<Derived*>(userData);
        XMLExpatParser& parser = *self;
        if (parser.m_tooDeep)
            return;
        if (!parser.m_depth.Enter())
        {
            parser.m_tooDeep = true;
            XML_StopParser(parser.m_p, XML_FALSE);
            return;
        }
        self->ForwardStartElement(name, attributes);
    }
    static void XMLCALL EndElementHandler(void* userData, const XML_Char* name)
    {
        Derived* self = static_cast<Derived*>(userData);
        XMLExpatParser& parser = *self;
        if (parser.m_tooDeep)
            return;
        parser.m_depth.Leave();
        self->ForwardEndElement(name);
    }
    static void XMLCALL CharacterDataHandler(void* userData, const XML_Char* text, int length)
    {
        Derived* self = static_cast<Derived*>(userData);
        if (!static_cast<XMLExpatParser&>(*self).m_tooDeep)
            self->ForwardCharacterData(text, length);
    }
    static void XMLCALL XmlDeclarationHandler(void* userData, const XML_Char* version,
                                              const XML_Char* encoding, int /*standalone*/)
    {
        static_cast<Derived*>(userData)->ForwardXMLDeclaration(version, encoding);
    }

    XMLLimits::DepthGuard m_depth;
    bool m_tooDeep = false;
};

// The parser implementation of an XMLParser: forwards every expat event to it.
class XMLParserImplementation : public XMLExpatParser<XMLParserImplementation>
{
public:
    explicit XMLParserImplementation(XMLParser* owner) : m_owner(owner) {}

protected:
    void ForwardXMLDeclaration(const XML_Char* version, const XML_Char* encoding) override;
    void ForwardStartElement(const XML_Char* name, const XML_Char** attributes) override;
    void ForwardEndElement(const XML_Char* name) override;
    void ForwardCharacterData(const XML_Char* text, int length) override;

private:
    friend class XMLExpatParser<XMLParserImplementation>;

    XMLParser* m_owner;
    // The attribute maps handed to the owner, one element at a time.
    CLArena m_attributeArena;
};
