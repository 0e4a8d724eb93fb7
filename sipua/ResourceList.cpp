/*
 * Turns the multipart/related body of a resource-list NOTIFY into presence records, one per listed
 * resource. The Content-Type parameters give the boundary and the root part, the body is cut into
 * parts, the root is read as the RLMI list, and each instance's cid then leads to the PIDF part
 * with that resource's state. Parts are offsets into the body rather than copies, so they mean
 * something only together with the string they were cut from. Records are gathered apart and
 * appended to the caller's status at the end, so a body that is rejected adds none.
 */
#include "ResourceList.h"

#include <strings.h>

#include <cstdlib>

#include "EventSubscription.h"
#include "WideText.h"

namespace sipua
{

namespace
{

// Lets a Content-ID header such as <a@b> be compared with a cid written as a@b. The size test also
// keeps front() and back() off an empty string.
std::string WithoutBrackets(std::string text)
{
    text = Trimmed(text);
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>')
        return text.substr(1, text.size() - 2);
    return text;
}

struct Line
{
    std::size_t start = 0; // of the line
    std::size_t end = 0;   // of its text, before the line break
    std::size_t next = 0;  // of the following line
};

// Both CRLF and bare LF end a line. For "a\r\nb" the first line has start 0, end 1, next 3 and the
// second has start 3, end 4, next 4. A final line break adds no empty line after it.
std::vector<Line> Lines(const std::string& body)
{
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < body.size())
    {
        Line line;
        line.start = at;
        const std::size_t feed = body.find('\n', at);
        line.next = feed == std::string::npos ? body.size() : feed + 1;
        line.end = feed == std::string::npos ? body.size() : feed;
        if (line.end > line.start && body[line.end - 1] == '\r')
            --line.end;
        lines.push_back(line);
        at = line.next;
    }
    return lines;
}

// 1: a delimiter line, 2: the closing one, 0: neither (blanks after the delimiter allowed).
int DelimiterKind(const std::string& body, const Line& line, const std::string& delimiter)
{
    std::string text = body.substr(line.start, line.end - line.start);
    // On a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // text is erased.
    text.erase(text.find_last_not_of(" \t") + 1);
    if (text == delimiter)
        return 1;
    if (text == delimiter + "--")
        return 2;
    return 0;
}

std::vector<RlmiName> Names(const xmlNode* parent)
{
    std::vector<RlmiName> names;
    for (const xmlNode* name = pj_xml_find_node_partial_name(parent, "name"); name;
         name = pj_xml_find_next_node_partial_name(parent, name, "name"))
    {
        RlmiName entry;
        entry.text = XmlText(name);
        // libxml2 hands back an allocated string or null, so it is copied and then freed; without
        // xml:lang the entry keeps its default language.
        xmlChar* lang = xmlGetNsProp(name, reinterpret_cast<const xmlChar*>("lang"), XML_XML_NAMESPACE);
        if (lang)
            entry.lang = reinterpret_cast<const char*>(lang);
        xmlFree(lang);
        names.push_back(std::move(entry));
    }
    return names;
}

// Reads one PIDF part of a resource into |record|; false when the part is not a PIDF document.
bool ReadResourcePidf(const std::string& content, ParsedPresenceInfo* record)
{
    XmlDocument document = pjpidf_parse(content);
    if (!document)
        return false;
    pjsip_pres_get_subscriber_one(document.get(), &record->subscriberOne);
    pjrpid_get_element(document.get(), &record->rpid);
    pjcipid_get_element(document.get(), &record->cipid);
    for (xmlNode* tuple = pjpidf_tuple(document.get()); tuple; tuple = pjpidf_tuple(document.get(), tuple))
    {
        int presenceClass = kClassNone;
        pjrpid_get_class(tuple, &presenceClass);
        // Tuples with no class or the presence class set the record's main state. Each one
        // overwrites the one before, so the last in the document wins.
        if (presenceClass == kClassNone || presenceClass == kClassPresence)
        {
            const std::string basic =
                Trimmed(XmlChildText(pj_xml_find_node_partial_name(tuple, "status"), "basic"));
            record->basicOpen = strcasecmp(basic.c_str(), "open") == 0;
            record->tupleId = XmlAttribute(tuple, "id");
            record->presenceClass = presenceClass;
            continue;
        }
        // Goes on to the next tuple instead of stopping, because a later one may still carry the
        // main state.
        if (record->others.size() >= kMaxOtherClassTuples)
            continue;
        OtherClassTuple other;
        other.presenceClass = presenceClass;
        // Contact and note are kept just for the classes from kClassPersonal to kClassPublic; any
        // other class is recorded by its number alone.
        if (presenceClass >= kClassPersonal && presenceClass <= kClassPublic)
        {
            other.contact = XmlChildText(tuple, "contact");
            other.note = XmlChildText(tuple, "note");
        }
        record->others.push_back(std::move(other));
    }
    return true;
}

} // namespace

// Walks the text one name=value piece at a time, with at as the start of the next piece. For
// type="a;b"; start=x the first value is a;b, at moves to 11, just past the separator, and the
// next piece gives start the value x. The outputs are cleared first and filled as pieces are read,
// so they count only when the result is kSuccess.
Status rlmi_parse_multipart_ctype_params(const std::string& parameters, std::string* type, std::string* start,
                                         std::string* boundary)
{
    if (!type || !start || !boundary)
        return kInvalidArgument;
    type->clear();
    start->clear();
    boundary->clear();
    std::size_t at = 0;
    while (at < parameters.size())
    {
        const std::size_t equals = parameters.find('=', at);
        const std::size_t semicolon = parameters.find(';', at);
        // A missing character is npos, the largest value, so this also holds when a semicolon is
        // found but no equals sign follows.
        if (semicolon < equals)
        {
            // An empty piece between separators is allowed, a name without value is not.
            if (!Trimmed(parameters.substr(at, semicolon - at)).empty())
                return kBadContent;
            at = semicolon + 1;
            continue;
        }
        if (equals == std::string::npos)
        {
            if (!Trimmed(parameters.substr(at)).empty())
                return kBadContent;
            break;
        }
        const std::string name = Trimmed(parameters.substr(at, equals - at));
        if (name.empty() || name.find_first_of(" \t\"") != std::string::npos)
            return kBadContent;
        std::size_t valueAt = parameters.find_first_not_of(" \t", equals + 1);
        std::string value;
        if (valueAt != std::string::npos && parameters[valueAt] == '"')
        {
            // A quoted value runs to the next quote, so semicolons and blanks inside it belong to
            // the value. It may be empty, unlike an unquoted one.
            const std::size_t close = parameters.find('"', valueAt + 1);
            if (close == std::string::npos)
                return kBadContent;
            value = parameters.substr(valueAt + 1, close - valueAt - 1);
            // Only blanks may stand between the closing quote and the next semicolon or the end of
            // the text.
            const std::size_t after = parameters.find_first_not_of(" \t", close + 1);
            if (after != std::string::npos && parameters[after] != ';')
                return kBadContent;
            at = after == std::string::npos ? parameters.size() : after + 1;
        }
        else
        {
            const std::size_t end = parameters.find(';', equals + 1);
            value = Trimmed(parameters.substr(equals + 1, end == std::string::npos ? std::string::npos
                                                                                   : end - equals - 1));
            if (value.empty() || value.find_first_of(" \t\"") != std::string::npos)
                return kBadContent;
            at = end == std::string::npos ? parameters.size() : end + 1;
        }
        // Names match in any case, a repeated name keeps its last value, and other parameters are
        // checked for form and then dropped.
        if (strcasecmp(name.c_str(), "type") == 0)
            *type = value;
        else if (strcasecmp(name.c_str(), "start") == 0)
            *start = value;
        else if (strcasecmp(name.c_str(), "boundary") == 0)
            *boundary = value;
    }
    return kSuccess;
}

// Success means at least one part and a closing delimiter. A body that breaks off earlier is
// rejected, although the parts completed by then stay in the vector.
Status rlmi_parse_multipart_content(const std::string& body, const std::string& boundary,
                                    std::vector<MultipartPart>* parts)
{
    if (!parts || boundary.empty())
        return kBadContent;
    parts->clear();
    const std::string delimiter = "--" + boundary;
    const std::vector<Line> lines = Lines(body);
    std::size_t i = 0;
    // Text ahead of the first delimiter is a preamble and is skipped.
    while (i < lines.size() && DelimiterKind(body, lines[i], delimiter) == 0)
        ++i;
    if (i == lines.size() || DelimiterKind(body, lines[i], delimiter) == 2)
        return kBadContent;
    ++i;
    for (;;)
    {
        MultipartPart part;
        for (;; ++i)
        {
            if (i == lines.size())
                return kBadContent;
            // The empty line that ends the headers is required even when a part has none. A line
            // holding only blanks does not count as empty and fails the colon test.
            if (lines[i].end == lines[i].start)
                break;
            const std::string text = body.substr(lines[i].start, lines[i].end - lines[i].start);
            const std::size_t colon = text.find(':');
            if (colon == std::string::npos || Trimmed(text.substr(0, colon)).empty())
                return kBadContent;
            part.headers.emplace_back(Trimmed(text.substr(0, colon)), Trimmed(text.substr(colon + 1)));
        }
        ++i;
        // Content begins after the empty line, or at the end of the body when nothing follows; the
        // latter is rejected just below.
        const std::size_t start = i < lines.size() ? lines[i].start : body.size();
        while (i < lines.size() && DelimiterKind(body, lines[i], delimiter) == 0)
            ++i;
        if (i == lines.size())
            return kBadContent;
        // The line break before a delimiter belongs to the delimiter.
        std::size_t end = lines[i].start;
        // For content "x\r\n" at offset 0 the delimiter starts at 3, and the two steps bring end
        // back to 1. Comparing with start keeps an empty part from giving up the line break that
        // closed its headers.
        if (end > start && body[end - 1] == '\n')
            --end;
        if (end > start && body[end - 1] == '\r')
            --end;
        part.start = start;
        part.length = end > start ? end - start : 0;
        parts->push_back(std::move(part));
        // Whatever follows the closing delimiter is ignored.
        if (DelimiterKind(body, lines[i], delimiter) == 2)
            return kSuccess;
        ++i;
    }
}

// The uri, version and fullState attributes are required on the root, as are uri on each resource
// and id and state on each instance; one missing rejects the document. The list is reset first and
// filled along the way, so it is complete only on kSuccess.
Status rlmi_parse_xml(const std::string& text, RlmiList* list)
{
    if (!list)
        return kInvalidArgument;
    *list = RlmiList();
    XmlDocument document = XmlParse(text);
    const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root)
        return kBadContent;
    bool hasUri = false;
    bool hasVersion = false;
    bool hasFullState = false;
    list->uri = XmlAttribute(root, "uri", &hasUri);
    const std::string version = XmlAttribute(root, "version", &hasVersion);
    const std::string fullState = XmlAttribute(root, "fullState", &hasFullState);
    if (!hasUri || !hasVersion || !hasFullState)
        return kBadContent;
    list->version = std::atoi(version.c_str());
    // Just the exact text false gives 0; other values are taken as full state.
    list->fullState = fullState == "false" ? 0 : 1;
    list->cid = XmlAttribute(root, "cid");
    list->names = Names(root);
    for (const xmlNode* node = pj_xml_find_node_partial_name(root, "resource"); node;
         node = pj_xml_find_next_node_partial_name(root, node, "resource"))
    {
        RlmiResource resource;
        bool found = false;
        resource.uri = XmlAttribute(node, "uri", &found);
        if (!found)
            return kBadContent;
        resource.names = Names(node);
        for (const xmlNode* child = pj_xml_find_node_partial_name(node, "instance"); child;
             child = pj_xml_find_next_node_partial_name(node, child, "instance"))
        {
            RlmiInstance instance;
            bool hasId = false;
            bool hasState = false;
            instance.id = XmlAttribute(child, "id", &hasId);
            instance.state = XmlAttribute(child, "state", &hasState);
            if (!hasId || !hasState)
                return kBadContent;
            // Reason and cid are optional, so their absence is not tested. An empty cid later
            // means that the instance has no document of its own.
            instance.reason = XmlAttribute(child, "reason");
            instance.cid = XmlAttribute(child, "cid");
            resource.instances.push_back(std::move(instance));
        }
        list->resources.push_back(std::move(resource));
    }
    return kSuccess;
}

// Names compare without regard to case and the first match wins. The pointer leads into the part,
// so it is valid only while that part exists and its headers are unchanged.
const std::string* rlmi_get_header(const MultipartPart& part, const std::string& name)
{
    for (const auto& header : part.headers)
    {
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            return &header.second;
    }
    return nullptr;
}

// Brackets come off both sides, then the ids must match exactly, case included. Parts without a
// Content-ID are passed over, and the result points into the vector given.
const MultipartPart* rlmi_get_element_content(const std::vector<MultipartPart>& parts, const std::string& cid)
{
    const std::string wanted = WithoutBrackets(cid);
    for (const MultipartPart& part : parts)
    {
        const std::string* id = rlmi_get_header(part, "Content-ID");
        if (id && WithoutBrackets(*id) == wanted)
            return &part;
    }
    return nullptr;
}

Status pjsip_pres_parse_multipart_related(const std::string& parameters, const std::string& body,
                                          PresenceStatus* status)
{
    if (!status)
        return kInvalidArgument;
    std::string type;
    std::string start;
    std::string boundary;
    if (rlmi_parse_multipart_ctype_params(parameters, &type, &start, &boundary) != kSuccess ||
        strcasecmp(type.c_str(), "application/rlmi+xml") != 0)
        return kBadContent;
    std::vector<MultipartPart> parts;
    if (rlmi_parse_multipart_content(body, boundary, &parts) != kSuccess)
        return kBadContent;
    // Without a start parameter the first part is the root; front() exists because the split
    // succeeded with at least one part.
    const MultipartPart* root = start.empty() ? &parts.front() : rlmi_get_element_content(parts, start);
    if (!root)
        return kBadContent;
    RlmiList list;
    if (rlmi_parse_xml(body.substr(root->start, root->length), &list) != kSuccess)
        return kBadContent;
    // Held here until each resource has been read, so that a failure halfway leaves the caller's
    // list as it was.
    std::vector<ParsedPresenceInfo> records;
    for (const RlmiResource& resource : list.resources)
    {
        ParsedPresenceInfo record;
        record.contact = resource.uri;
        for (const RlmiInstance& instance : resource.instances)
        {
            // All instances of a resource share one record, so the state and reason of the last
            // one remain.
            record.instanceState = instance.state;
            record.instanceReason = instance.reason;
            if (instance.cid.empty())
                continue;
            const MultipartPart* part = rlmi_get_element_content(parts, instance.cid);
            // A cid that leads to no part, or to one without a Content-Type, rejects the whole
            // body, whereas an instance with no cid just contributes its state.
            const std::string* type = part ? rlmi_get_header(*part, "Content-Type") : nullptr;
            if (!type)
                return kBadContent;
            // Parameters are cut off and only the subtype is compared:
            // application/pidf+xml;charset=UTF-8 is reduced to pidf+xml. Parts of another type are
            // skipped without an error.
            const std::string mime = Trimmed(type->substr(0, type->find(';')));
            const std::size_t slash = mime.find('/');
            if (slash == std::string::npos || strcasecmp(mime.c_str() + slash + 1, "pidf+xml") != 0)
                continue;
            if (!ReadResourcePidf(body.substr(part->start, part->length), &record))
                return kBadContent;
        }
        records.push_back(std::move(record));
    }
    for (ParsedPresenceInfo& record : records)
    {
        // New records go after those already in the status. Once the limit is reached the rest are
        // dropped, and the call still succeeds.
        if (status->info.size() >= static_cast<std::size_t>(kMaxPresenceInfo))
            break;
        status->info.push_back(std::move(record));
    }
    return kSuccess;
}

Status pjsip_pres_parse_multipart_related(belle_sip_request_t* notify, PresenceStatus* status)
{
    auto* message = BELLE_SIP_MESSAGE(notify);
    auto* type = belle_sip_message_get_header_by_type(message, belle_sip_header_content_type_t);
    if (!type)
        return kBadContent;
    // The printed header is a heap string owned by this function, so it is copied and released
    // before parsing.
    char* printed = belle_sip_object_to_string(type);
    std::string header = printed ? printed : "";
    belle_sip_free(printed);
    const std::size_t semicolon = header.find(';');
    // Everything up to the first semicolon, the header name and media type, is cut away. With no
    // semicolon the parameters are empty, so type stays empty and the result is kBadContent.
    return pjsip_pres_parse_multipart_related(semicolon == std::string::npos ? std::string()
                                                                             : header.substr(semicolon + 1),
                                              ReceivedBody(message), status);
}

} // namespace sipua
