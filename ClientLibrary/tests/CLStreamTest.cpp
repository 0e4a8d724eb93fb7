/*
 * Tests byte streams over memory buffers and over files. A stream works on a buffer or file that
 * the caller owns and hands in by reference, so effects such as appended bytes or a closed file
 * are visible through that object too. Reads append to the buffer they are given and may return
 * fewer bytes than asked, and failure is reported by a false return value. The file tests check
 * the written result by reading the file back independently.
 */
#include "CLBuffer.h"
#include "CLBufferInputStream.h"
#include "CLBufferOutputStream.h"
#include "CLFile.h"
#include "CLFileInputStream.h"
#include "CLFileOutputStream.h"
#include "CLString.h"
#include "TestTempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Latin-1 turns each byte of the path into one unit, so no byte is lost or combined on the way.
CLString Path(const std::string& path)
{
    return CLString(path.c_str(), CLFixedString::CONVERSION_LATIN1);
}

std::string Contents(const CLBuffer& buffer)
{
    // The position is the number of bytes filled so far. Passing it as the length keeps zero bytes
    // in the result.
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition());
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A buffer built this way has its position after the text, so later writes append and the helper
// above returns the text again.
CLBuffer Bytes(const std::string& text)
{
    return CLBuffer(text.data(), text.size());
}
} // namespace

class CLStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.IsValid()); }
    TestTempFolder m_folder;
};

TEST_F(CLStreamTest, BufferOutputStreamAppendsToItsTarget)
{
    CLBuffer target(Bytes("<"));
    CLBufferOutputStream stream(target);
    CLOutputStream& out = stream;
    // Reserving room changes the capacity only: the "<" stays and writing continues right after
    // it.
    EXPECT_TRUE(stream.EnsureAvailable(100));
    EXPECT_GE(target.GetAvailable(), 100u);
    EXPECT_TRUE(out.Write(Bytes("ab")));
    EXPECT_TRUE(out.Write("cd", 2));
    EXPECT_TRUE(out.Write('e'));
    EXPECT_TRUE(out.Write('\0'));
    EXPECT_TRUE(out.Flush());
    EXPECT_TRUE(out.Close());
    // One byte was there before, then 2, 2, 1 and 1 were written. The explicit length 7 is needed
    // because the last byte is zero.
    EXPECT_EQ(std::string("<abcde\0", 7), Contents(target));
    EXPECT_EQ(&target, &stream.GetBuffer());
}

TEST_F(CLStreamTest, BufferInputStreamReadsWhatRemains)
{
    const CLBuffer source(Bytes("abcdef"));
    CLBufferInputStream stream(source);
    CLInputStream& in = stream;
    CLBuffer got;
    EXPECT_TRUE(in.Read(got, 4));
    EXPECT_EQ("abcd", Contents(got));
    // Two bytes remain of the 100 asked for. A short read succeeds, and the bytes follow the four
    // already in the buffer.
    EXPECT_TRUE(in.Read(got, 100)); // more than remains: the rest
    EXPECT_EQ("abcdef", Contents(got));
    EXPECT_TRUE(in.Finished());
    EXPECT_FALSE(in.Read(got, 1)); // asked again
    char byte = 'x';
    EXPECT_FALSE(in.Read(byte));
    // A failed read leaves the caller's variable as it was.
    EXPECT_EQ('x', byte);
    EXPECT_TRUE(in.Close());

    // Reset returns to the first byte and works even after Close.
    stream.Reset();
    EXPECT_FALSE(stream.Finished());
    EXPECT_TRUE(stream.Read(byte));
    EXPECT_EQ('a', byte);
    EXPECT_EQ(&source, &stream.GetBuffer());
}

TEST_F(CLStreamTest, BufferInputStreamSkipStaysInsideTheContent)
{
    const CLBuffer source(Bytes("0123"));
    CLBufferInputStream stream(source);
    char byte = 0;
    // The position goes to 2, and skipping 3 would reach 5 of 4, so it is refused. Reading moves
    // to 3, -4 would give -1 and is refused, and -3 leads back to 0. After one more read, 3 steps
    // end exactly at 4.
    EXPECT_TRUE(stream.Skip(2));
    EXPECT_FALSE(stream.Skip(3)); // past the end: nothing moves
    EXPECT_TRUE(stream.Read(byte));
    EXPECT_EQ('2', byte);
    EXPECT_FALSE(stream.Skip(-4));
    EXPECT_TRUE(stream.Skip(-3));
    EXPECT_TRUE(stream.Read(byte));
    EXPECT_EQ('0', byte);
    EXPECT_TRUE(stream.Skip(3)); // exactly to the end
    EXPECT_TRUE(stream.Finished());
    CLBuffer got;
    // At the end even a read of zero bytes fails, whereas the next test shows that Skip(0)
    // succeeds there.
    EXPECT_FALSE(stream.Read(got, 0));
}

TEST_F(CLStreamTest, EmptySourceIsFinishedAtOnce)
{
    const CLBuffer source;
    CLBufferInputStream stream(source);
    CLBuffer got;
    EXPECT_TRUE(stream.Finished());
    EXPECT_FALSE(stream.Read(got, 10));
    EXPECT_TRUE(stream.Skip(0));
}

TEST_F(CLStreamTest, FileOutputStreamWritesThroughItsFile)
{
    const std::string path = m_folder.File("out.bin");
    CLFile file(Path(path));
    ASSERT_TRUE(file.Open(CLFile::MODE_WRITE));
    CLFileOutputStream stream(file);
    EXPECT_TRUE(stream.Write(Bytes("head")));
    EXPECT_TRUE(stream.Write("er", 2));
    // Writing nothing counts as a failure, so callers with possibly empty data must not take false
    // for a disk error.
    EXPECT_FALSE(stream.Write("ignored", 0));
    EXPECT_FALSE(stream.Write(CLBuffer()));
    EXPECT_TRUE(stream.Write('!'));
    // Seeking back makes the next write replace a byte instead of inserting one: "header!" becomes
    // "Header!".
    EXPECT_TRUE(stream.Seek(0, CLFile::ORIGIN_START));
    EXPECT_TRUE(stream.Write('H'));
    EXPECT_TRUE(stream.Flush());
    EXPECT_EQ(&file, &stream.GetFile());
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ("Header!", ReadFile(path));

    // Closing the stream closed the file for every user of it.
    EXPECT_EQ(-1, file.Size());
    EXPECT_FALSE(stream.Write('x'));
    EXPECT_FALSE(stream.Write("x", 1));
    EXPECT_FALSE(stream.Flush());
    // A second Close reports failure because the file is no longer open.
    EXPECT_FALSE(stream.Close());
}

TEST_F(CLStreamTest, FileInputStreamReadsSkipsAndFinishes)
{
    const std::string path = m_folder.File("in.bin");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary) << "abcdefgh";
    CLFile file(Path(path));
    // The stream may be built on a file that is still closed; it starts to work once the file is
    // opened, without being recreated.
    CLFileInputStream stream(file);
    EXPECT_FALSE(stream.Finished()); // closed
    char byte = 0;
    EXPECT_FALSE(stream.Read(byte));
    EXPECT_FALSE(stream.Skip(1));

    ASSERT_TRUE(file.Open(CLFile::MODE_READ));
    EXPECT_TRUE(stream.Read(byte));
    EXPECT_EQ('a', byte);
    // Byte a has been read and b and c are skipped, so the next three bytes are "def" and two
    // remain for the request of 10.
    EXPECT_TRUE(stream.Skip(2));
    CLBuffer got;
    EXPECT_TRUE(stream.Read(got, 3));
    EXPECT_EQ("def", Contents(got));
    EXPECT_FALSE(stream.Finished());
    EXPECT_TRUE(stream.Read(got, 10));
    EXPECT_EQ("defgh", Contents(got));
    EXPECT_TRUE(stream.Finished());
    byte = 'x';
    EXPECT_FALSE(stream.Read(byte)); // no byte left
    EXPECT_EQ('x', byte);
    EXPECT_EQ(&file, &stream.GetFile());
    EXPECT_TRUE(stream.Close());
    // A closed file does not count as finished, so a loop that waits only for Finished would not
    // end; the result of Read has to be checked as well.
    EXPECT_FALSE(stream.Finished());
    EXPECT_FALSE(stream.Close());
}
