#pragma once

#include "CLFixedString.h"
#include "CLHashMap.h"

// The events of an XML parse, in document order. Text arrives as 16-bit units, one unit per
// CLString unit, so a character above U+FFFF arrives as its two surrogate units.
class XMLParserHandler
{
public:
    // The declaration's version and encoding, each empty when not given.
    virtual void OnXMLDeclaration(const CLFixedString version, const CLFixedString encoding) = 0;
    // The element's name and its attributes (name to value), valid only during the call.
    virtual void OnStartElement(const CLFixedString name, const CLHashMap<CLFixedString>& attributes) = 0;
    virtual void OnEndElement(const CLFixedString name) = 0;
    // A run of `length` units of text; one run of text may come in several calls.
    virtual void OnCharacterData(const wchar_t* text, int length) = 0;

protected:
    ~XMLParserHandler() = default;
};
