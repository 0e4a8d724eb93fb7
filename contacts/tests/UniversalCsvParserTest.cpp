/*
 * Tests UniversalCsvParser on small fixture files and on one file written on the fly. SetFile
 * opens a file and makes its headers available; after that the records are either fetched one by
 * one, counted, or converted by FullParse with a CSVMappingEngine that assigns file columns to
 * contact fields. These readers share one position in the file, so a second pass needs OpenFile
 * and ParseHeader first.
 */
#include "UniversalCsvParser.h"
#include "CSVMappingEngine.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

CLString fixture(const char* name)
{
    return CLString((std::string(BREVON_TEST_DATA_DIR) + "/" + name).c_str(),
                    CLFixedString::CONVERSION_LATIN1);
}

std::vector<std::string> texts(const CLList<CLString>& list)
{
    std::vector<std::string> result;
    for (const CLString* text : list)
        result.push_back(text->ToQStringFromUtf8().toStdString());
    return result;
}

// The data lines as their values in header order ("" for a missing one).
std::vector<std::vector<std::string>> lines(UniversalCsvParser& parser)
{
    std::vector<std::vector<std::string>> result;
    // Each call hands over a new map that the caller owns, hence the unique_ptr; null ends the
    // loop.
    while (std::unique_ptr<CLHashMap<CLString>> line{parser.GetNextContact()})
    {
        std::vector<std::string> values;
        for (const CLString* header : parser.GetHeaders())
        {
            const CLString* value = line->Get(*header);
            values.push_back(value != nullptr ? value->ToQStringFromUtf8().toStdString() : "");
        }
        result.push_back(values);
    }
    return result;
}

TEST(UniversalCsvParserTest, FindsTheSeparatorOnTheHeader)
{
    UniversalCsvParser semicolon;
    ASSERT_TRUE(semicolon.SetFile(fixture("semicolon.csv")));
    EXPECT_EQ(texts(semicolon.GetHeaders()), (std::vector<std::string>{"First name", "Surname", "Mobile"}));
    EXPECT_TRUE(semicolon.CountContacts());
    EXPECT_EQ(semicolon.GetContactsCount(), 2);

    UniversalCsvParser tab;
    ASSERT_TRUE(tab.SetFile(fixture("tab.csv")));
    EXPECT_EQ(lines(tab), (std::vector<std::vector<std::string>>{{"Ada", "Lovelace"}}));

    // A file that can't be opened fails in SetFile, and counting afterwards also returns false.
    UniversalCsvParser none;
    EXPECT_FALSE(none.SetFile(fixture("missing.csv")));
    EXPECT_FALSE(none.CountContacts());
}

TEST(UniversalCsvParserTest, QuotingFollowsRfc4180)
{
    UniversalCsvParser parser;
    ASSERT_TRUE(parser.SetFile(fixture("quoted.csv")));
    // The second record contains a line break inside quotes, so one record may span two lines of
    // the file. A doubled quote inside a quoted value stands for one quote.
    EXPECT_EQ(lines(parser),
              (std::vector<std::vector<std::string>>{
                  {"a,b", "c"}, {"line one\nline two", "x"}, {"O\"Brien", "y"}, {"ab\"c", "z"}}));
    // lines() has read to the end, so the file is reopened and its header consumed before
    // counting. The count of 4 is of records and not of physical lines.
    ASSERT_TRUE(parser.OpenFile());
    ASSERT_TRUE(parser.ParseHeader());
    EXPECT_TRUE(parser.CountContacts());
    EXPECT_EQ(parser.GetContactsCount(), 4);
    // Without reopening there is nothing left to read: the call fails and resets the count to 0.
    EXPECT_FALSE(parser.CountContacts());
    EXPECT_EQ(parser.GetContactsCount(), 0);
}

struct SplitCase
{
    const char* line;
    std::vector<std::string> fields;
};

TEST(UniversalCsvParserTest, SplitsWithAGivenPair)
{
    // A comma at the end adds no empty field ("a,b," gives 2), but one at the start does (",a"
    // gives 2). Quotes that don't open the field are kept as text, and blanks around a value are
    // not trimmed.
    const std::vector<SplitCase> cases = {
        {"\"a,b\",c", {"a,b", "c"}}, {"a,b,", {"a", "b"}},          {",a", {"", "a"}},
        {"\"\"\"\",x", {"\"", "x"}}, {"x\"y\",z", {"x\"y\"", "z"}}, {" a , b ", {" a ", " b "}},
    };
    UniversalCsvParser parser;
    for (const SplitCase& c : cases)
    {
        CLString line(c.line, CLFixedString::CONVERSION_LATIN1);
        CLList<CLString> fields;
        EXPECT_EQ(parser.SpecialSplit(line, fields, L',', L'"'), static_cast<int>(c.fields.size())) << c.line;
        EXPECT_EQ(texts(fields), c.fields) << c.line;
    }
}

TEST(UniversalCsvParserTest, AnUnterminatedQuoteMakesTheFileMalformed)
{
    UniversalCsvParser parser;
    ASSERT_TRUE(parser.SetFile(fixture("unterminated.csv")));
    EXPECT_FALSE(parser.CountContacts());
    EXPECT_TRUE(parser.IsMalformed());
    CSVMappingEngine mapping;
    CLList<CLString> finals;
    finals.Add(new CLString(L"A"));
    mapping.AddOriginalFields(parser.GetHeaders());
    mapping.AddFinalFields(finals);
    // Maps the first column to the only final field, so the mapping is usable and the failure of
    // FullParse comes from the unterminated quote.
    mapping.Map(0, 0, false, -1);
    CLList<CLHashMap<CLString>> rows;
    EXPECT_FALSE(parser.FullParse(rows, mapping));
}

TEST(UniversalCsvParserTest, MappedColumnsAreJoinedWithoutLeadingBlanks)
{
    UniversalCsvParser parser;
    ASSERT_TRUE(parser.SetFile(fixture("two_columns.csv")));
    CSVMappingEngine mapping;
    mapping.AddOriginalFields(parser.GetHeaders());
    CLList<CLString> finals;
    finals.Add(new CLString(L"First Name"));
    finals.Add(new CLString(L"Surname"));
    mapping.AddFinalFields(finals);
    // Columns 0 and 1 both go to final field 0, and column 2 goes to field 1. Values that share a
    // field are joined with one blank: "Anne Maria" in the second row, but plain "Maria" with no
    // blank in front in the first.
    mapping.Map(0, 0, false, -1);
    mapping.Map(1, 0, false, -1);
    mapping.Map(2, 1, false, -1);
    CLList<CLHashMap<CLString>> rows;
    ASSERT_TRUE(parser.FullParse(rows, mapping));
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(rows.Get(0)->Get(CLString(L"First Name"))->ToQString(), QStringLiteral("Maria"));
    EXPECT_EQ(rows.Get(1)->Get(CLString(L"First Name"))->ToQString(), QStringLiteral("Anne Maria"));
    EXPECT_EQ(rows.Get(1)->Get(CLString(L"Surname"))->ToQString(), QStringLiteral("Yi"));
}

} // namespace

namespace
{

TEST(UniversalCsvParserTest, AValueOverOneMebibyteMakesTheFileMalformed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("long.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A complete record comes first, so the limit is hit in the middle of the data and not on the
    // first record.
    file.write("A,B\n1,2\n3,");
    // One byte over the limit is the smallest length that must be refused. The well-formed record
    // after it doesn't make the file acceptable again.
    file.write(QByteArray(UniversalCsvParser::MAX_VALUE_LENGTH + 1, 'x'));
    file.write("\n5,6\n");
    // Closing flushes the buffered bytes; otherwise the parser could see a file that is cut short.
    file.close();
    UniversalCsvParser parser;
    ASSERT_TRUE(parser.SetFile(CLString(path)));
    EXPECT_FALSE(parser.CountContacts());
    EXPECT_TRUE(parser.IsMalformed());
}

} // namespace
