#include "XMLParser.h"
#include "OutsideXml.h"
#include "XMLLimits.h"
#include "XMLTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace
{
// Writes every event as one line of text; adjacent character data is joined, since expat may
// split one run of text into several calls.
class RecordingParser : public XMLParser
{
public:
    std::vector<std::string> events;
    std::vector<std::vector<wchar_t>> textUnits;

protected:
    void OnXMLDeclaration(const CLFixedString version, const CLFixedString encoding) override
    {
        Add("decl " + Utf8Of(version) + "|" + Utf8Of(encoding));
    }
    void OnStartElement(const CLFixedString name, const CLHashMap<CLFixedString>& attributes) override
    {
        std::vector<std::string> pairs;
        for (CLString* key : attributes.GetKeys())
            pairs.push_back(Utf8Of(*key) + "=" + Utf8Of(*attributes.Get(*key)));
        std::sort(pairs.begin(), pairs.end());
        std::string line = "start " + Utf8Of(name);
        for (const std::string& pair : pairs)
            line += " " + pair;
        Add(line);
    }
    void OnEndElement(const CLFixedString name) override { Add("end " + Utf8Of(name)); }
    void OnCharacterData(const wchar_t* text, int length) override
    {
        const std::string piece = Utf8Of(CLString(text, static_cast<unsigned long>(length)));
        if (!events.empty() && events.back().rfind("text ", 0) == 0)
        {
            events.back() += piece;
            textUnits.back().insert(textUnits.back().end(), text, text + length);
        }
        else
        {
            Add("text " + piece);
            textUnits.emplace_back(text, text + length);
        }
    }
    void OnStartDocument() override { Add("start-document"); }
    void OnEndDocument() override { Add("end-document"); }

private:
    void Add(const std::string& event) { events.push_back(event); }
};

using Events = std::vector<std::string>;
} // namespace

TEST(XMLParserTest, WellFormedDocumentsGiveTheirEventsInOrder)
{
    const struct
    {
        const char* label;
        const char* input;
        Events events;
    } cases[] = {
        {"attributes",
         "<e a=\"1\" b=\"2\"/>",
         {"start-document", "start e a=1 b=2", "end e", "end-document"}},
        {"declaration",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><e/>",
         {"start-document", "decl 1.0|UTF-8", "start e", "end e", "end-document"}},
        {"declaration without encoding",
         "<?xml version=\"1.0\"?><e/>",
         {"start-document", "decl 1.0|", "start e", "end e", "end-document"}},
        {"prefixes are kept, no namespace processing",
         "<ns:root xmlns:ns=\"urn:x\" ns:id=\"7\"><ns:child xmlns=\"urn:d\"/></ns:root>",
         {"start-document", "start ns:root ns:id=7 xmlns:ns=urn:x", "start ns:child xmlns=urn:d",
          "end ns:child", "end ns:root", "end-document"}},
        {"entities and character references",
         "<e a=\"&lt;&amp;&quot;&#x41;\">&lt;&gt;&amp;&apos;&quot;&#65;&#x20AC;</e>",
         {"start-document", "start e a=<&\"A", "text <>&'\"A\xe2\x82\xac", "end e", "end-document"}},
        {"CDATA arrives as text",
         "<e><![CDATA[<not> & markup]]></e>",
         {"start-document", "start e", "text <not> & markup", "end e", "end-document"}},
        {"UTF-8 names, values and text",
         "<\xc3\xa9l k\xc3\xbc=\"\xc3\xbc\">\xe6\x97\xa5\xe6\x9c\xac</\xc3\xa9l>",
         {"start-document", "start \xc3\xa9l k\xc3\xbc=\xc3\xbc", "text \xe6\x97\xa5\xe6\x9c\xac",
          "end \xc3\xa9l", "end-document"}},
        {"characters above U+FFFF",
         "<e a=\"\xf0\x9f\x98\x80\">\xf0\x9f\x98\x80&#x10348;</e>",
         {"start-document", "start e a=\xf0\x9f\x98\x80", "text \xf0\x9f\x98\x80\xf0\x90\x8d\x88", "end e",
          "end-document"}},
        {"declared Latin-1 input",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><e>\xe9</e>",
         {"start-document", "decl 1.0|ISO-8859-1", "start e", "text \xc3\xa9", "end e", "end-document"}},
        {"comments, processing instructions and the doctype are silent",
         "<!DOCTYPE e><!--c--><?pi data?><e><!--inner--></e>",
         {"start-document", "start e", "end e", "end-document"}},
        {"line ends are normalised",
         "<e>a\r\nb</e>",
         {"start-document", "start e", "text a\nb", "end e", "end-document"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        RecordingParser parser;
        ASSERT_TRUE(parser.Create());
        EXPECT_TRUE(parser.Parse(c.input, true));
        EXPECT_EQ(parser.events, c.events);
        EXPECT_EQ(parser.GetErrorCode(), 0);
    }
}

TEST(XMLParserTest, CharacterAboveU10000ArrivesAsTwoSurrogateUnits)
{
    RecordingParser parser;
    ASSERT_TRUE(parser.Create());
    ASSERT_TRUE(parser.Parse("<e>x\xf0\x9f\x98\x80</e>", true));
    ASSERT_EQ(parser.textUnits.size(), 1u);
    EXPECT_EQ(parser.textUnits[0], (std::vector<wchar_t>{L'x', 0xD83D, 0xDE00}));
}

TEST(XMLParserTest, BufferFormTakesTheByteOrderMark)
{
    // <e>é</e> in UTF-16LE with its byte-order mark: zero bytes that only the buffer form can carry.
    const std::string utf16 = std::string("\xff\xfe<\0e\0>\0\xe9\0<\0/\0e\0>\0", 18);
    RecordingParser parser;
    ASSERT_TRUE(parser.Create());
    EXPECT_TRUE(parser.Parse(BufferOf(utf16), true));
    EXPECT_EQ(parser.events, (Events{"start-document", "start e", "text \xc3\xa9", "end e", "end-document"}));
}

TEST(XMLParserTest, MalformedInputFailsWithExpatsCodeAndMessage)
{
    const struct
    {
        const char* label;
        std::string input;
        int code;
        const char* message;
    } cases[] = {
        {"nothing", "", 3, "no element found"},
        {"unclosed root", "<a>", 3, "no element found"},
        {"mismatched tag", "<a></b>", 7, "mismatched tag"},
        {"undefined entity", "<a>&bogus;</a>", 11, "undefined entity"},
        {"duplicate attribute", "<a x=\"1\" x=\"2\"/>", 8, "duplicate attribute"},
        {"two roots", "<a/><b/>", 9, "junk after document element"},
        {"invalid UTF-8", "<a>\xff</a>", 4, "not well-formed (invalid token)"},
        {"encoded surrogate", "<a>\xed\xa0\x80</a>", 4, "not well-formed (invalid token)"},
        {"cut four-byte sequence", "<a>\xf0\x9f\x98</a>", 4, "not well-formed (invalid token)"},
        {"surrogate reference", "<a>&#xD800;</a>", 14, "reference to invalid character number"},
        {"unquoted attribute", "<a x=1/>", 4, "not well-formed (invalid token)"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-nothing\"?><a/>", 18, "unknown encoding"},
        {"entity expansion bomb",
         "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><a>&f;</a>",
         43, "limit on input amplification factor (from DTD and entities) breached"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        RecordingParser parser;
        ASSERT_TRUE(parser.Create());
        EXPECT_FALSE(parser.Parse(c.input.c_str(), true));
        EXPECT_EQ(parser.GetErrorCode(), c.code);
        CLString message(L"unchanged");
        parser.GetErrorString(message);
        EXPECT_EQ(Utf8Of(message), c.message);
        ASSERT_FALSE(parser.events.empty());
        EXPECT_EQ(parser.events.front(), "start-document");
        EXPECT_NE(parser.events.back(), "end-document");
    }
}

TEST(XMLParserTest, ErrorStringIsLeftAloneWithoutAnError)
{
    RecordingParser parser;
    ASSERT_TRUE(parser.Create());
    ASSERT_TRUE(parser.Parse("<a/>", true));
    CLString message(L"unchanged");
    parser.GetErrorString(message);
    EXPECT_EQ(Utf8Of(message), "unchanged");
}

TEST(XMLParserTest, EmptyBufferAndNullTextFailWithoutEvents)
{
    RecordingParser parser;
    ASSERT_TRUE(parser.Create());
    EXPECT_FALSE(parser.Parse(CLBuffer(), true));
    EXPECT_FALSE(parser.Parse(static_cast<const char*>(nullptr), true));
    EXPECT_TRUE(parser.events.empty());
}

TEST(XMLParserTest, EachPieceSeesBothDocumentOperations)
{
    RecordingParser parser;
    ASSERT_TRUE(parser.Create());
    EXPECT_TRUE(parser.Parse("<a>te", false));
    EXPECT_TRUE(parser.Parse(BufferOf("xt</a>"), true));
    EXPECT_EQ(parser.events, (Events{"start-document", "start a", "text te", "end-document", "start-document",
                                     "text xt", "end a", "end-document"}));
}

TEST(XMLParserTest, CreateStartsAFreshParse)
{
    RecordingParser parser;
    ASSERT_TRUE(parser.Create());
    EXPECT_FALSE(parser.Parse("<a></b>", true));
    ASSERT_TRUE(parser.Create());
    EXPECT_EQ(parser.GetErrorCode(), 0);
    parser.Destroy();
    ASSERT_TRUE(parser.Create());
    parser.events.clear();
    EXPECT_TRUE(parser.Parse("<b/>", true));
    EXPECT_EQ(parser.events, (Events{"start-document", "start b", "end b", "end-document"}));
}

TEST(XMLParserTest, BufferBeyondTwoGigabytesIsHandedOverWhole)
{
    // A sparse mapping: only the first page is touched. The bytes after "<a>" are zeros, which
    // expat must see (and reject) rather than the parse stopping at the first zero byte.
    const std::size_t size = static_cast<std::size_t>(INT_MAX) + 4096;
    void* block =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    std::copy_n("<a>", 3, static_cast<char*>(block));
    CLBuffer buffer;
    buffer.Wrap(block, size);
    buffer.SetPosition(size);

    RecordingParser parser;
    ASSERT_TRUE(parser.Create());
    EXPECT_FALSE(parser.Parse(buffer, true));
    EXPECT_EQ(parser.GetErrorCode(), 4); // not well-formed (invalid token), at the first zero byte

    buffer.UnWrap();
    munmap(block, size);
}

#ifndef NDEBUG
TEST(XMLParserDeathTest, ParseWithoutCreateIsAProgrammingError)
{
    EXPECT_DEATH(
        {
            RecordingParser parser;
            parser.Parse("<a/>", true);
        },
        "m_p != NULL");
}
#endif

TEST(XMLParserTest, LargeBufferIsParsedAcrossPieces)
{
    // Larger than one piece handed to expat, so the text run spans piece boundaries.
    class CountingParser : public XMLParser
    {
    public:
        long units = 0;
        int elements = 0;

    protected:
        void OnStartElement(const CLFixedString, const CLHashMap<CLFixedString>&) override { ++elements; }
        void OnCharacterData(const wchar_t*, int length) override { units += length; }
    };
    const long textLength = 40L * 1024 * 1024;
    const std::string document = "<a>" + std::string(static_cast<std::size_t>(textLength), 'x') + "<b/></a>";
    CountingParser parser;
    ASSERT_TRUE(parser.Create());
    EXPECT_TRUE(parser.Parse(BufferOf(document), true));
    EXPECT_EQ(parser.units, textLength);
    EXPECT_EQ(parser.elements, 2);
}

// Elements nested deeper than the bound stop the parse at the first one too deep: nothing of it
// or after it reaches the handlers, and the error names the bound.
TEST(XMLParserTest, ADocumentNestedDeeperThanTheBoundIsRefused)
{
    const struct
    {
        int levels;
        bool accepted;
    } cases[] = {
        {XMLLimits::kMaxDepth, true}, {XMLLimits::kMaxDepth + 1, false}, {OutsideXml::kDeepLevels, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.levels);
        RecordingParser parser;
        ASSERT_TRUE(parser.Create());
        EXPECT_EQ(parser.Parse(OutsideXml::Nested(c.levels, "<a>", "</a>").c_str(), true), c.accepted);
        const long starts = std::count(parser.events.begin(), parser.events.end(), std::string("start a"));
        EXPECT_EQ(starts, std::min(c.levels, XMLLimits::kMaxDepth));
        CLString message;
        parser.GetErrorString(message);
        if (c.accepted)
        {
            EXPECT_EQ(parser.GetErrorCode(), 0);
            continue;
        }
        EXPECT_EQ(parser.GetErrorCode(), 35); // XML_ERROR_ABORTED
        EXPECT_EQ(Utf8Of(message), XMLLimits::kTooDeep);
        EXPECT_EQ(std::count(parser.events.begin(), parser.events.end(), std::string("end a")), 0);
    }
}

// The bound counts the open elements, not all of them: a long flat document passes.
TEST(XMLParserTest, ManySiblingsAreNoDepth)
{
    RecordingParser parser;
    ASSERT_TRUE(parser.Create());
    EXPECT_TRUE(parser.Parse(OutsideXml::Padded(OutsideXml::kLargeBytes, "<a>", "</a>").c_str(), true));
    // A later document on the same parser starts at depth 0 again.
    ASSERT_TRUE(parser.Create());
    EXPECT_TRUE(parser.Parse(OutsideXml::Nested(XMLLimits::kMaxDepth, "<a>", "</a>").c_str(), true));
}
