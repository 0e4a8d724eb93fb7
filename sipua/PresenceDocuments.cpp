/*
 * Writes and reads presence documents as libxml2 trees. Writing starts from an empty root, appends
 * one tuple per record, adds the person's data for the first record and prints the tree. Reading
 * parses the text, walks the tuples and then fills the first record from the person, which belongs
 * to the whole document. The order matters when writing: the RPID step puts its note on an
 * existing tuple, and the CIPID step reuses the person the RPID step made. Nodes passed between
 * the functions are borrowed from the document and die with it.
 */
#include "PresenceDocuments.h"

#include <strings.h>

#include <algorithm>
#include <random>

#include "WideText.h"

namespace sipua
{

namespace
{

constexpr const char* kPidfNamespace = "urn:ietf:params:xml:ns:pidf";
constexpr const char* kDataModelNamespace = "urn:ietf:params:xml:ns:pidf:data-model";
constexpr const char* kRpidNamespace = "urn:ietf:params:xml:ns:pidf:rpid";
constexpr const char* kPdeNamespace = "urn:oma:xml:pde:pidf:ext";
constexpr const char* kCipidNamespace = "urn:ietf:params:xml:ns:pidf:cipid";

// Indexed by PresenceClass, so the order must follow the enum values 1 to 5. Slot 0 is null
// because kClassNone has no text.
const char* const kClassNames[] = {nullptr, "presence", "personal", "team", "business", "public"};

const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// Several writers need the same prefix on one root. The check lets each of them ask for it without
// knowing which ran before.
void Declare(xmlNode* root, const char* prefix, const char* uri)
{
    if (!XmlDeclaresPrefix(root, prefix))
        xmlNewNs(root, X(uri), X(prefix));
}

// Gives null both for a null document and for one without a root, so callers need to test only one
// pointer.
xmlNode* Root(xmlDoc* document)
{
    return document ? xmlDocGetRootElement(document) : nullptr;
}

// The person element, with a fresh id when it is made here.
xmlNode* AddPerson(xmlNode* root, const std::string& id)
{
    xmlNode* person = XmlAddChild(root, "dm:person");
    // The fresh id is a temporary that lives until the end of this statement, which is enough
    // because xmlNewProp copies the value.
    xmlNewProp(person, X("id"), X(id.empty() ? pjsip_pres_unique_id().c_str() : id.c_str()));
    return person;
}

// The element the operator's server puts the person's data in: its "subscriber-one" child, or
// the person itself.
const xmlNode* Working(const xmlNode* person)
{
    const xmlNode* one = pj_xml_find_node_partial_name(person, "subscriber-one");
    return one ? one : person;
}

} // namespace

bool CipidElement::Empty() const
{
    return card.empty() && displayName.empty() && homepage.empty() && icon.empty() && map.empty() &&
           sound.empty();
}

std::string pjsip_pres_unique_id()
{
    // One generator per thread, seeded on that thread's first call, so no lock is needed.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i)
        id += kHex[generator() & 15];
    // Replaces the first of the 32 hex digits, leaving 31 random ones. An XML id may not begin
    // with a digit, which a plain hex string could do.
    id[0] = '_';
    return id;
}

XmlDocument pjpidf_create(const std::string& entity)
{
    XmlDocument document(xmlNewDoc(X("1.0")));
    xmlNode* root = xmlNewNode(nullptr, X("presence"));
    // A null prefix makes this the default namespace, so the root is written as plain "presence"
    // and not with a prefix.
    xmlSetNs(root, xmlNewNs(root, X(kPidfNamespace), nullptr));
    xmlNewProp(root, X("entity"), X(entity.c_str()));
    // From here the document owns the root and frees it with itself.
    xmlDocSetRootElement(document.get(), root);
    return document;
}

XmlDocument pjpidf_parse(const std::string& text)
{
    XmlDocument document = XmlParse(text);
    xmlNode* root = Root(document.get());
    // Compares the last 8 characters in any case, so "presence" and "p:presence" both pass. The
    // size test must come first, because the subtraction would wrap around for a shorter name.
    if (!root || XmlQualifiedName(root).size() < 8 ||
        strcasecmp(XmlQualifiedName(root).c_str() + XmlQualifiedName(root).size() - 8, "presence") != 0)
        return nullptr;
    return document;
}

xmlNode* pjpidf_tuple(xmlDoc* document, const xmlNode* tuple)
{
    xmlNode* root = Root(document);
    // Passing each result back in walks the tuples. A null |tuple| means the first one, so a loop
    // must stop at null or it starts over.
    return tuple ? pj_xml_find_next_node_partial_name(root, tuple, "tuple")
                 : pj_xml_find_node_partial_name(root, "tuple");
}

Status pjrpid_add_element(xmlDoc* document, unsigned options, const RpidElement* element)
{
    xmlNode* root = Root(document);
    if (!root || !element || options != 0)
        return kInvalidArgument;
    // An element with nothing to tell succeeds and leaves the document without a person. An id
    // alone is enough to get one written. The willingness is not considered, as this function does
    // not write it.
    if (element->id.empty() && element->activity == kRpidActivityUnknown && element->note.empty() &&
        element->statusIcon.empty())
        return kSuccess;
    // The note is stored twice, on the first tuple here and on the person below.
    // pjrpid_get_element prefers the person's and takes the tuple's only as its last choice.
    xmlNode* tuple = pjpidf_tuple(document);
    if (!element->note.empty() && tuple)
        XmlAddChild(tuple, "note", element->note);
    // Each prefix by itself: a tuple class may have declared "rpid" already.
    Declare(root, "dm", kDataModelNamespace);
    Declare(root, "rpid", kRpidNamespace);
    xmlNode* person = AddPerson(root, element->id);
    xmlNode* activities = XmlAddChild(person, "rpid:activities");
    // An unknown activity is still written out, so the activities element always has a child.
    // Reading "rpid:unknown" gives kRpidActivityUnknown again.
    XmlAddChild(activities, element->activity == kRpidActivityAway   ? "rpid:away"
                            : element->activity == kRpidActivityBusy ? "rpid:busy"
                                                                     : "rpid:unknown");
    if (!element->statusIcon.empty())
    {
        Declare(root, "pde", kPdeNamespace);
        xmlNode* icon = XmlAddChild(person, "rpid:status-icon", element->statusIcon);
        xmlNewProp(icon, X("etag"), X(element->statusIconEtag.c_str()));
    }
    // Written last in the person. pjcipid_add_element looks for this note and puts its own
    // elements in front of it.
    if (!element->note.empty())
        XmlAddChild(person, "dm:note", element->note);
    return kSuccess;
}

// Resets |element| once the arguments pass, so no value from an earlier reading survives, even
// when kBadRpid is returned.
Status pjrpid_get_element(xmlDoc* document, RpidElement* element)
{
    if (!Root(document) || !element)
        return kInvalidArgument;
    *element = RpidElement();
    const xmlNode* person = pj_xml_find_node_partial_name(Root(document), "person");
    const xmlNode* tupleNote = pj_xml_find_node_partial_name(pjpidf_tuple(document), "note");
    if (!person)
    {
        // Without a person, a note on the first tuple still counts as a result, with only the note
        // filled in.
        if (!tupleNote)
            return kBadRpid;
        element->note = XmlText(tupleNote);
        return kSuccess;
    }
    element->id = XmlAttribute(person, "id");
    const xmlNode* working = Working(person);
    if (const xmlNode* willingness = pj_xml_find_node_partial_name(working, "overriding-willingness"))
    {
        const xmlNode* basic = pj_xml_find_node_partial_name(willingness, "basic");
        // A willingness element without a basic status of its own falls back to one found from the
        // person. Without any willingness element the field stays empty.
        element->willingness = XmlText(basic ? basic : pj_xml_find_node_partial_name(person, "basic"));
    }
    const xmlNode* activities = pj_xml_find_node_partial_name(working, "activities");
    // The first element child that is not a note decides the activity, and later ones are ignored:
    // note, away, busy gives away. Text nodes, such as the white space of an indented document,
    // are skipped.
    for (const xmlNode* child = activities ? activities->children : nullptr; child; child = child->next)
    {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const std::string name = XmlQualifiedName(child);
        const auto endsWith = [&name](const char* tail)
        {
            const std::size_t length = std::char_traits<char>::length(tail);
            // The length test keeps the offset from wrapping around for names shorter than the
            // tail. "rpid:away" matches "away" whatever its prefix or case.
            return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, tail) == 0;
        };
        if (endsWith("note"))
            continue;
        // Any other activity, for example "rpid:meeting", is reported as unknown and still ends
        // the search.
        element->activity = endsWith("busy")   ? kRpidActivityBusy
                            : endsWith("away") ? kRpidActivityAway
                                               : kRpidActivityUnknown;
        break;
    }
    // The note inside the activities wins, then the person's, then the first tuple's.
    const xmlNode* note = pj_xml_find_node_partial_name(activities, "note");
    if (!note)
        note = pj_xml_find_node_partial_name(person, "note");
    if (!note)
        note = tupleNote;
    element->note = XmlText(note);
    if (const xmlNode* icon = pj_xml_find_node_partial_name(working, "status-icon"))
    {
        element->statusIcon = XmlText(icon);
        element->statusIconEtag = XmlAttribute(icon, "etag");
    }
    return kSuccess;
}

void pjrpid_set_class(xmlNode* tuple, int presenceClass)
{
    // kClassNone and kClassOther fall outside 1 to 5 and write nothing. The test also guards the
    // index into kClassNames. A class read as 254 is therefore lost when the record is written
    // again.
    if (!tuple || presenceClass < kClassPresence || presenceClass > kClassPublic)
        return;
    // The prefix is declared on the root, so that the document stays namespace-well-formed.
    if (xmlNode* root = xmlDocGetRootElement(tuple->doc))
        Declare(root, "rpid", kRpidNamespace);
    XmlAddChild(tuple, "rpid:class", kClassNames[presenceClass]);
}

// A tuple without a class succeeds with kClassNone, while a class with unlisted text gives
// kClassOther. "TEAM" reads as 3, "friends" and an empty element as 254.
Status pjrpid_get_class(const xmlNode* tuple, int* presenceClass)
{
    if (!presenceClass)
        return kInvalidArgument;
    *presenceClass = kClassNone;
    const xmlNode* element = pj_xml_find_node_partial_name(tuple, "class");
    if (!element)
        return kSuccess;
    const std::string text = Trimmed(XmlText(element));
    *presenceClass = kClassOther;
    for (int i = kClassPresence; i <= kClassPublic; ++i)
    {
        if (strcasecmp(text.c_str(), kClassNames[i]) == 0)
            *presenceClass = i;
    }
    return kSuccess;
}

Status pjcipid_add_element(xmlDoc* document, unsigned options, const CipidElement* element)
{
    xmlNode* root = Root(document);
    if (!root || !element || options != 0)
        return kInvalidArgument;
    if (element->Empty())
        return kSuccess;
    Declare(root, "dm", kDataModelNamespace);
    Declare(root, "c", kCipidNamespace);
    // Reuses the person that pjrpid_add_element made, so RPID and CIPID data share one element. A
    // new person is made only when there is none yet.
    xmlNode* person = pj_xml_find_node_partial_name(root, "person");
    if (!person)
        person = AddPerson(root, std::string());
    const std::pair<const char*, const std::string*> texts[] = {
        {"c:card", &element->card},         {"c:display-name", &element->displayName},
        {"c:homepage", &element->homepage}, {"c:icon", &element->icon},
        {"c:map", &element->map},           {"c:sound", &element->sound}};
    for (const auto& text : texts)
    {
        if (text.second->empty())
            continue;
        xmlNode* child = XmlAddChild(person, text.first, *text.second);
        // xmlAddPrevSibling takes the child from the end, where it was appended, and moves it
        // before the note. Since each child goes directly before the same note, the table's order
        // is kept: activities, note plus a card and a homepage becomes activities, card, homepage,
        // note.
        if (xmlNode* note = pj_xml_find_node_partial_name(person, "note"))
            xmlAddPrevSibling(note, child);
    }
    return kSuccess;
}

Status pjcipid_get_element(xmlDoc* document, CipidElement* element)
{
    if (!Root(document) || !element)
        return kInvalidArgument;
    *element = CipidElement();
    const xmlNode* person = pj_xml_find_node_partial_name(Root(document), "person");
    // Only a missing person is an error. A person without contact elements succeeds with all texts
    // empty.
    if (!person)
        return kNoCipid;
    const xmlNode* working = Working(person);
    element->card = XmlChildText(working, "card");
    element->displayName = XmlChildText(working, "display-name");
    element->homepage = XmlChildText(working, "homepage");
    // "icon" also ends the RPID person's "status-icon", which is not the contact's icon.
    const xmlNode* icon = pj_xml_find_node_partial_name(working, "icon");
    // Steps over each "status-icon" until a plain icon or the end is reached. "rpid:status-icon"
    // has 16 characters, so its tail is compared from offset 5. "c:icon" has 6, fails the size
    // test and is kept.
    while (icon && XmlQualifiedName(icon).size() >= 11 &&
           strcasecmp(XmlQualifiedName(icon).c_str() + XmlQualifiedName(icon).size() - 11, "status-icon") ==
               0)
        icon = pj_xml_find_next_node_partial_name(working, icon, "icon");
    element->icon = XmlText(icon);
    element->map = XmlChildText(working, "map");
    element->sound = XmlChildText(working, "sound");
    return kSuccess;
}

Status pjsip_pres_get_subscriber_one(xmlDoc* document, SubscriberOne* record)
{
    if (!Root(document) || !record)
        return kInvalidArgument;
    const xmlNode* person = pj_xml_find_node_partial_name(Root(document), "person");
    const xmlNode* one = pj_xml_find_node_partial_name(person, "subscriber-one");
    // Returns before |record| is reset, so the caller's record stays as it was when there is
    // nothing to read.
    if (!one)
        return kBadPidf;
    *record = SubscriberOne();
    record->dataType = XmlChildText(one, "data-type");
    if (const xmlNode* impu = pj_xml_find_node_partial_name(one, "impu"))
    {
        record->uri = XmlAttribute(impu, "uri");
        record->status = XmlChildText(impu, "status");
        const xmlNode* call = pj_xml_find_node_partial_name(impu, "call");
        record->callId = XmlAttribute(call, "call-id");
        record->callState = XmlChildText(call, "state");
        record->alertable = XmlChildText(impu, "alertable");
    }
    // Set even when there was no "impu" element. pjsip_pres_parse_pidf drops the status of this
    // function, so this field is how its callers can tell that the record was read.
    record->present = 1;
    return kSuccess;
}

std::string pjsip_pres_create_pidf(const std::string& entity, const std::vector<PresenceInfo>& info)
{
    XmlDocument document = pjpidf_create(entity);
    xmlNode* root = Root(document.get());
    // Records beyond the eighth are left out without an error.
    const std::size_t count = std::min(info.size(), static_cast<std::size_t>(kMaxPresenceInfo));
    for (std::size_t i = 0; i < count; ++i)
    {
        const PresenceInfo& record = info[i];
        xmlNode* tuple = XmlAddChild(root, "tuple");
        xmlNewProp(tuple, X("id"),
                   X(record.tupleId.empty() ? pjsip_pres_unique_id().c_str() : record.tupleId.c_str()));
        XmlAddChild(XmlAddChild(tuple, "status"), "basic", record.basicOpen ? "open" : "closed");
        if (!record.contact.empty())
            XmlAddChild(tuple, "contact", record.contact);
        if (!record.note.empty())
            XmlAddChild(tuple, "note", record.note);
        pjrpid_set_class(tuple, record.presenceClass);
    }
    if (count > 0)
    {
        // The tuples must exist by now, since the RPID note goes on the first one. CIPID follows
        // so that it finds the person. Only the first record's data is written, because both
        // describe the person and not a tuple.
        pjrpid_add_element(document.get(), 0, &info[0].rpid);
        pjcipid_add_element(document.get(), 0, &info[0].cipid);
    }
    return XmlPrint(document.get());
}

Status pjsip_pres_parse_pidf(const std::string& body, PresenceStatus* status)
{
    if (!status)
        return kInvalidArgument;
    // A body that is refused leaves |status| untouched, so the caller keeps its earlier contents.
    XmlDocument document = pjpidf_parse(body);
    if (!document)
        return kBadPidf;
    status->info.clear();
    // Stops after kMaxPresenceInfo tuples. A document without tuples succeeds with an empty list,
    // and its person is then not read.
    for (xmlNode* tuple = pjpidf_tuple(document.get());
         tuple && status->info.size() < static_cast<std::size_t>(kMaxPresenceInfo);
         tuple = pjpidf_tuple(document.get(), tuple))
    {
        ParsedPresenceInfo record;
        record.tupleId = XmlAttribute(tuple, "id");
        record.contact = XmlChildText(tuple, "contact");
        const std::string basic =
            Trimmed(XmlChildText(pj_xml_find_node_partial_name(tuple, "status"), "basic"));
        // Only "open", in any case, counts as open. A missing status or any other text reads as
        // closed.
        record.basicOpen = strcasecmp(basic.c_str(), "open") == 0;
        pjrpid_get_class(tuple, &record.presenceClass);
        status->info.push_back(std::move(record));
    }
    if (!status->info.empty())
    {
        ParsedPresenceInfo& first = status->info.front();
        // The three results are ignored on purpose: a document without a person, or without the
        // operator's element, is still valid presence and leaves these fields at their defaults.
        pjrpid_get_element(document.get(), &first.rpid);
        pjcipid_get_element(document.get(), &first.cipid);
        pjsip_pres_get_subscriber_one(document.get(), &first.subscriberOne);
    }
    return kSuccess;
}

} // namespace sipua
