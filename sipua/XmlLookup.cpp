#include "XmlLookup.h"

#include "XMLLimits.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <strings.h>

#include <cstring>

namespace sipua
{

namespace
{

// The tree builder's element callbacks with the open elements counted: the parse stops at the
// first element deeper than the bound of outside XML.
struct DepthBound
{
    XMLLimits::DepthGuard depth;
    startElementNsSAX2Func start;
    endElementNsSAX2Func end;
    bool tooDeep = false;
};

void StartBounded(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                  int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                  const xmlChar** attributes)
{
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* bound = static_cast<DepthBound*>(parser->_private);
    if (!bound->depth.Enter())
    {
        bound->tooDeep = true;
        xmlStopParser(parser);
        return;
    }
    bound->start(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                 attributes);
}

void EndBounded(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
{
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* bound = static_cast<DepthBound*>(parser->_private);
    bound->depth.Leave();
    bound->end(context, localName, prefix, uri);
}

bool EndsWith(const xmlNode* node, const char* name)
{
    if (!node || node->type != XML_ELEMENT_NODE || !name)
        return false;
    const std::string element = XmlQualifiedName(node);
    const std::size_t length = std::strlen(name);
    if (element.size() < length)
        return false;
    return strcasecmp(element.c_str() + element.size() - length, name) == 0;
}

} // namespace

std::string XmlQualifiedName(const xmlNode* node)
{
    if (!node || !node->name)
        return std::string();
    std::string name = reinterpret_cast<const char*>(node->name);
    if (node->ns && node->ns->prefix)
        name = reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
    return name;
}

xmlNode* pj_xml_find_node_partial_name(const xmlNode* parent, const char* name)
{
    if (!parent)
        return nullptr;
    for (xmlNode* child = parent->children; child; child = child->next)
    {
        if (EndsWith(child, name))
            return child;
    }
    return nullptr;
}

xmlNode* pj_xml_find_next_node_partial_name(const xmlNode* parent, const xmlNode* child, const char* name)
{
    if (!parent || !child || child->parent != parent)
        return nullptr;
    for (xmlNode* next = child->next; next; next = next->next)
    {
        if (EndsWith(next, name))
            return next;
    }
    return nullptr;
}

// As xmlReadMemory does it, with the element callbacks of the tree builder counted.
XmlDocument XmlParse(const std::string& text)
{
    // Once per process (repeat calls are free); the reader is then safe on any thread.
    xmlInitParser();
    if (!XMLLimits::FitsSize(text.size()))
        return nullptr;
    xmlParserCtxtPtr parser = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
    if (!parser)
        return nullptr;
    xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    DepthBound bound{{}, parser->sax->startElementNs, parser->sax->endElementNs};
    parser->_private = &bound;
    parser->sax->startElementNs = &StartBounded;
    parser->sax->endElementNs = &EndBounded;
    xmlParseDocument(parser);
    xmlDoc* document = parser->myDoc;
    parser->myDoc = nullptr;
    const bool wellFormed = parser->wellFormed && !bound.tooDeep;
    xmlFreeParserCtxt(parser);
    if (!wellFormed)
    {
        xmlFreeDoc(document);
        return nullptr;
    }
    return XmlDocument(document);
}

std::string XmlPrint(xmlDoc* document)
{
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(document, &text, &size, "UTF-8");
    std::string printed =
        text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
             : std::string();
    xmlFree(text);
    return printed;
}

std::string XmlText(const xmlNode* node)
{
    if (!node)
        return std::string();
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

std::string XmlAttribute(const xmlNode* node, const char* name, bool* found)
{
    if (found)
        *found = false;
    if (!node || node->type != XML_ELEMENT_NODE)
        return std::string();
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return std::string();
    if (found)
        *found = true;
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
}

std::string XmlChildText(const xmlNode* parent, const char* name)
{
    return XmlText(pj_xml_find_node_partial_name(parent, name));
}

bool XmlDeclaresPrefix(const xmlNode* element, const char* prefix)
{
    for (const xmlNs* ns = element ? element->nsDef : nullptr; ns; ns = ns->next)
    {
        if (ns->prefix && std::strcmp(reinterpret_cast<const char*>(ns->prefix), prefix) == 0)
            return true;
    }
    return false;
}

xmlNode* XmlAddChild(xmlNode* parent, const char* qualifiedName, const std::string& text)
{
    const char* colon = std::strchr(qualifiedName, ':');
    xmlNs* ns = nullptr;
    const char* local = qualifiedName;
    if (colon)
    {
        const std::string prefix(qualifiedName, colon);
        ns = xmlSearchNs(parent->doc, parent, reinterpret_cast<const xmlChar*>(prefix.c_str()));
        if (ns)
            local = colon + 1;
    }
    return xmlNewTextChild(parent, ns, reinterpret_cast<const xmlChar*>(local),
                           text.empty() ? nullptr : reinterpret_cast<const xmlChar*>(text.c_str()));
}

} // namespace sipua
