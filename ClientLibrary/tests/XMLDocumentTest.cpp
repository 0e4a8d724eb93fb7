/*
 * Covers the document as the owner of an optional header and an optional root, and the text it
 * writes for them. Setters and assignment free the part they replace, yet must cope with being
 * given the part already held. Output is compared both plain and pretty, where pretty ends each
 * line with CR LF.
 */
#include "XMLDocument.h"
#include "XMLTestSupport.h"

#include <gtest/gtest.h>

TEST(XMLDocumentTest, HeaderWritesTheDeclarationAndTheStyleSheet)
{
    // An empty encoding leaves out that attribute, and an empty style sheet URL leaves out the
    // whole second instruction.
    const struct
    {
        const wchar_t* encoding;
        const wchar_t* styleSheet;
        const char* plain;
        const char* pretty;
    } cases[] = {
        {L"", L"", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\"?>\r\n"},
        {L"UTF-8", L"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"},
        {L"", L"s.xsl", "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>",
         "<?xml version=\"1.0\"?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\r\n"},
    };
    for (const auto& c : cases)
    {
        XMLHeader header;
        header.SetEncoding(CLString(c.encoding));
        header.SetXSLStyleSheetURL(CLString(c.styleSheet));
        EXPECT_EQ(Encoded(header, false), c.plain);
        EXPECT_EQ(Encoded(header, true), c.pretty);
        // The copy must carry over the encoding and the style sheet.
        XMLHeader copy(header);
        EXPECT_EQ(Encoded(copy, true), c.pretty);
    }
}

TEST(XMLDocumentTest, EmptyDocumentWritesNothing)
{
    XMLDocument document;
    EXPECT_EQ(document.GetHeader(), nullptr);
    EXPECT_EQ(document.GetRootElement(), nullptr);
    EXPECT_EQ(Encoded(document, true), "");
}

TEST(XMLDocumentTest, UpdateRequestIsWrittenAsSixLines)
{
    XMLDocument document;
    auto* header = new XMLHeader();
    header->SetEncoding(CLString(L"UTF-8"));
    document.SetHeader(header);
    auto* request = new XMLElement(CLString(L"request"));
    request->SetAttribute(CLString(L"type"), CLString(L"CheckUpdate"));
    auto* application = new XMLElement(CLString(L"application"));
    application->AddChild(new XMLElement(CLString(L"id"), new CLString(L"A&B")));
    request->AddChild(application);
    document.SetRootElement(request);

    // Pretty output breaks lines without indenting. A parent's start and end tags get a line each,
    // while a leaf with text stays on one line; "A&B" is escaped on writing.
    EXPECT_EQ(Encoded(document, true), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                       "<request type=\"CheckUpdate\">\r\n"
                                       "<application>\r\n"
                                       "<id>A&amp;B</id>\r\n"
                                       "</application>\r\n"
                                       "</request>\r\n");
}

TEST(XMLDocumentTest, SettersReplaceOwnedPartsAndAcceptTheCurrentOnes)
{
    XMLDocument document;
    auto* root = new XMLElement(CLString(L"a"));
    document.SetRootElement(root);
    // Setting the current root again must do nothing. Deleting the old root first would leave the
    // document with a dangling pointer.
    document.SetRootElement(root);
    EXPECT_EQ(document.GetRootElement(), root);
    // The former root is deleted by the document here, so the local pointer must not be used
    // afterwards.
    document.SetRootElement(new XMLElement(CLString(L"b")));
    EXPECT_EQ(Encoded(document, false), "<b/>");
    document.SetRootElement(nullptr);
    EXPECT_EQ(document.GetRootElement(), nullptr);

    auto* header = new XMLHeader();
    document.SetHeader(header);
    document.SetHeader(header);
    EXPECT_EQ(document.GetHeader(), header);
    document.SetHeader(nullptr);
    EXPECT_EQ(Encoded(document, false), "");
}

TEST(XMLDocumentTest, CopiesAreDeep)
{
    auto* source = new XMLDocument();
    auto* header = new XMLHeader();
    header->SetEncoding(CLString(L"UTF-8"));
    source->SetHeader(header);
    auto* root = new XMLElement(CLString(L"r"));
    root->AddChild(new XMLElement(CLString(L"c"), new CLString(L"t")));
    source->SetRootElement(root);
    // The expected text is taken now because the source is deleted before the comparison.
    const std::string written = Encoded(*source, false);

    XMLDocument copy(*source);
    EXPECT_NE(copy.GetHeader(), source->GetHeader());
    EXPECT_NE(copy.GetRootElement(), source->GetRootElement());

    XMLDocument assigned;
    assigned.SetRootElement(new XMLElement(CLString(L"old")));
    assigned = *source;
    XMLDocument& alias = assigned;
    // Self-assignment through a reference must keep the content; freeing first would destroy what
    // is about to be copied.
    assigned = alias;
    delete source;
    EXPECT_EQ(Encoded(copy, false), written);
    EXPECT_EQ(Encoded(assigned, false), written);

    // Assigning an empty document also removes the header and root held so far.
    assigned = XMLDocument();
    EXPECT_EQ(Encoded(assigned, false), "");
}
