// Resource-list bodies: the Content-Type parameters, the multipart split, the RLMI list and the
// presence records made of its resources and their PIDF parts.
#include <gtest/gtest.h>

#include <string>

#include "ResourceList.h"

namespace
{

using namespace sipua;

TEST(ResourceListTest, ContentTypeParameters)
{
    const struct
    {
        std::string text;
        Status status;
        std::string type;
        std::string start;
        std::string boundary;
    } cases[] = {
        {"type=\"application/"
         "rlmi+xml\";start=\"<nXYxAE@pres.example.com>\";boundary=\"50UBfW7LSCVLtggUPjxv\"",
         kSuccess, "application/rlmi+xml", "<nXYxAE@pres.example.com>", "50UBfW7LSCVLtggUPjxv"},
        {" type=application/rlmi+xml ; charset=utf-8; boundary=b1", kSuccess, "application/rlmi+xml", "",
         "b1"},
        {";boundary=\"a;b\"", kSuccess, "", "", "a;b"},
        {"", kSuccess, "", "", ""},
        {"type", kBadContent, "", "", ""},
        {"type=;boundary=b", kBadContent, "", "", ""},
        {"boundary=\"open", kBadContent, "", "", ""},
        {"=x", kBadContent, "", "", ""},
        {"boundary=\"b\" junk", kBadContent, "", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string type, start, boundary;
        ASSERT_EQ(c.status, rlmi_parse_multipart_ctype_params(c.text, &type, &start, &boundary));
        if (c.status != kSuccess)
            continue;
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.start, start);
        EXPECT_EQ(c.boundary, boundary);
    }
}

TEST(ResourceListTest, MultipartSplit)
{
    const std::string body =
        "preamble\r\n--B\r\nContent-ID: <a>\r\nContent-Type: text/plain\r\n\r\nfirst\r\nline"
        "\r\n--B\r\nContent-ID: b\r\n\r\n\r\n--B--\r\nepilogue";
    std::vector<MultipartPart> parts;
    ASSERT_EQ(kSuccess, rlmi_parse_multipart_content(body, "B", &parts));
    ASSERT_EQ(2u, parts.size());
    EXPECT_EQ("first\r\nline", body.substr(parts[0].start, parts[0].length));
    ASSERT_NE(nullptr, rlmi_get_header(parts[0], "content-type"));
    EXPECT_EQ("text/plain", *rlmi_get_header(parts[0], "content-type"));
    EXPECT_EQ(nullptr, rlmi_get_header(parts[1], "Content-Type"));
    EXPECT_EQ(0u, parts[1].length);
    EXPECT_EQ(&parts[0], rlmi_get_element_content(parts, "a"));
    EXPECT_EQ(&parts[1], rlmi_get_element_content(parts, "<b>"));
    EXPECT_EQ(nullptr, rlmi_get_element_content(parts, "c"));

    const std::string bad[] = {
        "no delimiter at all",
        "--B--\r\n",                                // no part
        "--B\r\nContent-ID: a\r\n\r\nunterminated", // no closing delimiter
        "--B\r\nnot a header\r\n\r\nx\r\n--B--",    // a header line without colon
        "--B\r\nContent-ID: a\r\n",                 // headers never end
    };
    for (const std::string& text : bad)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(kBadContent, rlmi_parse_multipart_content(text, "B", &parts));
    }
}

TEST(ResourceListTest, RlmiList)
{
    RlmiList list;
    ASSERT_EQ(
        kSuccess,
        rlmi_parse_xml("<list xmlns=\"urn:ietf:params:xml:ns:rlmi\" uri=\"sip:team@sip.test\" version=\"7\" "
                       "fullState=\"false\"><name xml:lang=\"en\">Team</name>"
                       "<resource uri=\"sip:bob@sip.test\"><name>Bob</name>"
                       "<instance id=\"i1\" state=\"active\" cid=\"bob@x\"/>"
                       "<instance id=\"i2\" state=\"terminated\" reason=\"rejected\"/></resource>"
                       "<resource uri=\"sip:carol@sip.test\"/></list>",
                       &list));
    EXPECT_EQ("sip:team@sip.test", list.uri);
    EXPECT_EQ(7, list.version);
    EXPECT_EQ(0, list.fullState);
    EXPECT_EQ("", list.cid);
    ASSERT_EQ(1u, list.names.size());
    EXPECT_EQ("Team", list.names[0].text);
    EXPECT_EQ("en", list.names[0].lang);
    ASSERT_EQ(2u, list.resources.size());
    EXPECT_EQ("Bob", list.resources[0].names[0].text);
    ASSERT_EQ(2u, list.resources[0].instances.size());
    EXPECT_EQ("bob@x", list.resources[0].instances[0].cid);
    EXPECT_EQ("rejected", list.resources[0].instances[1].reason);
    EXPECT_TRUE(list.resources[1].instances.empty());

    const std::string bad[] = {
        "not xml",
        "<list version=\"1\" fullState=\"true\"/>",
        "<list uri=\"u\" fullState=\"true\"/>",
        "<list uri=\"u\" version=\"1\"/>",
        "<list uri=\"u\" version=\"1\" fullState=\"true\"><resource/></list>",
        "<list uri=\"u\" version=\"1\" fullState=\"true\"><resource uri=\"r\"><instance "
        "state=\"a\"/></resource>"
        "</list>",
        "<list uri=\"u\" version=\"1\" fullState=\"true\"><resource uri=\"r\"><instance id=\"a\"/></resource>"
        "</list>",
    };
    for (const std::string& text : bad)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(kBadContent, rlmi_parse_xml(text, &list));
    }
}

std::string Part(const std::string& headers, const std::string& content)
{
    return "--R\r\n" + headers + "\r\n" + content + "\r\n";
}

std::string Pidf(const std::string& tuples)
{
    return "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" xmlns:r=\"urn:ietf:params:xml:ns:pidf:rpid\" "
           "entity=\"sip:bob@sip.test\">" +
           tuples + "<person id=\"p\"><r:activities><r:busy/></r:activities></person></presence>";
}

std::string Tuple(const std::string& id, const std::string& presenceClass, const std::string& contact)
{
    return "<tuple id=\"" + id + "\"><status><basic>open</basic></status>" +
           (presenceClass.empty() ? "" : "<r:class>" + presenceClass + "</r:class>") + "<contact>" + contact +
           "</contact><note>n-" + id + "</note></tuple>";
}

const std::string kList =
    "<list uri=\"sip:team@sip.test\" version=\"1\" fullState=\"true\">"
    "<resource uri=\"sip:bob@sip.test\"><instance id=\"1\" state=\"active\" cid=\"bob\"/>"
    "</resource><resource uri=\"sip:carol@sip.test\">"
    "<instance id=\"2\" state=\"pending\" reason=\"probation\"/></resource></list>";

TEST(ResourceListTest, ResourcesBecomePresenceRecords)
{
    std::string tuples =
        Tuple("main", "presence", "sip:bob@pc") + Tuple("work", "business", "sip:bob@office");
    for (int i = 0; i < 9; ++i)
        tuples += Tuple("t" + std::to_string(i), "team", "sip:bob@" + std::to_string(i));
    const std::string body =
        "ignored preamble\r\n" + Part("Content-Type: application/rlmi+xml\r\nContent-ID: <root>\r\n", kList) +
        Part("Content-ID: <bob>\r\nContent-Type: application/pidf+xml;charset=utf-8\r\n", Pidf(tuples)) +
        "--R--\r\n";
    PresenceStatus status;
    ASSERT_EQ(kSuccess, pjsip_pres_parse_multipart_related(
                            "type=\"application/rlmi+xml\";start=\"root\";boundary=R", body, &status));
    ASSERT_EQ(2u, status.info.size());
    const ParsedPresenceInfo& bob = status.info[0];
    EXPECT_EQ("sip:bob@sip.test", bob.contact);
    EXPECT_EQ("active", bob.instanceState);
    EXPECT_TRUE(bob.basicOpen);
    EXPECT_EQ("main", bob.tupleId);
    EXPECT_EQ(kClassPresence, bob.presenceClass);
    EXPECT_EQ(kRpidActivityBusy, bob.rpid.activity);
    // Eight other-class tuples are kept, the ninth and tenth are dropped.
    ASSERT_EQ(kMaxOtherClassTuples, bob.others.size());
    EXPECT_EQ(kClassBusiness, bob.others[0].presenceClass);
    EXPECT_EQ("sip:bob@office", bob.others[0].contact);
    EXPECT_EQ("n-work", bob.others[0].note);
    EXPECT_EQ("sip:bob@6", bob.others[7].contact);
    const ParsedPresenceInfo& carol = status.info[1];
    EXPECT_EQ("sip:carol@sip.test", carol.contact);
    EXPECT_EQ("pending", carol.instanceState);
    EXPECT_EQ("probation", carol.instanceReason);
    EXPECT_FALSE(carol.basicOpen);
}

TEST(ResourceListTest, BodiesThatDoNotMatchAreRefused)
{
    const std::string pidfPart =
        Part("Content-ID: <bob>\r\nContent-Type: application/pidf+xml\r\n", Pidf(""));
    const struct
    {
        std::string parameters;
        std::string body;
        Status status;
    } cases[] = {
        {"type=\"application/pidf+xml\";boundary=R", Part("", kList) + pidfPart + "--R--", kBadContent},
        {"boundary=R", Part("", kList) + pidfPart + "--R--", kBadContent},
        {"type=application/rlmi+xml;boundary=R;start=nothere", Part("", kList) + pidfPart + "--R--",
         kBadContent},
        {"type=application/rlmi+xml;boundary=X", Part("", kList) + pidfPart + "--R--", kBadContent},
        // The first part is the root without "start"; the PIDF part lacks its Content-Type.
        {"type=application/rlmi+xml;boundary=R",
         Part("", kList) + Part("Content-ID: <bob>\r\n", Pidf("")) + "--R--", kBadContent},
        {"type=application/rlmi+xml;boundary=R",
         Part("", kList) + Part("Content-ID: <bob>\r\nContent-Type: application/pidf+xml\r\n", "<broken") +
             "--R--",
         kBadContent},
        {"type=application/rlmi+xml;boundary=R", Part("", kList) + "--R--", kBadContent},
        // A part of another type is not read, and not an error.
        {"type=application/rlmi+xml;boundary=R",
         Part("", kList) + Part("Content-ID: <bob>\r\nContent-Type: text/plain\r\n", "hello") + "--R--",
         kSuccess},
        {"type=application/rlmi+xml;boundary=R", Part("", kList) + pidfPart + "--R--", kSuccess},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.parameters + "\n" + c.body);
        PresenceStatus status;
        EXPECT_EQ(c.status, pjsip_pres_parse_multipart_related(c.parameters, c.body, &status));
    }
}

} // namespace
