/*
 * Checks that the buffered reader cuts a byte stream into lines and decodes each one with the
 * conversion passed to the call. The sources are in-memory buffers and one real file, read until
 * ReadLine answers false. The reader takes more from its stream than one line needs, so the end of
 * the stream and the end of the lines are different moments, and the tests keep them apart.
 */
#include "CLBufferedReader.h"
#include "CLBuffer.h"
#include "CLBufferInputStream.h"
#include "CLFile.h"
#include "CLFileInputStream.h"
#include "CLString.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
// The units of a line, each as one char (the lines here are ASCII or bytes read as Latin-1).
std::string Units(const CLString& line)
{
    std::string units;
    for (unsigned long i = 0; i < line.Length(); ++i)
        units.push_back(static_cast<char>(line.CharAt(i)));
    return units;
}

// Uses one CLString for all calls, so text left over from a longer previous line would show up in
// the result.
std::vector<std::string> AllLines(CLBufferedReader& reader, CLFixedString::STRING_CONVERSION conversion)
{
    std::vector<std::string> lines;
    CLString line;
    while (reader.ReadLine(line, conversion))
        lines.push_back(Units(line));
    return lines;
}
} // namespace

class CLBufferedReaderTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(m_folder.IsValid()); }
    TestTempFolder m_folder;
};

TEST_F(CLBufferedReaderTest, SplitsLinesAtLineFeeds)
{
    struct Case
    {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::string longLine(700, 'z');
    // A line feed ends a line and does not start another, so "\n" gives one empty line and no
    // bytes give none. Bytes after the last feed still count as a line. A carriage return is
    // dropped only directly before a feed, which is why "x\r" keeps it.
    const std::vector<Case> cases = {
        {"a\r\nb\nc", {"a", "b", "c"}},
        {"x\r", {"x\r"}},
        {"", {}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"one\n", {"one"}},
        {"a\rb\n", {"a\rb"}}, // a lone carriage return does not end a line
        {"a\r\r\n", {"a\r"}}, // only one carriage return is dropped
        {"\r\n", {""}},
        {longLine + "\n" + longLine, {longLine, longLine}}, // lines longer than one read
    };
    for (const Case& test : cases)
    {
        const CLBuffer source(test.bytes.data(), test.bytes.size());
        CLBufferInputStream stream(source);
        CLBufferedReader reader(stream);
        EXPECT_EQ(test.lines, AllLines(reader, CLFixedString::CONVERSION_LATIN1)) << test.bytes;
        EXPECT_TRUE(reader.IsFinished());
    }
}

TEST_F(CLBufferedReaderTest, FalseLeavesTheLineUntouched)
{
    const CLBuffer source;
    CLBufferInputStream stream(source);
    CLBufferedReader reader(stream);
    // Given a value beforehand, so that a reader clearing the line before it finds the source
    // empty would be noticed.
    CLString line(L"kept");
    EXPECT_FALSE(reader.ReadLine(line, CLFixedString::CONVERSION_UTF8));
    EXPECT_TRUE(line == L"kept");
}

TEST_F(CLBufferedReaderTest, DecodesWithTheGivenConversion)
{
    // The bytes C3 A9 are one character in UTF-8, which makes a line of 4 units. Latin-1 turns
    // each byte into a unit of its own, which makes 5.
    const std::string bytes = "caf\xC3\xA9\n";
    const CLBuffer source(bytes.data(), bytes.size());
    CLBufferInputStream utf8Stream(source);
    CLBufferedReader utf8(utf8Stream);
    CLString line;
    ASSERT_TRUE(utf8.ReadLine(line, CLFixedString::CONVERSION_UTF8));
    EXPECT_TRUE(line == L"caf\u00E9");

    // The first reader has used up its stream, so the second needs a new one over the same bytes.
    CLBufferInputStream latin1Stream(source);
    CLBufferedReader latin1(latin1Stream);
    ASSERT_TRUE(latin1.ReadLine(line, CLFixedString::CONVERSION_LATIN1));
    EXPECT_EQ(5u, line.Length());
    EXPECT_EQ(0xC3, line.CharAt(3));
}

TEST_F(CLBufferedReaderTest, IsFinishedOnlyWhenNothingIsBuffered)
{
    const std::string bytes = "first\nsecond\n";
    const CLBuffer source(bytes.data(), bytes.size());
    CLBufferInputStream stream(source);
    CLBufferedReader reader(stream);
    EXPECT_FALSE(reader.IsFinished());
    CLString line;
    ASSERT_TRUE(reader.ReadLine(line, CLFixedString::CONVERSION_LATIN1));
    EXPECT_TRUE(stream.Finished());    // the whole source was read at once
    EXPECT_FALSE(reader.IsFinished()); // but "second" is still buffered
    ASSERT_TRUE(reader.ReadLine(line, CLFixedString::CONVERSION_LATIN1));
    EXPECT_TRUE(line == L"second");
    // The feed after "second" is consumed together with the line, so nothing remains, not even an
    // empty line.
    EXPECT_TRUE(reader.IsFinished());
}

TEST_F(CLBufferedReaderTest, ReadsAFileLineByLine)
{
    const std::string path = m_folder.File("contacts.csv");
    std::vector<std::string> expected;
    {
        // Binary mode keeps the line ends as written. The stream closes at the end of this block,
        // which flushes the file before the reader opens it.
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 200; ++i)
        {
            // Row lengths vary by up to 36 commas, so that line ends fall at shifting places
            // within the reader's reads. Row 38 becomes "row 38," and, being even, ends with CR
            // LF.
            expected.push_back("row " + std::to_string(i) + std::string(i % 37, ','));
            out << expected.back() << (i % 2 == 0 ? "\r\n" : "\n");
        }
        // Written without a line feed, to cover a last line that ends with the file.
        out << "tail";
        expected.push_back("tail");
    }
    CLFile file(CLString(path.c_str(), CLFixedString::CONVERSION_LATIN1));
    ASSERT_TRUE(file.Open(CLFile::MODE_READ));
    CLFileInputStream stream(file);
    CLBufferedReader reader(stream);
    EXPECT_EQ(expected, AllLines(reader, CLFixedString::CONVERSION_UTF8));
    EXPECT_TRUE(reader.IsFinished());
}
