/*
 * Cuts a byte stream into lines by collecting chunks in m_buffer until a line feed turns up, then
 * moving the bytes after it to the front for the next call. Because it reads ahead, the stream's
 * own position is usually beyond the lines already returned.
 */
#include "CLBufferedReader.h"

#include "CLInputStream.h"

#include <cstring>

namespace
{
const unsigned long kReadSize = 256;
const unsigned char kLineFeed = 10;
const unsigned char kCarriageReturn = 13;
} // namespace

CLBufferedReader::CLBufferedReader(CLInputStream& stream) : m_stream(stream) {}

bool CLBufferedReader::ReadLine(CLString& line, CLFixedString::STRING_CONVERSION conversion)
{
    // Bytes before `scanned` are known to hold no line feed, so a long line is not searched again
    // after each chunk.
    std::size_t scanned = 0;
    for (;;)
    {
        // Fetched anew in each round, since a read may make the buffer grow and move its storage.
        const unsigned char* data = m_buffer.GetData();
        const std::size_t size = m_buffer.GetPosition();
        const void* found = size > scanned ? std::memchr(data + scanned, kLineFeed, size - scanned) : nullptr;
        if (found != nullptr)
        {
            const std::size_t end = static_cast<const unsigned char*>(found) - data;
            std::size_t length = end;
            // For "ab\r\n", `end` is 3 and `length` becomes 2.
            if (length > 0 && data[length - 1] == kCarriageReturn)
                --length;
            line.SetText(reinterpret_cast<const char*>(data), static_cast<unsigned long>(length), conversion);
            if (end + 1 < size)
                m_buffer.MoveData(0, end + 1);
            else
                m_buffer.Reset();
            return true;
        }
        scanned = size;
        // A failed read ends the loop like the end of the stream does; the bytes collected so far
        // become the last line.
        if (m_stream.Finished() || !m_stream.Read(m_buffer, kReadSize))
            break;
    }
    // Content that ends with a line feed leaves nothing here, so no extra empty line is returned.
    if (m_buffer.GetPosition() == 0)
        return false;
    line.SetText(reinterpret_cast<const char*>(m_buffer.GetData()),
                 static_cast<unsigned long>(m_buffer.GetPosition()), conversion);
    m_buffer.Reset();
    return true;
}

bool CLBufferedReader::IsFinished() const
{
    return m_buffer.GetPosition() == 0 && m_stream.Finished();
}
