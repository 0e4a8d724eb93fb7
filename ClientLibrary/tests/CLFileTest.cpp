/*
 * Checks a file object that pairs a path with an open or closed state, using real files in a
 * temporary folder that belongs to each test. WriteFile and ReadFile go through the standard
 * streams, so what the class writes or reads is compared with the work of independent code. Path
 * and Bytes turn standard strings into the argument types of the class, and Narrow and Contents
 * turn its results back. Reads append at the buffer's position, so a test that wants just the new
 * bytes uses a fresh buffer or calls Reset first.
 */
#include "CLFile.h"
#include "CLArray.h"
#include "CLBuffer.h"
#include "CLString.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace
{
// Latin-1 maps each byte to one unit of the same value, so the bytes of the folder's path are
// carried over unchanged.
CLString Path(const std::string& path)
{
    return CLString(path.c_str(), CLFixedString::CONVERSION_LATIN1);
}

std::string Narrow(const CLFixedString& text)
{
    CLBuffer bytes;
    // Without a terminator the buffer's position is the exact number of text bytes, so the string
    // gets no trailing NUL.
    text.ToMultiByte(bytes, CLFixedString::CONVERSION_LATIN1, false);
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetPosition());
}

std::string Contents(const CLBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition());
}

// A file that cannot be opened gives an empty string, the same as an empty file, so tests compare
// against non-empty content.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text)
{
    // Opening this way truncates an existing file. The temporary stream is destroyed at the end of
    // the statement, which closes the file, so the text is written out before the class opens it.
    std::ofstream(path, std::ios::binary) << text;
}

CLBuffer Bytes(const std::string& text)
{
    return CLBuffer(text.data(), text.size());
}
} // namespace

class CLFileTest : public ::testing::Test
{
protected:
    // A fatal failure here makes the framework skip the test body, so no test works on paths in a
    // folder that was not created.
    void SetUp() override { ASSERT_TRUE(m_folder.IsValid()); }
    TestTempFolder m_folder;
};

TEST_F(CLFileTest, WriteThenReadBack)
{
    const std::string path = m_folder.File("data.bin");
    CLFile file(Path(path));
    ASSERT_TRUE(file.Open(CLFile::MODE_WRITE));
    EXPECT_TRUE(file.Write(Bytes("hello ")));
    EXPECT_TRUE(file.Write(Bytes("world")));
    EXPECT_TRUE(file.Flush());
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.Close()); // already closed
    EXPECT_EQ("hello world", ReadFile(path));

    ASSERT_TRUE(file.Open(CLFile::MODE_READ));
    CLBuffer buffer;
    EXPECT_TRUE(file.ReadAll(buffer));
    EXPECT_EQ("hello world", Contents(buffer));
}

TEST_F(CLFileTest, AppendModesKeepTheOldContent)
{
    const std::string path = m_folder.File("log.txt");
    WriteFile(path, "one\n");
    CLFile file(Path(path));
    ASSERT_TRUE(file.Open(CLFile::MODE_APPEND));
    EXPECT_TRUE(file.Write(Bytes("two\n")));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ("one\ntwo\n", ReadFile(path));

    ASSERT_TRUE(file.Open(CLFile::MODE_APPEND_READ));
    EXPECT_TRUE(file.Write(Bytes("three\n")));
    // The append left the position at the end of the file, so reading "one" needs a seek back to
    // the start.
    ASSERT_TRUE(file.Seek(0, CLFile::ORIGIN_START));
    CLBuffer buffer;
    EXPECT_TRUE(file.Read(buffer, 3));
    EXPECT_EQ("one", Contents(buffer));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ("one\ntwo\nthree\n", ReadFile(path));
}

TEST_F(CLFileTest, ModesThatNeedAnExistingFile)
{
    CLFile missing(Path(m_folder.File("missing")));
    EXPECT_FALSE(missing.Open(CLFile::MODE_READ));
    EXPECT_FALSE(missing.Open(CLFile::MODE_READ_WRITE));
    // Neither failed open may leave an empty file behind; the create mode that follows must be
    // what makes it.
    EXPECT_FALSE(missing.Exists());
    EXPECT_TRUE(missing.Open(CLFile::MODE_CREATE_READ_WRITE));
    EXPECT_TRUE(missing.Write(Bytes("abc")));
    ASSERT_TRUE(missing.Seek(0, CLFile::ORIGIN_START));
    CLBuffer buffer;
    EXPECT_TRUE(missing.Read(buffer, 3));
    EXPECT_EQ("abc", Contents(buffer));
    EXPECT_TRUE(missing.Close());

    CLFile existing(Path(m_folder.File("missing")));
    ASSERT_TRUE(existing.Open(CLFile::MODE_READ_WRITE));
    // Offset 1 is the "b" of "abc". Getting "aXc" shows that this mode neither truncates the file
    // nor moves writes to its end.
    ASSERT_TRUE(existing.Seek(1, CLFile::ORIGIN_START));
    EXPECT_TRUE(existing.Write(Bytes("X")));
    EXPECT_TRUE(existing.Close());
    EXPECT_EQ("aXc", ReadFile(m_folder.File("missing")));
}

TEST_F(CLFileTest, OpenRejectsUnknownModesAndReopensAnOpenFile)
{
    const std::string path = m_folder.File("reopen.txt");
    WriteFile(path, "content");
    CLFile file(Path(path));
    // The file exists, so the refusal can come from the mode value alone.
    EXPECT_FALSE(file.Open(static_cast<CLFile::Mode>(6)));
    EXPECT_FALSE(file.Open(static_cast<CLFile::Mode>(-1)));

    ASSERT_TRUE(file.Open(CLFile::MODE_READ));
    CLBuffer first;
    ASSERT_TRUE(file.Read(first, 3));
    // Opening again closes the file first: reading starts over.
    ASSERT_TRUE(file.Open(CLFile::MODE_READ));
    // Reads append, so a reused buffer would hold "concon". Had the position survived the second
    // Open, this read would give "ten".
    CLBuffer second;
    ASSERT_TRUE(file.Read(second, 3));
    EXPECT_EQ("con", Contents(second));
}

TEST_F(CLFileTest, EmptyWritesAndZeroReadsFail)
{
    const std::string path = m_folder.File("empty.txt");
    CLFile file(Path(path));
    ASSERT_TRUE(file.Open(CLFile::MODE_CREATE_READ_WRITE));
    EXPECT_FALSE(file.Write(CLBuffer()));
    // Write takes the bytes up to the buffer's position, not its capacity. Here the position is 0,
    // so there is nothing to write and the call fails like the one before.
    EXPECT_FALSE(file.Write(CLBuffer(16))); // room but no content
    EXPECT_EQ(0, file.Size());
    CLBuffer buffer;
    EXPECT_FALSE(file.Read(buffer, 0));
    EXPECT_EQ(0u, buffer.GetPosition());
}

TEST_F(CLFileTest, ShortReadAtTheEndIsTrueAndAppends)
{
    const std::string path = m_folder.File("short.txt");
    WriteFile(path, "12345");
    CLFile file(Path(path));
    ASSERT_TRUE(file.Open(CLFile::MODE_READ));
    // The buffer starts with one byte so that the test can see Read add after it instead of
    // overwriting it.
    CLBuffer buffer(Bytes(">"));
    EXPECT_FALSE(file.IsEOF());
    // Asking for 100 bytes when 5 are left still succeeds, so a caller must look at the buffer's
    // position, not the result, to learn how much arrived.
    EXPECT_TRUE(file.Read(buffer, 100));
    EXPECT_EQ(">12345", Contents(buffer));
    EXPECT_TRUE(file.IsEOF());
    EXPECT_TRUE(file.Read(buffer, 10)); // nothing more, still the end of the file
    EXPECT_EQ(">12345", Contents(buffer));
}

TEST_F(CLFileTest, OperationsOnAClosedFileFail)
{
    CLFile file(Path(m_folder.File("closed.txt")));
    CLBuffer buffer;
    EXPECT_FALSE(file.Write(Bytes("x")));
    EXPECT_FALSE(file.Read(buffer, 1));
    EXPECT_FALSE(file.ReadAll(buffer));
    EXPECT_FALSE(file.Seek(0, CLFile::ORIGIN_START));
    EXPECT_FALSE(file.Flush());
    EXPECT_FALSE(file.IsEOF());
    // -1 keeps a closed file apart from an open empty one, whose size is 0.
    EXPECT_EQ(-1, file.Size());
    EXPECT_FALSE(file.Exists()); // nothing was created
}

TEST_F(CLFileTest, SizeKeepsThePosition)
{
    const std::string path = m_folder.File("size.txt");
    WriteFile(path, "0123456789");
    CLFile file(Path(path));
    ASSERT_TRUE(file.Open(CLFile::MODE_READ));
    ASSERT_TRUE(file.Seek(4, CLFile::ORIGIN_START));
    EXPECT_EQ(10, file.Size());
    CLBuffer buffer;
    // Finding the size must not disturb the position: reading goes on at offset 4 and gives "45".
    ASSERT_TRUE(file.Read(buffer, 2));
    EXPECT_EQ("45", Contents(buffer));
    EXPECT_FALSE(file.Seek(0, static_cast<CLFile::SeekOrigin>(3)));
    // Three back from the end of 10 bytes is offset 7, and one forward is 8, so a request for 5
    // bytes finds the last two, "89".
    ASSERT_TRUE(file.Seek(-3, CLFile::ORIGIN_END));
    ASSERT_TRUE(file.Seek(1, CLFile::ORIGIN_CURRENT));
    // Without this the next read would append and the buffer would hold "4589".
    buffer.Reset();
    ASSERT_TRUE(file.Read(buffer, 5));
    EXPECT_EQ("89", Contents(buffer));
}

TEST_F(CLFileTest, ReadAllAppendsALargeFileWhole)
{
    const std::string path = m_folder.File("large.bin");
    std::string content;
    // As 7 is odd, i * 7 runs through all 256 byte values, zero and line ends included, so a read
    // that stopped at a NUL or translated line ends would show up.
    for (int i = 0; i < 100000; ++i)
        content.push_back(static_cast<char>(i * 7));
    WriteFile(path, content);
    CLFile file(Path(path));
    ASSERT_TRUE(file.Open(CLFile::MODE_READ));
    CLBuffer buffer(Bytes("head"));
    EXPECT_TRUE(file.ReadAll(buffer));
    EXPECT_EQ("head" + content, Contents(buffer));

    CLFile empty(Path(m_folder.File("none.bin")));
    // The write mode creates the empty file, and the second Open closes that handle before
    // reading.
    ASSERT_TRUE(empty.Open(CLFile::MODE_WRITE));
    ASSERT_TRUE(empty.Open(CLFile::MODE_READ));
    CLBuffer nothing;
    EXPECT_TRUE(empty.ReadAll(nothing));
    EXPECT_EQ(0u, nothing.GetPosition());
}

TEST_F(CLFileTest, SetFilenameOnlyWhileClosed)
{
    const std::string first = m_folder.File("first.txt");
    CLFile file(Path(first));
    ASSERT_TRUE(file.Open(CLFile::MODE_WRITE));
    // A refused change must leave the old name in place, so that the name still matches the file
    // that is open.
    EXPECT_FALSE(file.SetFilename(Path(m_folder.File("second.txt"))));
    EXPECT_EQ(first, Narrow(file.GetFileName()));
    ASSERT_TRUE(file.Close());
    EXPECT_TRUE(file.SetFilename(Path(m_folder.File("second.txt"))));
    EXPECT_EQ(m_folder.File("second.txt"), Narrow(file.GetFileName()));
}

TEST_F(CLFileTest, RenameMovesTheFileAndThePath)
{
    const std::string from = m_folder.File("old.txt");
    const std::string to = m_folder.File("new.txt");
    WriteFile(from, "moved");
    CLFile file(Path(from));
    EXPECT_TRUE(file.Rename(Path(to)));
    EXPECT_EQ(to, Narrow(file.GetFileName()));
    EXPECT_FALSE(CLFile(Path(from)).Exists());
    EXPECT_EQ("moved", ReadFile(to));

    CLFile missing(Path(m_folder.File("ghost.txt")));
    // When the rename fails the object keeps its old path; it may change the path just after the
    // file has really moved.
    EXPECT_FALSE(missing.Rename(Path(m_folder.File("other.txt"))));
    EXPECT_EQ(m_folder.File("ghost.txt"), Narrow(missing.GetFileName()));
}

TEST_F(CLFileTest, DeleteRemovesFilesAndEmptyFolders)
{
    const std::string path = m_folder.File("gone.txt");
    WriteFile(path, "x");
    CLFile file(Path(path));
    EXPECT_TRUE(file.Exists());
    EXPECT_FALSE(file.IsDirectory());
    EXPECT_TRUE(file.Delete());
    EXPECT_FALSE(file.Exists());
    EXPECT_FALSE(file.Delete());

    CLFile folder(Path(m_folder.File("full")));
    ASSERT_TRUE(folder.MakeDirectory());
    WriteFile(m_folder.File("full/inside.txt"), "x");
    // The folder still holds a file, so Delete fails and leaves the content alone; it does not
    // delete recursively.
    EXPECT_FALSE(folder.Delete());
    ASSERT_TRUE(CLFile(Path(m_folder.File("full/inside.txt"))).Delete());
    EXPECT_TRUE(folder.Delete());
}

TEST_F(CLFileTest, MakeDirectoryCreatesMissingParents)
{
    CLFile folder(Path(m_folder.File("a/b/c")));
    EXPECT_FALSE(folder.Exists());
    EXPECT_TRUE(folder.MakeDirectory());
    EXPECT_TRUE(folder.IsDirectory());
    EXPECT_TRUE(folder.MakeDirectory()); // existing folder
    WriteFile(m_folder.File("plain"), "x");
    // The parent "plain" is a regular file, so no folder can be made beneath it.
    EXPECT_FALSE(CLFile(Path(m_folder.File("plain/sub"))).MakeDirectory());
}

TEST_F(CLFileTest, ListDirectoryEntriesWithAndWithoutTrailingSlash)
{
    const std::string dir = m_folder.File("list");
    CLFile folder(Path(dir));
    ASSERT_TRUE(folder.MakeDirectory());
    WriteFile(dir + "/one.txt", "1");
    WriteFile(dir + "/two.txt", "2");
    ASSERT_TRUE(CLFile(Path(dir + "/sub")).MakeDirectory());

    // Entries carry the folder's path in front and include "." and "..". A set is used because the
    // file system may list them in any order.
    const std::set<std::string> expected = {dir + "/.", dir + "/..", dir + "/one.txt", dir + "/two.txt",
                                            dir + "/sub"};
    // Both spellings must give the same names, so a given trailing slash may not turn into
    // "list//one.txt".
    for (const std::string& given : {dir, dir + "/"})
    {
        CLFile listed(Path(given));
        CLArray<CLFile> entries;
        ASSERT_TRUE(listed.ListDirectoryEntries(entries)) << given;
        std::set<std::string> names;
        for (unsigned long long i = 0; i < entries.Size(); ++i)
        {
            ASSERT_NE(nullptr, entries[i]);
            names.insert(Narrow(entries[i]->GetFileName()));
        }
        EXPECT_EQ(expected, names) << given;
        // The set would hide an entry listed twice, so the counts are compared as well.
        EXPECT_EQ(expected.size(), entries.Size());
    }

    CLArray<CLFile> none;
    EXPECT_FALSE(CLFile(Path(m_folder.File("nowhere"))).ListDirectoryEntries(none));
    EXPECT_EQ(0u, none.Size());
}

TEST_F(CLFileTest, PathFromQtTextReachesTheFileSystemAsUtf8)
{
    // The euro sign does not fit in one byte, and a path with such a unit is refused, so this
    // passes only when text from Qt is held as UTF-8 bytes, one per unit.
    const QString name = QString::fromUtf8("caf\xC3\xA9-\xE2\x82\xAC.txt");
    CLString path(QString::fromStdString(m_folder.Path()) + "/" + name);
    CLFile file(path);
    ASSERT_TRUE(file.Open(CLFile::MODE_WRITE));
    ASSERT_TRUE(file.Write(Bytes("utf8")));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ("utf8", ReadFile(m_folder.File("caf\xC3\xA9-\xE2\x82\xAC.txt")));

    CLArray<CLFile> entries;
    ASSERT_TRUE(CLFile(Path(m_folder.Path())).ListDirectoryEntries(entries));
    bool found = false;
    // Files compare by path, so a match means that the listing builds the same units as the
    // conversion from Qt did.
    for (unsigned long long i = 0; i < entries.Size(); ++i)
        found = found || *entries[i] == file;
    EXPECT_TRUE(found);
}

// A unit that does not fit in one byte would reach the file system as a different byte
// (U+012F as "/"), so such a path is refused instead of redirected.
TEST_F(CLFileTest, PathUnitsBeyondOneByteAreRefused)
{
    // This is the file that the path below would reach if U+012F were cut down to its low byte, so
    // it must survive the Delete.
    WriteFile(m_folder.File("x"), "secret");
    CLString path = Path(m_folder.Path());
    path.Append(static_cast<wchar_t>(0x12F)); // low byte is '/'
    path.Append(L'x');
    CLFile file(path);
    EXPECT_FALSE(file.Exists());
    EXPECT_FALSE(file.Open(CLFile::MODE_READ));
    EXPECT_FALSE(file.Delete());
    EXPECT_EQ("secret", ReadFile(m_folder.File("x")));

    // A system call would take the path to end at the NUL and open "abc" instead, so a path with a
    // NUL inside is refused.
    CLString withNul(L"abc", 3);
    withNul.Append(L'\0');
    EXPECT_FALSE(CLFile(withNul).Open(CLFile::MODE_WRITE));
}

TEST_F(CLFileTest, EqualityFollowsThePathOnly)
{
    const std::string path = m_folder.File("same.txt");
    CLFile a(Path(path));
    CLFile b(Path(path));
    CLFile c(Path(m_folder.File("other.txt")));
    // One object is open and the other closed, which shows that the open state plays no part in
    // equality.
    ASSERT_TRUE(a.Open(CLFile::MODE_WRITE));
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b == a);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(a.HashCode(), b.HashCode());
    EXPECT_EQ(Path(path).HashCode(), a.HashCode());
    // The text has the same hash as the file but is another kind of object, so an equal hash must
    // not make them equal.
    EXPECT_FALSE(a == static_cast<const CLObject&>(Path(path)));
}
