// The expat declarations must come first: they are compiled for UTF-16 output.
#include "XMLParserExpat.h"

#include "XMLParser.h"

#include "CLBuffer.h"

#include <cstring>
#include <new>

// Names and text are handed on as views of widened units that live only during the call.

void XMLParserImplementation::ForwardXMLDeclaration(const XML_Char* version, const XML_Char* encoding)
{
    // These locals own the units behind the views, so they must stay in scope until the callback
    // returns.
    const WideUnits wideVersion(version, Length(version));
    const WideUnits wideEncoding(encoding, Length(encoding));
    m_owner->OnXMLDeclaration(wideVersion.View(), wideEncoding.View());
}

void XMLParserImplementation::ForwardStartElement(const XML_Char* name, const XML_Char** attributes)
{
    const WideUnits wideName(name, Length(name));
    // Elements without attributes share one empty map that nobody changes (so any thread may read
    // it), instead of a table allocated and freed for each of them.
    if (attributes == nullptr || attributes[0] == nullptr)
    {
        static const CLHashMap<CLFixedString> noAttributes(16, 0.75f);
        m_owner->OnStartElement(wideName.View(), noAttributes);
        return;
    }
    // The map, its names and its values are cut out of an arena emptied after each element.
    {
        // The inner block ends the map's life before the arena is reset; otherwise its destructor
        // would work on memory already given back.
        CLHashMap<CLFixedString> map(&m_attributeArena, 16, 0.75f);
        // Expat passes names and values alternately with a null at the end: "id", "7", null gives
        // one round with pair[0] "id" and pair[1] "7".
        for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2)
        {
            const WideUnits name(pair[0], Length(pair[0]));
            const WideUnits value(pair[1], Length(pair[1]));
            void* block = m_attributeArena.Allocate(sizeof(CLString));
            // An attribute that cannot be stored for lack of memory is skipped; the element is
            // still reported with the others.
            if (name.data == nullptr || value.data == nullptr || block == nullptr)
                continue;
            map.Put(CLString(name.data, name.count, m_attributeArena),
                    ::new (block) CLString(value.data, value.count, m_attributeArena));
        }
        // The receiver has to copy what it wants to keep, as XMLDocumentParser does through
        // PutAttribute; the reset below reclaims the map's contents.
        m_owner->OnStartElement(wideName.View(), map);
    }
    m_attributeArena.Reset();
}

void XMLParserImplementation::ForwardEndElement(const XML_Char* name)
{
    const WideUnits wideName(name, Length(name));
    m_owner->OnEndElement(wideName.View());
}

void XMLParserImplementation::ForwardCharacterData(const XML_Char* text, int length)
{
    // Expat's character data is not null-terminated, so the length alone marks its end.
    const WideUnits wide(text, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (wide.data != nullptr)
        m_owner->OnCharacterData(wide.data, static_cast<int>(wide.count));
}

// A failed allocation leaves a null pointer instead of throwing; Create and ParseBytes then return
// false.
XMLParser::XMLParser() : m_implementation(new (std::nothrow) XMLParserImplementation(this)) {}

XMLParser::~XMLParser()
{
    delete m_implementation;
}

bool XMLParser::Create()
{
    return m_implementation != nullptr && m_implementation->Create();
}

void XMLParser::Destroy()
{
    if (m_implementation != nullptr)
        m_implementation->Destroy();
}

bool XMLParser::Parse(const char* text, bool isFinal)
{
    if (text == nullptr)
        return false;
    return ParseBytes(text, std::strlen(text), isFinal);
}

bool XMLParser::Parse(const CLBuffer& buffer, bool isFinal)
{
    // The position serves as the count of bytes to parse from the start of the data. An empty
    // buffer is refused even as the final piece, whereas an empty string in the other overload is
    // passed on with length 0.
    if (buffer.GetPosition() == 0)
        return false;
    return ParseBytes(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition(), isFinal);
}

bool XMLParser::ParseBytes(const char* bytes, std::size_t length, bool isFinal)
{
    if (m_implementation == nullptr)
        return false;
    // Start and end are reported for each piece, not once per document: a text given in two pieces
    // gets two of each. An override of OnEndDocument must therefore check for itself whether the
    // document is complete.
    OnStartDocument();
    // On failure OnEndDocument is not called, but callbacks for the part before the error may
    // already have run.
    if (!m_implementation->Parse(bytes, length, isFinal))
        return false;
    OnEndDocument();
    return true;
}

int XMLParser::GetErrorCode() const
{
    // Zero is also returned when there is no implementation, so it does not by itself mean that a
    // parse succeeded.
    return m_implementation != nullptr ? m_implementation->GetErrorCode() : 0;
}

void XMLParser::GetErrorString(CLString& out) const
{
    // Without an implementation or a message, `out` keeps its previous content.
    if (m_implementation == nullptr)
        return;
    const XML_LChar* message = m_implementation->GetErrorString();
    if (message != nullptr)
        out.SetText(message, CLFixedString::CONVERSION_LATIN1);
}

// The callbacks do nothing by default, so a derived class overrides only those it needs.
void XMLParser::OnXMLDeclaration(const CLFixedString, const CLFixedString) {}

void XMLParser::OnStartElement(const CLFixedString, const CLHashMap<CLFixedString>&) {}

void XMLParser::OnEndElement(const CLFixedString) {}

void XMLParser::OnCharacterData(const wchar_t*, int) {}

void XMLParser::OnStartDocument() {}

void XMLParser::OnEndDocument() {}
