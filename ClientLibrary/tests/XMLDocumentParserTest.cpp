/*
 * Parses XML text into an XMLDocument and mostly checks the result by writing it out again and
 * comparing strings. Most tests use the static Decode on a whole buffer; the others drive a parser
 * by hand, calling Create first and then Parse with a flag that marks the last piece. The document
 * receives its root only when parsing succeeds, whereas a header arrives as soon as it is read.
 * The later tests take elements out of parsed trees, copy them or mix them with heap elements,
 * then delete the source to prove that nothing still depends on it.
 */
#include "XMLDocumentParser.h"
#include "XMLTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Decodes the text into a fresh document and writes it back without line breaks.
std::string Reencoded(const std::string& input, bool* decoded)
{
    // The document is written even when decoding fails; success is reported separately through the
    // pointer.
    XMLDocument document;
    *decoded = XMLDocumentParser::Decode(BufferOf(input), document);
    return Encoded(document, false);
}
} // namespace

TEST(XMLDocumentParserTest, DecodeBuildsTheModel)
{
    // An element keeps text or children, not both: in the sibling case "x" is lost because <b>
    // goes on to hold <c>, while "zz" stays because <d> is a leaf. Blank text in a leaf is kept,
    // and an element without text is written self-closed however it was spelled in the input.
    const struct
    {
        const char* label;
        const char* input;
        const char* written;
    } cases[] = {
        {"text around a child is dropped", "<r> before <c>x</c> after </r>", "<r><c>x</c></r>"},
        {"blank text is kept", "<r>  \n </r>", "<r>  \n </r>"},
        {"empty leaf has no text", "<r></r>", "<r/>"},
        {"self-closed leaf has no text", "<r/>", "<r/>"},
        {"declaration without encoding", "<?xml version=\"1.0\"?><r/>", "<?xml version=\"1.0\"?><r/>"},
        {"declaration keeps the encoding", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r/>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><r/>"},
        {"names are cleaned", "<xmlData><_1/></xmlData>", "<Data><_1/></Data>"},
        {"entities come back escaped", "<r a=\"&lt;&amp;\">&#60;&apos;<![CDATA[&]]></r>",
         "<r a=\"&lt;&amp;\">&lt;&apos;&amp;</r>"},
        {"deep nesting", "<a><b><c><d>t</d></c><e/></b></a>", "<a><b><c><d>t</d></c><e/></b></a>"},
        {"siblings after a deeper element keep only their own text",
         "<r><a><b>x<c>y</c></b><d>zz</d></a><e></e><f>w</f><g> <h/></g><i/></r>",
         "<r><a><b><c>y</c></b><d>zz</d></a><e/><f>w</f><g><h/></g><i/></r>"},
        {"prefixed names", "<s:Envelope xmlns:s=\"urn:s\"><s:Body/></s:Envelope>",
         "<s:Envelope xmlns:s=\"urn:s\"><s:Body/></s:Envelope>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        bool decoded = false;
        EXPECT_EQ(Reencoded(c.input, &decoded), c.written);
        EXPECT_TRUE(decoded);
    }
}

TEST(XMLDocumentParserTest, TextSplitByExpatIsJoinedAndNoTextMeansNone)
{
    // Expat may report one run of text in several calls, typically breaking at entities and line
    // ends, so "x", "&", "y", the line feed and "z" have to be joined into one string.
    XMLDocument document;
    ASSERT_TRUE(XMLDocumentParser::Decode(BufferOf("<r><a>x&amp;y\nz</a><b></b></r>"), document));
    XMLElement* root = document.GetRootElement();
    ASSERT_NE(root, nullptr);
    // Having no text is a null pointer, not an empty string, for a parent as well as for the empty
    // leaf <b>.
    EXPECT_EQ(root->GetText(), nullptr);
    ASSERT_EQ(root->GetChildren().Count(), 2);
    ASSERT_NE(root->GetChildren().Get(0)->GetText(), nullptr);
    EXPECT_EQ(Utf8Of(*root->GetChildren().Get(0)->GetText()), "x&y\nz");
    EXPECT_EQ(root->GetChildren().Get(1)->GetText(), nullptr);
}

TEST(XMLDocumentParserTest, AttributesAreCopiedIntoTheElement)
{
    XMLDocument document;
    ASSERT_TRUE(
        XMLDocumentParser::Decode(BufferOf("<r xmlns:ns=\"urn:x\" ns:id=\"7\" idref=\"9\"/>"), document));
    XMLElement* root = document.GetRootElement();
    ASSERT_NE(root, nullptr);
    // The namespace declaration counts as an ordinary attribute, which makes three.
    EXPECT_EQ(root->GetAttributes().Count(), 3);
    ASSERT_NE(root->GetAttribute(CLString(L"id"), true), nullptr);
    // With the prefix ignored, "id" finds "ns:id" and must not stop at "idref"; the exact lookup
    // below finds nothing.
    EXPECT_EQ(Utf8Of(*root->GetAttribute(CLString(L"id"), true)), "7");
    EXPECT_EQ(root->GetAttribute(CLString(L"id"), false), nullptr);
}

TEST(XMLDocumentParserTest, RoundTripsKeepTheModel)
{
    XMLDocument original;
    // The header, the root and the child elements are handed over to the document and its tree, so
    // the test deletes none of them.
    auto* header = new XMLHeader();
    header->SetEncoding(CLString(L"UTF-8"));
    original.SetHeader(header);
    auto* root = new XMLElement(CLString(L"request"));
    root->SetAttribute(CLString(L"type"), CLString(L"Check\"Update'<&>"));
    auto* child = new XMLElement(CLString(L"text"));
    // The text mixes markup characters, a line break and characters of two, three and four UTF-8
    // bytes.
    child->SetText(Utf8Text("A&B <c> \"q\" 'a' \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 \n two lines"));
    root->AddChild(child);
    root->AddChild(new XMLElement(CLString(L"none")));
    original.SetRootElement(root);

    for (bool pretty : {false, true})
    {
        SCOPED_TRACE(pretty);
        const std::string written = Encoded(original, pretty);
        XMLDocument decoded;
        ASSERT_TRUE(XMLDocumentParser::Decode(BufferOf(written), decoded));
        // Pretty output puts line breaks between elements. On reading they are text around
        // children and dropped, so writing again gives the same string and does not gather extra
        // breaks.
        EXPECT_EQ(Encoded(decoded, pretty), written);
        XMLElement* text = decoded.GetRootElement()->GetChildren().Get(0);
        ASSERT_NE(text->GetText(), nullptr);
        EXPECT_EQ(*text->GetText(), *child->GetText());
    }
}

TEST(XMLDocumentParserTest, FailedDecodeKeepsTheRootButTakesTheHeader)
{
    XMLDocument document;
    document.SetRootElement(new XMLElement(CLString(L"kept")));

    // An empty buffer fails before anything is read, so the document keeps its root and still has
    // no header.
    EXPECT_FALSE(XMLDocumentParser::Decode(CLBuffer(), document));
    EXPECT_EQ(Encoded(document, false), "<kept/>");

    // The declaration is complete before the tags stop matching, so the header is already in the
    // document when the parse fails. The half-built tree is not installed and the old root stays.
    EXPECT_FALSE(XMLDocumentParser::Decode(
        BufferOf("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><b><c>text</c><d></a>"), document));
    EXPECT_EQ(Encoded(document, false), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kept/>");
}

TEST(XMLDocumentParserTest, ErrorOfAFailedParseIsReported)
{
    XMLDocument document;
    XMLDocumentParser parser(document);
    ASSERT_TRUE(parser.Create());
    EXPECT_FALSE(parser.Parse("<a><b></a>", true));
    // 7 is Expat's code for a mismatched tag: </a> arrives while <b> is still open.
    EXPECT_EQ(parser.GetErrorCode(), 7);
    CLString message;
    parser.GetErrorString(message);
    EXPECT_EQ(Utf8Of(message), "mismatched tag");
    EXPECT_EQ(document.GetRootElement(), nullptr);
}

TEST(XMLDocumentParserTest, DocumentFedInPiecesGetsItsRootOnceClosed)
{
    XMLDocument document;
    XMLDocumentParser parser(document);
    ASSERT_TRUE(parser.Create());
    // False says that more input follows. The text of <c> is cut between "x" and "y" and must come
    // out as "xy".
    EXPECT_TRUE(parser.Parse("<r a=\"1\"><c>x", false));
    // Until the root element is closed the document shows no root, so a half-built tree is not
    // visible.
    EXPECT_EQ(document.GetRootElement(), nullptr);
    EXPECT_TRUE(parser.Parse("y</c><d/>", false));
    EXPECT_EQ(document.GetRootElement(), nullptr);
    EXPECT_TRUE(parser.Parse("</r>", true));
    EXPECT_EQ(Encoded(document, false), "<r a=\"1\"><c>xy</c><d/></r>");
}

TEST(XMLDocumentParserTest, LongNamesValuesAndTextSurvive)
{
    const std::string name(300, 'n');
    const std::string value(1000, 'v');
    // The text takes 5004 bytes in UTF-8: 5000 letters and one character of four bytes. Names,
    // values and text must come back uncut at these lengths.
    const std::string text = std::string(5000, 't') + "\xf0\x9f\x98\x80";
    const std::string input = "<" + name + " a=\"" + value + "\">" + text + "</" + name + ">";
    bool decoded = false;
    EXPECT_EQ(Reencoded(input, &decoded), input);
    EXPECT_TRUE(decoded);
}

TEST(XMLDocumentParserTest, CreateStartsEachDocumentAfresh)
{
    // Each document is fed whole or in pieces; what the one before left behind, closed or still
    // open after a failure, must not reach the next.
    const struct
    {
        const char* label;
        std::vector<const char*> pieces;
        bool parsed;
        // What the shared document writes after this entry. For the failed one that is still the
        // output of the entry before it, since a failure leaves the root alone.
        const char* written;
    } documents[] = {
        {"whole", {"<first><a>1</a></first>"}, true, "<first><a>1</a></first>"},
        {"in two pieces", {"<second><b>", "2</b></second>"}, true, "<second><b>2</b></second>"},
        {"broken in its second piece", {"<third><c>3", "</d>"}, false, "<second><b>2</b></second>"},
        {"in pieces after a failure", {"<fourth>", "<e/>", "</fourth>"}, true, "<fourth><e/></fourth>"},
        {"whole after pieces", {"<fifth>5</fifth>"}, true, "<fifth>5</fifth>"},
    };
    XMLDocument document;
    XMLDocumentParser parser(document);
    for (const auto& d : documents)
    {
        SCOPED_TRACE(d.label);
        // The same parser is reused, so Create has to come before each document to drop the state
        // of the last one, including elements left open by a failure.
        ASSERT_TRUE(parser.Create());
        bool parsed = true;
        // Feeding stops at the first failure. Only the last index passes true: with two pieces the
        // calls get false, then true.
        for (std::size_t i = 0; i < d.pieces.size() && parsed; ++i)
            parsed = parser.Parse(d.pieces[i], i + 1 == d.pieces.size());
        EXPECT_EQ(parsed, d.parsed);
        EXPECT_EQ(Encoded(document, false), d.written);
    }
}

// The elements of a parsed document share one arena: whatever is taken out of the document, copied
// from it or left holding its texts must stay whole after the document is gone.
TEST(XMLDocumentParserTest, PartsTakenOrCopiedFromAParsedDocumentOutliveIt)
{
    const std::string input = "<r a=\"1\" ns:b=\"2\"><c k=\"v\">text</c><d><e x=\"y\"/></d><f>z</f></r>";
    // The source lives on the heap so that it can be deleted while the parts taken from it are
    // still in use.
    auto* source = new XMLDocument();
    ASSERT_TRUE(XMLDocumentParser::Decode(BufferOf(input), *source));
    XMLElement* root = source->GetRootElement();
    ASSERT_NE(root, nullptr);

    CLListIterator<XMLElement> first(root->GetChildren());
    // A new iterator stands before the first element, so one Next is needed to reach <c>.
    first.Next();
    // RemoveChild unlinks the element and hands it to the caller, who must delete it.
    XMLElement* taken = root->RemoveChild(first);
    ASSERT_NE(taken, nullptr);
    // With <c> gone, index 0 is now <d>. The copies below are also made after the removal, so they
    // lack <c> as well.
    auto* copiedElement = new XMLElement(*root->GetChildren().Get(0));
    const XMLDocument copied(*source);
    XMLDocument assigned;
    assigned = *source;
    const std::string rest = "<r a=\"1\" ns:b=\"2\"><d><e x=\"y\"/></d><f>z</f></r>";
    // From here on, reading any of the four parts would touch freed memory if it still pointed
    // into the source's arena.
    delete source;

    EXPECT_EQ(Encoded(*taken, false), "<c k=\"v\">text</c>");
    EXPECT_EQ(Encoded(*copiedElement, false), "<d><e x=\"y\"/></d>");
    EXPECT_EQ(Encoded(copied, false), rest);
    EXPECT_EQ(Encoded(assigned, false), rest);

    // The taken element still changes like any other.
    taken->SetText(CLString(L"a text longer than the one parsed"));
    // The key already exists, so its value is replaced and no second attribute appears.
    taken->SetAttribute(CLString(L"k"), CLString(L"w"));
    taken->SetName(CLString(L"renamed-element"));
    EXPECT_EQ(Encoded(*taken, false),
              "<renamed-element k=\"w\">a text longer than the one parsed</renamed-element>");
    delete taken;
    delete copiedElement;
}

TEST(XMLDocumentParserTest, ElementsMoveBetweenParsedDocumentsAndHeapElements)
{
    auto* from = new XMLDocument();
    XMLDocument to;
    ASSERT_TRUE(XMLDocumentParser::Decode(BufferOf("<a><m t=\"1\"><n>deep</n></m></a>"), *from));
    ASSERT_TRUE(XMLDocumentParser::Decode(BufferOf("<b><o/></b>"), to));

    CLListIterator<XMLElement> moved(from->GetRootElement()->GetChildren());
    moved.Next();
    // The element goes straight from one tree to the other with its attribute and its nested
    // child, and the receiving tree now owns it. AddChild appends, so it follows <o/>.
    to.GetRootElement()->AddChild(from->GetRootElement()->RemoveChild(moved));
    delete from;
    EXPECT_EQ(Encoded(to, false), "<b><o/><m t=\"1\"><n>deep</n></m></b>");

    // Into an element of the heap that outlives the second document as well.
    XMLElement holder(CLString(L"holder"));
    {
        // The inner scope destroys this document before the holder is written.
        XMLDocument again;
        ASSERT_TRUE(XMLDocumentParser::Decode(BufferOf("<c><p q=\"r\">s</p></c>"), again));
        CLListIterator<XMLElement> child(again.GetRootElement()->GetChildren());
        child.Next();
        // The child must be out of the tree before the next Decode, which frees whatever the tree
        // still holds.
        holder.AddChild(again.GetRootElement()->RemoveChild(child));
        // Parsing again into the same document frees the first tree.
        ASSERT_TRUE(XMLDocumentParser::Decode(BufferOf("<c2/>"), again));
        EXPECT_EQ(Encoded(again, false), "<c2/>");
    }
    EXPECT_EQ(Encoded(holder, false), "<holder><p q=\"r\">s</p></holder>");
}

// Texts handed out by pointer may be changed in place and grow out of their arena blocks; heap
// parts added to a parsed tree are the tree's to delete.
TEST(XMLDocumentParserTest, ParsedTreesTakeChangesAndHeapParts)
{
    XMLDocument document;
    ASSERT_TRUE(XMLDocumentParser::Decode(BufferOf("<r><t k=\"v\">x</t><u/></r>"), document));
    XMLElement* root = document.GetRootElement();
    XMLElement* text = root->GetChildren().Get(0);
    XMLElement* empty = root->GetChildren().Get(1);

    // Appending 300 characters to the one-letter text forces it to grow well past its parsed size.
    const std::wstring longer(300, L'y');
    ASSERT_NE(text->GetText(), nullptr);
    EXPECT_TRUE(text->GetText()->Append(longer.c_str()));
    ASSERT_NE(text->GetAttribute(CLString(L"k"), false), nullptr);
    EXPECT_TRUE(text->GetAttribute(CLString(L"k"), false)->Append(L" and more"));
    // The pointer overload takes over the string, so the tree has to free a heap text inside a
    // parsed element.
    empty->SetText(new CLString(L"heap text"));
    empty->SetAttribute(CLString(L"added"), CLString(L"1"));
    root->AddChild(new XMLElement(CLString(L"heap"), new CLString(L"h")));
    CLListIterator<XMLElement> position(root->GetChildren());
    position.Next();
    // The new element goes in after the iterator's position, which is <t>, so the order becomes t,
    // inserted, u, heap.
    root->InsertChild(position, new XMLElement(CLString(L"inserted")));
    // Copying the mixed tree must carry over both parsed and heap parts.
    XMLElement copy(*root);

    const std::string expected = "<r><t k=\"v and more\">x" + std::string(300, 'y') +
                                 "</t><inserted/><u added=\"1\">heap text</u><heap>h</heap></r>";
    EXPECT_EQ(Encoded(document, false), expected);
    EXPECT_EQ(Encoded(copy, false), expected);
}
