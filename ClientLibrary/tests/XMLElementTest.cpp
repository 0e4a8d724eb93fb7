/*
 * Tests a single element and the tree below it: how names are cleaned, how attributes are found,
 * who owns texts and children, and what is written. An element owns its text and children, so most
 * tests pass in fresh heap objects and delete only what RemoveChild returns. Written output serves
 * as the measure of equality when trees are copied or assigned. The last test builds a very deep
 * chain to show that depth does not use up the call stack.
 */
#include "XMLElement.h"
#include "XMLTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Reads the names in list order, so a comparison checks the sequence as well as the content.
std::vector<std::string> ChildNames(const XMLElement& element)
{
    std::vector<std::string> names;
    for (XMLElement* child : element.GetChildren())
        names.push_back(Utf8Of(child->GetName()));
    return names;
}
} // namespace

TEST(XMLElementTest, CheckElementNameCleansNames)
{
    // Leading digits and punctuation go, and so does "xml" in any case, repeatedly: "XmLxmlData"
    // loses "XmL", then "xml", and leaves "Data". Blanks and markup characters go wherever they
    // stand, but dots and digits after the start stay. If nothing remains the name becomes
    // "undefined".
    const struct
    {
        const char* given;
        const char* expected;
    } cases[] = {
        {"item", "item"},
        {"1.item", "item"},
        {"xmlData", "Data"},
        {"XmLxmlData", "Data"},
        {"a b", "ab"},
        {"<a&'\"b>", "ab"},
        {"?!.9name", "name"},
        {"na.me9", "na.me9"},
        {"XML", "undefined"},
        {"123", "undefined"},
        {"", "undefined"},
        {" < > ", "undefined"},
        {"\xc3\xa9l\xc3\xa9ment", "\xc3\xa9l\xc3\xa9ment"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        CLString name = Utf8Text(c.given);
        // The name is changed in place.
        XMLElement_CheckElementName(name);
        EXPECT_EQ(Utf8Of(name), c.expected);
    }
}

TEST(XMLElementTest, ConstructorsCleanTheNameSetNameKeepsIt)
{
    XMLElement element(CLString(L"1.item"));
    EXPECT_EQ(Utf8Of(element.GetName()), "item");
    XMLElement withText(CLString(L"xmlData"), new CLString(L"t"));
    EXPECT_EQ(Utf8Of(withText.GetName()), "Data");
    // SetName stores the name as given, so a caller can set one that the constructors would have
    // altered.
    element.SetName(CLString(L"1.item"));
    EXPECT_EQ(Utf8Of(element.GetName()), "1.item");
}

TEST(XMLElementTest, EncodeWritesTextChildrenOrNothing)
{
    struct Case
    {
        const char* label;
        XMLElement element;
        const char* plain;
        const char* pretty;
    };
    auto withText = [](const wchar_t* text)
    {
        XMLElement e(CLString(L"e"));
        e.SetText(CLString(text));
        return e;
    };
    XMLElement parent(CLString(L"p"));
    parent.AddChild(new XMLElement(CLString(L"a")));
    parent.AddChild(new XMLElement(CLString(L"b"), new CLString(L"x")));
    // Both text and a child are present here; the writer then uses the text and leaves the child
    // out.
    XMLElement textAndChildren = withText(L"only text");
    textAndChildren.AddChild(new XMLElement(CLString(L"hidden")));

    // No text gives "<e/>", but an empty text gives "<e></e>", so the writer has to tell null from
    // empty. Each row holds its own copy of its element.
    const Case cases[] = {
        {"empty", XMLElement(CLString(L"e")), "<e/>", "<e/>\r\n"},
        {"empty text", withText(L""), "<e></e>", "<e></e>\r\n"},
        {"text", withText(L"hi there"), "<e>hi there</e>", "<e>hi there</e>\r\n"},
        {"children", parent, "<p><a/><b>x</b></p>", "<p>\r\n<a/>\r\n<b>x</b>\r\n</p>\r\n"},
        {"text wins over children", textAndChildren, "<e>only text</e>", "<e>only text</e>\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Encoded(c.element, false), c.plain);
        EXPECT_EQ(Encoded(c.element, true), c.pretty);
    }
}

TEST(XMLElementTest, EncodeEscapesTheFiveMarkupCharactersInTextAndAttributes)
{
    XMLElement element(CLString(L"e"));
    // Line breaks are written as they are, even inside an attribute value, and characters beyond
    // ASCII come out as plain UTF-8 without numeric references.
    element.SetAttribute(CLString(L"a"), Utf8Text("\"&'<>\r\n\xe2\x82\xac"));
    element.SetText(Utf8Text("x\"y&z'<>\n\xf0\x9f\x98\x80"));
    EXPECT_EQ(Encoded(element, false), "<e a=\"&quot;&amp;&apos;&lt;&gt;\r\n\xe2\x82\xac\">"
                                       "x&quot;y&amp;z&apos;&lt;&gt;\n\xf0\x9f\x98\x80</e>");
}

TEST(XMLElementTest, AttributesAreWrittenInMapOrder)
{
    XMLElement element(CLString(L"e"));
    // A one-letter name hashes to its code: "a" (97) and "q" (113) share bucket 1, "b" (98) is in
    // bucket 2; a bucket keeps the order of insertion.
    element.SetAttribute(CLString(L"b"), CLString(L"2"));
    element.SetAttribute(CLString(L"q"), CLString(L"3"));
    element.SetAttribute(CLString(L"a"), CLString(L"1"));
    // "q" precedes "a" because it was inserted first into their shared bucket, and "b" comes last
    // although it was set first. The order is neither alphabetical nor that of insertion.
    EXPECT_EQ(Encoded(element, false), "<e q=\"3\" a=\"1\" b=\"2\"/>");
}

TEST(XMLElementTest, SetAttributeReplacesAndHasAttributeIsExact)
{
    XMLElement element(CLString(L"e"));
    element.SetAttribute(CLString(L"type"), CLString(L"old"));
    element.SetAttribute(CLString(L"type"), CLString(L"new"));
    // Setting an existing name replaces its value, so the count stays at one.
    EXPECT_EQ(element.GetAttributes().Count(), 1);
    EXPECT_EQ(Utf8Of(*element.GetAttribute(CLString(L"type"), false)), "new");
    EXPECT_TRUE(element.HasAttribute(CLString(L"type")));
    EXPECT_FALSE(element.HasAttribute(CLString(L"Type")));
    EXPECT_FALSE(element.HasAttribute(CLString(L"typ")));
}

TEST(XMLElementTest, GetAttributeIgnoringThePrefixMatchesTheWholeLocalName)
{
    // With the prefix ignored, the asked name must equal everything after a colon or the whole
    // name. "userid" ends in "id" but has no colon before it, and "ns:idref" goes on after it. An
    // empty asked name does not match "ns:".
    const struct
    {
        // Attributes in the order they are set, so a near miss such as "idref" can come before the
        // real match.
        std::vector<const wchar_t*> names;
        const wchar_t* asked;
        bool ignorePrefix;
        const wchar_t* foundName; // null: nothing found
    } cases[] = {
        {{L"ns:id"}, L"id", true, L"ns:id"},
        {{L"id"}, L"id", true, L"id"},
        {{L"a:b:id"}, L"id", true, L"a:b:id"},
        {{L"userid"}, L"id", true, nullptr},
        {{L"idref"}, L"id", true, nullptr},
        {{L"ns:idref"}, L"id", true, nullptr},
        {{L"idref", L"ns:id"}, L"id", true, L"ns:id"},
        {{L":id"}, L"id", true, L":id"},
        {{L"ns:"}, L"", true, nullptr},
        {{L"ns:id"}, L"id", false, nullptr},
        {{L"ns:id"}, L"ns:id", false, L"ns:id"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Utf8Of(CLFixedString(c.asked)) + " among " + Utf8Of(CLFixedString(c.names[0])));
        XMLElement element(CLString(L"e"));
        // Each attribute gets its own name as value, so the value found tells which attribute was
        // matched.
        for (const wchar_t* name : c.names)
            element.SetAttribute(CLString(name), CLString(name));
        CLString* found = element.GetAttribute(CLString(c.asked), c.ignorePrefix);
        if (c.foundName == nullptr)
        {
            EXPECT_EQ(found, nullptr);
        }
        else
        {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, c.foundName);
        }
    }
}

TEST(XMLElementTest, SetTextOwnsDistinguishesNoneFromEmptyAndIgnoresTheSamePointer)
{
    XMLElement element(CLString(L"e"));
    EXPECT_EQ(element.GetText(), nullptr);
    // An empty string still counts as a text, so the pointer is not null afterwards.
    element.SetText(CLString(L""));
    ASSERT_NE(element.GetText(), nullptr);
    EXPECT_TRUE(element.GetText()->IsEmpty());

    auto* text = new CLString(L"owned");
    element.SetText(text);
    // The element already owns this pointer. Deleting the old text before storing the new one
    // would leave it with freed memory.
    element.SetText(text);
    EXPECT_EQ(element.GetText(), text);
    // The cast names the pointer overload; passing null removes the text altogether.
    element.SetText(static_cast<CLString*>(nullptr));
    EXPECT_EQ(element.GetText(), nullptr);
}

// The element's own text given back to it, as parsed or as set, stays as it is.
TEST(XMLElementTest, SetTextWithTheElementsOwnTextKeepsIt)
{
    XMLElement element(CLString(L"e"));
    element.SetText(new CLString(L"handed over"));
    // The argument refers to the very string the element holds, so freeing that string before
    // reading the argument would lose the text.
    element.SetText(*element.GetText());
    ASSERT_NE(element.GetText(), nullptr);
    EXPECT_EQ(Utf8Of(*element.GetText()), "handed over");
    element.SetText(CLString(L"copied"));
    element.SetText(*element.GetText());
    EXPECT_EQ(Utf8Of(*element.GetText()), "copied");
}

TEST(XMLElementTest, ChildListOperations)
{
    XMLElement parent(CLString(L"p"));
    parent.AddChild(new XMLElement(CLString(L"a")));
    parent.AddChild(new XMLElement(CLString(L"c")));

    CLListIterator<XMLElement> position(parent.GetChildren());
    position.Next();
    // Insertion goes after the current position and moves the iterator onto the new element, which
    // is why the same iterator removes "b" below.
    parent.InsertChild(position, new XMLElement(CLString(L"b")));
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"a", "b", "c"}));

    XMLElement* removed = parent.RemoveChild(position);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(Utf8Of(removed->GetName()), "b");
    // The removed element belongs to the test now, unlike the one passed to DeleteChild, which the
    // parent frees itself.
    delete removed;
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"a", "c"}));

    // A fresh iterator is placed on "a" before the deletion, leaving only "c".
    CLListIterator<XMLElement> first(parent.GetChildren());
    first.Next();
    parent.DeleteChild(first);
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"c"}));

    parent.DeleteChildren();
    EXPECT_TRUE(parent.GetChildren().IsEmpty());
}

TEST(XMLElementTest, CopiesAreDeepAndIndependent)
{
    auto* source = new XMLElement(CLString(L"root"));
    source->SetAttribute(CLString(L"k"), CLString(L"v"));
    source->AddChild(new XMLElement(CLString(L"one"), new CLString(L"1")));
    source->AddChild(new XMLElement(CLString(L"two")));
    source->AddChild(new XMLElement(CLString(L"three")));

    auto* copy = new XMLElement(*source);
    EXPECT_EQ(ChildNames(*copy), (std::vector<std::string>{"one", "two", "three"}));
    // Compares each copied child with each original one, so a shared element would be noticed at
    // any position.
    for (XMLElement* child : copy->GetChildren())
    {
        for (XMLElement* original : source->GetChildren())
            EXPECT_NE(child, original);
    }
    // The attribute values and texts must be separate objects too, not just the elements.
    EXPECT_NE(copy->GetAttribute(CLString(L"k"), false), source->GetAttribute(CLString(L"k"), false));
    EXPECT_NE(copy->GetChildren().Get(0)->GetText(), source->GetChildren().Get(0)->GetText());

    const std::string written = Encoded(*source, false);
    EXPECT_EQ(Encoded(*copy, false), written);
    // If the copy shared anything with the source, deleting it would damage the source, which is
    // written again right after.
    delete copy;
    EXPECT_EQ(Encoded(*source, false), written);

    // The target starts with a text, an attribute and a child of its own; all three must be gone
    // after the assignment.
    XMLElement assigned(CLString(L"other"), new CLString(L"gone"));
    assigned.SetAttribute(CLString(L"old"), CLString(L"x"));
    assigned.AddChild(new XMLElement(CLString(L"old")));
    assigned = *source;
    EXPECT_EQ(Encoded(assigned, false), written);
    XMLElement& alias = assigned;
    // Assigning an element to itself must leave it whole.
    assigned = alias;
    EXPECT_EQ(Encoded(assigned, false), written);
    // The assigned tree has to survive the end of its source.
    delete source;
    EXPECT_EQ(Encoded(assigned, false), written);
}

TEST(XMLElementTest, CopyKeepsANameThatTheCheckWouldChange)
{
    XMLElement element(CLString(L"e"));
    element.SetName(CLString(L"1x"));
    // The copy constructor takes the name unchecked; cleaning it would turn "1x" into "x" and make
    // the copy differ from its original.
    XMLElement copy(element);
    EXPECT_EQ(Utf8Of(copy.GetName()), "1x");
}

// A tree far deeper than any document the parser takes is still written, copied and freed: none
// of them recurses along the depth.
TEST(XMLElementTest, ADeepTreeIsWrittenCopiedAndFreedWithoutRecursion)
{
    // At one or more stack frames per level, a recursive walk over 50000 levels could exhaust the
    // stack.
    constexpr int levels = 50000;
    auto* root = new XMLElement(CLString(L"a"));
    XMLElement* innermost = root;
    // Counting starts at 1 because the root is the first level.
    for (int i = 1; i < levels; ++i)
    {
        auto* child = new XMLElement(CLString(L"a"));
        innermost->AddChild(child);
        innermost = child;
    }
    innermost->SetText(CLString(L"x"));

    std::string expected;
    for (int i = 1; i < levels; ++i)
        expected += "<a>";
    // The innermost element stands on its own between 49999 opening and 49999 closing tags.
    expected += "<a>x</a>";
    for (int i = 1; i < levels; ++i)
        expected += "</a>";
    EXPECT_EQ(Encoded(*root, false), expected);

    const XMLElement copy(*root);
    // Frees the original tree while the copy is still needed; the copy is freed at the end of the
    // test, so both trees go through the destructor.
    delete root;
    EXPECT_EQ(Encoded(copy, false), expected);
}
