// Presence documents: the prefix-blind element lookups, the RPID person with its status icon and
// willingness, the CIPID elements, the operator's "subscriber-one" person, tuple classes, and
// PIDF documents written and read with their presence-information records.
#include <gtest/gtest.h>

#include <string>

#include "OutsideXml.h"
#include "PresenceDocuments.h"
#include "XMLLimits.h"
#include "XmlLookup.h"

namespace
{

using namespace sipua;

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(PresenceDocumentTest, PartialNameLookupIgnoresPrefixAndCase)
{
    XmlDocument document =
        XmlParse("<root xmlns:dm=\"urn:x\"><personal/><dm:person id=\"a\"/><PERSON id=\"b\"/>"
                 "<persons/><x/></root>");
    ASSERT_TRUE(document);
    const xmlNode* root = xmlDocGetRootElement(document.get());
    const struct
    {
        const char* name;
        const char* firstId; // null: no match
    } cases[] = {{"person", "a"},         {"PERSON", "a"}, {"dm:person", "a"}, {"m:person", "a"},
                 {"xdm:person", nullptr}, {"persons", ""}, {"erson", "a"},     {"nothing", nullptr}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const xmlNode* found = pj_xml_find_node_partial_name(root, c.name);
        if (!c.firstId)
        {
            EXPECT_EQ(nullptr, found);
            continue;
        }
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(c.firstId, XmlAttribute(found, "id"));
    }
    const xmlNode* first = pj_xml_find_node_partial_name(root, "person");
    const xmlNode* second = pj_xml_find_next_node_partial_name(root, first, "person");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("b", XmlAttribute(second, "id"));
    EXPECT_EQ(nullptr, pj_xml_find_next_node_partial_name(root, second, "person"));
}

// The documents of the presence packages (presence, watcher information, resource lists, the
// ipcentrex bodies) are read within the bounds of outside XML.
TEST(PresenceDocumentTest, DocumentsPastTheXmlBoundsAreRefused)
{
    const struct
    {
        const char* what;
        std::string text;
        bool read;
    } cases[] = {
        {"256 levels", OutsideXml::Nested(XMLLimits::kMaxDepth), true},
        {"257 levels", OutsideXml::Nested(XMLLimits::kMaxDepth + 1), false},
        {"30,000 levels", OutsideXml::Nested(OutsideXml::kDeepLevels), false},
        {"512 KiB", OutsideXml::Padded(XMLLimits::kMaxDocumentBytes, "<presence>", "</presence>"), true},
        {"1 MiB", OutsideXml::Padded(OutsideXml::kLargeBytes, "<presence>", "</presence>"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<bool>(XmlParse(c.text)), c.read) << c.what;
}

TEST(PresenceDocumentTest, RpidWithOnlyAStatusIcon)
{
    XmlDocument document = pjpidf_create("sip:alice@sip.test");
    RpidElement rpid;
    rpid.statusIcon = "http://icons.example/busy.png";
    rpid.statusIconEtag = "e1";
    ASSERT_EQ(kSuccess, pjrpid_add_element(document.get(), 0, &rpid));
    ASSERT_EQ(kSuccess, pjrpid_add_element(document.get(), 0, &rpid));
    const std::string text = XmlPrint(document.get());
    EXPECT_EQ(1u, Count(text, "xmlns:pde=\"urn:oma:xml:pde:pidf:ext\"")) << text;
    EXPECT_EQ(1u, Count(text, "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\"")) << text;
    EXPECT_NE(std::string::npos, text.find("<dm:person id=\"_")) << text;
    EXPECT_NE(std::string::npos, text.find("<rpid:activities><rpid:unknown/></rpid:activities>")) << text;
    EXPECT_NE(std::string::npos,
              text.find("<rpid:status-icon etag=\"e1\">http://icons.example/busy.png</rpid:status-icon>"))
        << text;

    RpidElement read;
    XmlDocument parsed = pjpidf_parse(text);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(kSuccess, pjrpid_get_element(parsed.get(), &read));
    EXPECT_EQ(rpid.statusIcon, read.statusIcon);
    EXPECT_EQ("e1", read.statusIconEtag);
    EXPECT_EQ(kRpidActivityUnknown, read.activity);
    EXPECT_EQ('_', read.id[0]);
}

TEST(PresenceDocumentTest, RpidArgumentsAndEmptyElement)
{
    XmlDocument document = pjpidf_create("sip:alice@sip.test");
    RpidElement rpid;
    EXPECT_EQ(kInvalidArgument, pjrpid_add_element(nullptr, 0, &rpid));
    EXPECT_EQ(kInvalidArgument, pjrpid_add_element(document.get(), 0, nullptr));
    rpid.activity = kRpidActivityBusy;
    EXPECT_EQ(kInvalidArgument, pjrpid_add_element(document.get(), 1, &rpid));
    // Nothing to say: nothing written.
    RpidElement empty;
    ASSERT_EQ(kSuccess, pjrpid_add_element(document.get(), 0, &empty));
    const std::string text = XmlPrint(document.get());
    EXPECT_EQ(std::string::npos, text.find("person")) << text;
    // Neither a person nor a tuple note.
    RpidElement read;
    EXPECT_EQ(kBadRpid, pjrpid_get_element(document.get(), &read));
    CipidElement cipid;
    EXPECT_EQ(kNoCipid, pjcipid_get_element(document.get(), &cipid));
    SubscriberOne one;
    EXPECT_EQ(kBadPidf, pjsip_pres_get_subscriber_one(document.get(), &one));
    EXPECT_EQ(kInvalidArgument, pjcipid_add_element(document.get(), 1, &cipid));
    ASSERT_EQ(kSuccess, pjcipid_add_element(document.get(), 0, &cipid));
    EXPECT_EQ(text, XmlPrint(document.get()));
}

TEST(PresenceDocumentTest, RpidNoteGoesToTheFirstTupleAndThePerson)
{
    XmlDocument document = pjpidf_create("sip:alice@sip.test");
    xmlNode* tuple = XmlAddChild(xmlDocGetRootElement(document.get()), "tuple");
    xmlNewProp(tuple, reinterpret_cast<const xmlChar*>("id"), reinterpret_cast<const xmlChar*>("t1"));
    RpidElement rpid;
    rpid.id = "p1";
    rpid.activity = kRpidActivityAway;
    rpid.note = "Lunch & back <soon>";
    ASSERT_EQ(kSuccess, pjrpid_add_element(document.get(), 0, &rpid));
    const std::string text = XmlPrint(document.get());
    EXPECT_NE(std::string::npos,
              text.find("<tuple id=\"t1\"><note>Lunch &amp; back &lt;soon&gt;</note></tuple>"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("<dm:person id=\"p1\"><rpid:activities><rpid:away/></rpid:activities>"
                        "<dm:note>Lunch &amp; back &lt;soon&gt;</dm:note></dm:person>"))
        << text;
    RpidElement read;
    XmlDocument parsed = pjpidf_parse(text);
    ASSERT_EQ(kSuccess, pjrpid_get_element(parsed.get(), &read));
    EXPECT_EQ("p1", read.id);
    EXPECT_EQ(kRpidActivityAway, read.activity);
    EXPECT_EQ(rpid.note, read.note);
}

TEST(PresenceDocumentTest, CipidIsInsertedBeforeThePersonsNote)
{
    XmlDocument document =
        pjpidf_parse("<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
                     "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" entity=\"sip:a@b\">"
                     "<dm:person id=\"p\"><dm:note>away</dm:note></dm:person></presence>");
    ASSERT_TRUE(document);
    CipidElement cipid;
    cipid.displayName = "Alice Example";
    ASSERT_EQ(kSuccess, pjcipid_add_element(document.get(), 0, &cipid));
    const std::string text = XmlPrint(document.get());
    EXPECT_NE(std::string::npos,
              text.find("<dm:person id=\"p\"><c:display-name>Alice Example</c:display-name><dm:note>away"))
        << text;
    EXPECT_EQ(1u, Count(text, "xmlns:dm=")) << text;
    EXPECT_EQ(1u, Count(text, "xmlns:c=\"urn:ietf:params:xml:ns:pidf:cipid\"")) << text;

    // All six, in their order, in a document without a person.
    XmlDocument fresh = pjpidf_create("sip:alice@sip.test");
    CipidElement all{"http://card", "Alice", "http://home", "http://icon", "http://map", "http://sound"};
    ASSERT_EQ(kSuccess, pjcipid_add_element(fresh.get(), 0, &all));
    const std::string six = XmlPrint(fresh.get());
    EXPECT_NE(
        std::string::npos,
        six.find("<c:card>http://card</c:card><c:display-name>Alice</c:display-name>"
                 "<c:homepage>http://home</c:homepage><c:icon>http://icon</c:icon><c:map>http://map</c:map>"
                 "<c:sound>http://sound</c:sound></dm:person>"))
        << six;
    CipidElement read;
    XmlDocument parsed = pjpidf_parse(six);
    ASSERT_EQ(kSuccess, pjcipid_get_element(parsed.get(), &read));
    EXPECT_EQ(all.card, read.card);
    EXPECT_EQ(all.displayName, read.displayName);
    EXPECT_EQ(all.homepage, read.homepage);
    EXPECT_EQ(all.icon, read.icon);
    EXPECT_EQ(all.map, read.map);
    EXPECT_EQ(all.sound, read.sound);
}

// The contact's icon is not the RPID status icon written before it, although both names end in
// "icon".
TEST(PresenceDocumentTest, CipidIconIsNotTheStatusIcon)
{
    XmlDocument document = pjpidf_create("sip:alice@sip.test");
    RpidElement rpid;
    rpid.statusIcon = "http://status";
    CipidElement cipid;
    cipid.icon = "http://contact";
    ASSERT_EQ(kSuccess, pjrpid_add_element(document.get(), 0, &rpid));
    ASSERT_EQ(kSuccess, pjcipid_add_element(document.get(), 0, &cipid));
    XmlDocument parsed = pjpidf_parse(XmlPrint(document.get()));
    CipidElement read;
    ASSERT_EQ(kSuccess, pjcipid_get_element(parsed.get(), &read));
    EXPECT_EQ("http://contact", read.icon);
    RpidElement readRpid;
    ASSERT_EQ(kSuccess, pjrpid_get_element(parsed.get(), &readRpid));
    EXPECT_EQ("http://status", readRpid.statusIcon);
}

// The operator's server puts the person's data into a prefixed "subscriber-one" element.
TEST(PresenceDocumentTest, PrefixedPersonWithSubscriberOne)
{
    const std::string text =
        "<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
        "xmlns:op=\"urn:operator:pres\" "
        "xmlns:r=\"urn:ietf:params:xml:ns:pidf:rpid\" entity=\"sip:bob@sip.test\">"
        "<tuple id=\"t\"><status><basic>open</basic></status><note>tuple note</note></tuple>"
        "<op:person id=\"bob-1\"><op:subscriber-one>"
        "<op:data-type>presence</op:data-type>"
        "<op:impu uri=\"sip:+4420@sip.test\"><op:status>registered</op:status>"
        "<op:call call-id=\"abc@host\"><op:state>confirmed</op:state></op:call>"
        "<op:alertable>yes</op:alertable></op:impu>"
        "<op:overriding-willingness><op:basic>closed</op:basic></op:overriding-willingness>"
        "<r:activities><r:note>in a meeting</r:note><r:Busy/><r:away/></r:activities>"
        "<r:status-icon etag=\"7\">http://i/busy</r:status-icon>"
        "<op:display-name>Bob B.</op:display-name>"
        "</op:subscriber-one></op:person></presence>";
    XmlDocument document = pjpidf_parse(text);
    ASSERT_TRUE(document);
    RpidElement rpid;
    ASSERT_EQ(kSuccess, pjrpid_get_element(document.get(), &rpid));
    EXPECT_EQ("bob-1", rpid.id);
    EXPECT_EQ(kRpidActivityBusy, rpid.activity);
    EXPECT_EQ("in a meeting", rpid.note);
    EXPECT_EQ("closed", rpid.willingness);
    EXPECT_EQ("http://i/busy", rpid.statusIcon);
    EXPECT_EQ("7", rpid.statusIconEtag);
    CipidElement cipid;
    ASSERT_EQ(kSuccess, pjcipid_get_element(document.get(), &cipid));
    EXPECT_EQ("Bob B.", cipid.displayName);
    SubscriberOne one;
    ASSERT_EQ(kSuccess, pjsip_pres_get_subscriber_one(document.get(), &one));
    EXPECT_EQ(1, one.present);
    EXPECT_EQ("presence", one.dataType);
    EXPECT_EQ("sip:+4420@sip.test", one.uri);
    EXPECT_EQ("registered", one.status);
    EXPECT_EQ("abc@host", one.callId);
    EXPECT_EQ("confirmed", one.callState);
    EXPECT_EQ("yes", one.alertable);
}

TEST(PresenceDocumentTest, NoteFallsBackToThePersonThenTheTuple)
{
    const struct
    {
        std::string person;
        std::string note;
    } cases[] = {
        {"<person><activities><away/></activities><note>person</note></person>", "person"},
        {"<person><activities><away/></activities></person>", "tuple"},
        {"", "tuple"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.person);
        XmlDocument document =
            pjpidf_parse("<presence><tuple id=\"t\"><note>tuple</note></tuple>" + c.person + "</presence>");
        RpidElement rpid;
        ASSERT_EQ(kSuccess, pjrpid_get_element(document.get(), &rpid));
        EXPECT_EQ(c.note, rpid.note);
    }
}

TEST(PresenceDocumentTest, ClassesAreWrittenAndRead)
{
    const struct
    {
        int written;
        const char* text; // null: nothing written
    } cases[] = {{1, "presence"}, {2, "personal"}, {3, "team"},  {4, "business"},
                 {5, "public"},   {0, nullptr},    {6, nullptr}, {-1, nullptr}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.written);
        XmlDocument document = pjpidf_create("sip:alice@sip.test");
        xmlNode* tuple = XmlAddChild(xmlDocGetRootElement(document.get()), "tuple");
        pjrpid_set_class(tuple, c.written);
        const std::string text = XmlPrint(document.get());
        int read = -1;
        XmlDocument parsed = pjpidf_parse(text);
        ASSERT_TRUE(parsed) << text;
        ASSERT_EQ(kSuccess, pjrpid_get_class(pjpidf_tuple(parsed.get()), &read));
        if (!c.text)
        {
            EXPECT_EQ(std::string::npos, text.find("class")) << text;
            EXPECT_EQ(kClassNone, read);
            continue;
        }
        EXPECT_NE(std::string::npos, text.find(std::string("<rpid:class>") + c.text + "</rpid:class>"))
            << text;
        EXPECT_NE(std::string::npos, text.find("xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\"")) << text;
        EXPECT_EQ(c.written, read);
    }
    XmlDocument other = pjpidf_parse("<presence><tuple><class>family</class></tuple></presence>");
    int read = 0;
    ASSERT_EQ(kSuccess, pjrpid_get_class(pjpidf_tuple(other.get()), &read));
    EXPECT_EQ(kClassOther, read);
}

TEST(PresenceDocumentTest, PidfWithPresenceInformationRecords)
{
    PresenceInfo first;
    first.basicOpen = true;
    first.tupleId = "t-1";
    first.contact = "sip:alice@sip.test";
    first.note = "at the desk";
    first.presenceClass = kClassBusiness;
    first.rpid.activity = kRpidActivityBusy;
    first.rpid.note = "on the phone";
    first.cipid.displayName = "Alice";
    PresenceInfo second;
    second.contact = "tel:+4420";
    second.presenceClass = kClassPersonal;
    const std::string text = pjsip_pres_create_pidf("sip:alice@sip.test", {first, second});
    EXPECT_NE(std::string::npos, text.find("entity=\"sip:alice@sip.test\"")) << text;
    EXPECT_NE(std::string::npos,
              text.find("<tuple id=\"t-1\"><status><basic>open</basic></status>"
                        "<contact>sip:alice@sip.test</contact><note>at the desk</note>"
                        "<rpid:class>business</rpid:class><note>on the phone</note></tuple>"))
        << text;
    EXPECT_NE(std::string::npos, text.find("<tuple id=\"_")) << text;
    EXPECT_NE(std::string::npos, text.find("<basic>closed</basic>")) << text;
    EXPECT_EQ(1u, Count(text, "xmlns:rpid=")) << text;

    PresenceStatus status;
    ASSERT_EQ(kSuccess, pjsip_pres_parse_pidf(text, &status));
    ASSERT_EQ(2u, status.info.size());
    EXPECT_TRUE(status.info[0].basicOpen);
    EXPECT_EQ("t-1", status.info[0].tupleId);
    EXPECT_EQ("sip:alice@sip.test", status.info[0].contact);
    EXPECT_EQ(kClassBusiness, status.info[0].presenceClass);
    EXPECT_EQ(kRpidActivityBusy, status.info[0].rpid.activity);
    EXPECT_EQ("on the phone", status.info[0].rpid.note);
    EXPECT_EQ("Alice", status.info[0].cipid.displayName);
    EXPECT_FALSE(status.info[1].basicOpen);
    EXPECT_EQ('_', status.info[1].tupleId[0]);
    EXPECT_EQ("tel:+4420", status.info[1].contact);
    EXPECT_EQ(kClassPersonal, status.info[1].presenceClass);

    EXPECT_EQ(kBadPidf, pjsip_pres_parse_pidf("<dialog-info/>", &status));
    EXPECT_EQ(kBadPidf, pjsip_pres_parse_pidf("not xml", &status));
    // Entities are not expanded from outside the document.
    EXPECT_EQ(kSuccess,
              pjsip_pres_parse_pidf("<!DOCTYPE presence [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                    "<presence><tuple id=\"a\"><contact>&x;</contact></tuple></presence>",
                                    &status));
    ASSERT_EQ(1u, status.info.size());
    EXPECT_EQ(std::string::npos, status.info[0].contact.find("root:"));
}

} // namespace
