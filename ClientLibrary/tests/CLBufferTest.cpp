/*
 * Checks the growable byte buffer, whose state is a block, its capacity and a position that marks
 * the end of the content. Writes append at the position and grow the block when room is short, and
 * comparing, hashing and copying look only at the bytes before the position. Further tests cover
 * shifting bytes inside the block and borrowing memory that belongs to the caller.
 */
#include "CLBuffer.h"
#include "CLInteger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Takes the bytes up to the position, not up to the capacity, so reserved but unwritten room stays
// out of the comparison.
std::string Content(const CLBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetPosition());
}

CLBuffer FromText(const std::string& text)
{
    return CLBuffer(text.data(), text.size());
}
} // namespace

TEST(CLBufferTest, ConstructorsSetCapacityAndPosition)
{
    struct Case
    {
        const char* name;
        CLBuffer buffer;
        std::size_t capacity;
        std::size_t position;
        bool hasBlock;
    };
    // A null source counts as no data: the length 5 is dropped and the buffer equals a default
    // one. A buffer made with a size alone has a block but no content, so all 16 bytes are
    // available.
    Case cases[] = {
        {"default", CLBuffer(), 0, 0, false},
        {"sized", CLBuffer(16), 16, 0, true},
        {"copy of bytes", CLBuffer("abc", 3), 3, 3, true},
        {"null bytes", CLBuffer(nullptr, 5), 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.buffer.GetCapacity(), c.capacity);
        EXPECT_EQ(c.buffer.GetPosition(), c.position);
        EXPECT_EQ(c.buffer.GetAvailable(), c.capacity - c.position);
        EXPECT_EQ(c.buffer.GetData() != nullptr, c.hasBlock);
    }
}

TEST(CLBufferTest, WritingGrowsExactlyToTheNeededSize)
{
    CLBuffer buffer;
    ASSERT_TRUE(buffer.Write("abc", 3));
    EXPECT_EQ(buffer.GetCapacity(), 3u);
    EXPECT_EQ(buffer.GetPosition(), 3u);
    // The capacity follows the content exactly, from 3 to 4 to 6, with no spare room added.
    ASSERT_TRUE(buffer.Write(static_cast<unsigned char>('d')));
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    EXPECT_EQ(buffer.GetPosition(), 4u);

    CLBuffer other = FromText("ef");
    ASSERT_TRUE(buffer.Write(other));
    EXPECT_EQ(Content(buffer), "abcdef");
    EXPECT_EQ(buffer.GetCapacity(), 6u);

    // Source and target are the same block here, so growing must not lose the old bytes or the old
    // length before they are appended.
    ASSERT_TRUE(buffer.Write(buffer));
    EXPECT_EQ(Content(buffer), "abcdefabcdef");
}

TEST(CLBufferTest, WritingIntoReservedRoomKeepsTheBlock)
{
    CLBuffer buffer;
    ASSERT_TRUE(buffer.EnsureAvailable(8));
    // Remembered to show that a write which fits the reserved room does not reallocate, so
    // pointers into the block stay valid.
    const unsigned char* block = buffer.GetData();
    ASSERT_TRUE(buffer.Write("12345678", 8));
    EXPECT_EQ(buffer.GetData(), block);
    EXPECT_EQ(buffer.GetCapacity(), 8u);
    // Asking for less than the present capacity is no request to shrink.
    ASSERT_TRUE(buffer.EnsureCapacity(4));
    EXPECT_EQ(buffer.GetCapacity(), 8u);
    // Available room counts from the position: 8 bytes are in use, so 2 more need a capacity of
    // 10.
    ASSERT_TRUE(buffer.EnsureAvailable(2));
    EXPECT_EQ(buffer.GetCapacity(), 10u);
    EXPECT_EQ(Content(buffer), "12345678");
}

TEST(CLBufferTest, PositionsResetAndEmpty)
{
    CLBuffer buffer = FromText("abcd");
    // A position beyond the block is cut back to its end, here 4.
    buffer.SetPosition(10);
    EXPECT_EQ(buffer.GetPosition(), 4u);
    buffer.SetPosition(2);
    EXPECT_EQ(Content(buffer), "ab");
    // Moving the position back hides bytes without erasing them, and indexing still reaches them.
    EXPECT_EQ(buffer[3], 'd');

    // Reset forgets the content but keeps the block for reuse, whereas Empty below gives the block
    // up as well. Writing works after either, since it allocates when needed.
    buffer.Reset();
    EXPECT_EQ(buffer.GetPosition(), 0u);
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    EXPECT_NE(buffer.GetData(), nullptr);

    buffer.Empty();
    EXPECT_EQ(buffer.GetPosition(), 0u);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
    ASSERT_TRUE(buffer.Write("x", 1));
    EXPECT_EQ(Content(buffer), "x");
}

TEST(CLBufferTest, MoveDataDeletesOrOpensBytes)
{
    // MoveData shifts the bytes between from and the position so that they start at to, and the
    // position moves by the same distance. Moving to 1 from 3 in "abcde" gives 5 + 1 - 3 = 3 and
    // leaves "ade".
    struct Case
    {
        std::string content;
        std::size_t to;
        std::size_t from;
        bool result;
        std::size_t position;
        std::string prefix; // the bytes whose value is defined afterwards
    };
    // With from equal to the position nothing is left to shift, so the call just cuts the content
    // at to. With from beyond it, as 6 against 5, the call fails and changes nothing.
    const Case cases[] = {
        {"abcde", 1, 3, true, 3, "ade"},    {"abcde", 0, 5, true, 0, ""}, {"abcde", 2, 2, true, 5, "abcde"},
        {"abcde", 5, 6, false, 5, "abcde"}, {"abc", 2, 1, true, 4, "ab"}, // a gap at index 1 .. 1, then "bc"
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.content + " to " + std::to_string(c.to) + " from " + std::to_string(c.from));
        CLBuffer buffer = FromText(c.content);
        EXPECT_EQ(buffer.MoveData(c.to, c.from), c.result);
        EXPECT_EQ(buffer.GetPosition(), c.position);
        EXPECT_EQ(Content(buffer).substr(0, c.prefix.size()), c.prefix);
    }

    CLBuffer opened = FromText("abc");
    // The new end is 3 + 3 - 1 = 5, past the capacity of 3, so the block has to grow first. Bytes
    // 1 and 2 form the gap and are not checked.
    ASSERT_TRUE(opened.MoveData(3, 1));
    EXPECT_EQ(opened.GetPosition(), 5u);
    EXPECT_EQ(opened.GetCapacity(), 5u);
    EXPECT_EQ(Content(opened).substr(3), "bc");
}

TEST(CLBufferTest, CopiesHoldExactlyTheContent)
{
    CLBuffer original(100);
    ASSERT_TRUE(original.Write("0123456789", 10));
    // The copy is sized by the 10 bytes of content, not by the 100 reserved, and has its own
    // block.
    CLBuffer copy(original);
    EXPECT_EQ(copy.GetCapacity(), 10u);
    EXPECT_EQ(copy.GetPosition(), 10u);
    EXPECT_NE(copy.GetData(), original.GetData());
    EXPECT_TRUE(copy == original);

    // Assignment reuses a block whose position is large enough ...
    CLBuffer large = FromText("abcdefghijklmnop");
    const unsigned char* block = large.GetData();
    large = FromText("xyz");
    EXPECT_EQ(large.GetData(), block);
    EXPECT_EQ(large.GetCapacity(), 16u);
    EXPECT_EQ(Content(large), "xyz");

    // ... and replaces one whose position is too small, even when its capacity would do.
    CLBuffer reserved(64);
    reserved = FromText("xyz");
    EXPECT_EQ(reserved.GetCapacity(), 3u);
    EXPECT_EQ(Content(reserved), "xyz");
}

TEST(CLBufferTest, EqualityAndHashFollowTheContent)
{
    struct Case
    {
        const char* name;
        CLBuffer left;
        CLBuffer right;
        bool equal;
    };
    // The second pair has equal hash sums, 65 - 1 and 64 + 0, so equality must compare the bytes
    // themselves. Capacity does not matter between two empty blocks, but having no block at all
    // differs from having an empty one.
    Case cases[] = {
        {"same bytes", FromText("abc"), FromText("abc"), true},
        {"different bytes, same hash", CLBuffer("\x41\xFF", 2), CLBuffer("\x40\x00", 2), false},
        {"prefix", FromText("ab"), FromText("abc"), false},
        {"two without a block", CLBuffer(), CLBuffer(), true},
        {"no block against an empty block", CLBuffer(), CLBuffer(16), false},
        {"two empty blocks", CLBuffer(4), CLBuffer(16), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.right == c.left, c.equal);
    }
    // The number 97 is the code of 'a', yet an object of another class is never equal to a buffer.
    EXPECT_FALSE(FromText("a") == CLInteger(97));
}

TEST(CLBufferTest, HashSumsSignedBytes)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        int hash;
    };
    // Bytes from 0x80 up count as negative: 0xFF adds -1, and twice 0x80 gives -256. Summing
    // unsigned bytes would give 256 there.
    const Case cases[] = {
        {{}, 0}, {{0x41, 0xFF}, 64}, {{0x40, 0x00}, 64}, {{0x80, 0x80}, -256}, {{0x7F}, 127},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLBuffer(c.bytes.data(), c.bytes.size()).HashCode(), c.hash);

    CLBuffer positioned = FromText("ab");
    // Only the bytes before the position enter the sum, so 'b' is left out.
    positioned.SetPosition(1);
    EXPECT_EQ(positioned.HashCode(), 'a');
}

TEST(CLBufferTest, WrapLendsMemoryUntilUnWrap)
{
    // This array is not heap memory and must never be freed by the buffer. It is declared first,
    // so it also outlives the buffer.
    char stack[] = {'h', 'i'};
    CLBuffer buffer(8);
    buffer.Wrap(stack, sizeof stack);
    EXPECT_EQ(buffer.GetData(), reinterpret_cast<unsigned char*>(stack));
    EXPECT_EQ(buffer.GetCapacity(), 2u);
    EXPECT_EQ(Content(buffer), "hi");
    // Leaves the buffer as if newly made by default; the 8 bytes it had before Wrap do not come
    // back.
    buffer.UnWrap();
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.GetPosition(), 0u);
}
