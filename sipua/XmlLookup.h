// Element lookups on libxml2 trees that ignore namespace prefixes, and the small helpers the
// presence documents share: parsing without network or entity expansion, printing, texts and
// attributes. A name matches when the element's name, prefix included, ends with it, compared
// without regard to case.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>

namespace sipua
{

struct XmlDocumentFree
{
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocumentFree>;

// The first child element of |parent| whose name ends with |name|; null when none does.
xmlNode* pj_xml_find_node_partial_name(const xmlNode* parent, const char* name);
// The next such child after |child|.
xmlNode* pj_xml_find_next_node_partial_name(const xmlNode* parent, const xmlNode* child, const char* name);

// The element's name as written: "prefix:name", or the name alone.
std::string XmlQualifiedName(const xmlNode* node);
// Null for text that is not well-formed XML (never loads external entities or the network).
XmlDocument XmlParse(const std::string& text);
std::string XmlPrint(xmlDoc* document);
// The text of |node| and its descendants; empty for null.
std::string XmlText(const xmlNode* node);
// The attribute's value, whatever its namespace; |found| tells an empty value from none.
std::string XmlAttribute(const xmlNode* node, const char* name, bool* found = nullptr);
// The text of the child found by partial name; empty when there is none.
std::string XmlChildText(const xmlNode* parent, const char* name);
// Whether |element| declares the namespace prefix |prefix|.
bool XmlDeclaresPrefix(const xmlNode* element, const char* prefix);
// Appends a child "prefix:name" (the prefix bound as declared above it, else kept in the name)
// with |text| (escaped; none when empty).
xmlNode* XmlAddChild(xmlNode* parent, const char* qualifiedName, const std::string& text = std::string());

} // namespace sipua
