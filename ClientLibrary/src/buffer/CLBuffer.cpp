/*
 * Appends bytes at a write position that also marks the end of the content. Writes make room
 * through EnsureAvailable and EnsureCapacity, which end in Reallocate; the old block is freed only
 * once a new one is obtained, so a failed growth keeps the content. Growth replaces the block, so
 * a pointer from an earlier GetData must be fetched again.
 */
#include "CLBuffer.h"

#include "CLCore.h"

#include <cstring>

CLBuffer::CLBuffer() = default;

CLBuffer::CLBuffer(std::size_t size)
{
    Reallocate(size);
}

CLBuffer::CLBuffer(const void* data, std::size_t length)
{
    if (data != nullptr && Reallocate(length))
    {
        if (length > 0)
            std::memcpy(m_data, data, length);
        m_position = length;
    }
}

CLBuffer::CLBuffer(const CLBuffer& other) : CLObject(other)
{
    if (other.m_data != nullptr && Reallocate(other.m_position))
    {
        if (other.m_position > 0)
            std::memcpy(m_data, other.m_data, other.m_position);
        m_position = other.m_position;
    }
}

CLBuffer& CLBuffer::operator=(const CLBuffer& other)
{
    if (this == &other || (m_data == nullptr && other.m_data == nullptr))
        return *this;
    // The block is reused when this position, not the capacity, covers the other's: position 8
    // takes 5 bytes in place, but position 2 in a 100-byte block still gets a new 5-byte block.
    if (m_data == nullptr || m_position < other.m_position)
    {
        auto* block = static_cast<unsigned char*>(CLCore::Allocate(other.m_position));
        if (block == nullptr && other.m_position > 0)
            return *this;
        CLCore::Free(m_data);
        m_data = block;
        m_capacity = other.m_position;
    }
    if (other.m_position > 0)
        std::memcpy(m_data, other.m_data, other.m_position);
    m_position = other.m_position;
    return *this;
}

CLBuffer::~CLBuffer()
{
    CLCore::Free(m_data);
}

// The size must not be below the position, because the whole content is copied over; constructors
// call this at position 0, EnsureCapacity only for sizes above the capacity.
bool CLBuffer::Reallocate(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(CLCore::Allocate(size));
    if (block == nullptr)
        return false;
    if (m_position > 0)
        std::memcpy(block, m_data, m_position);
    CLCore::Free(m_data);
    m_data = block;
    m_capacity = size;
    return true;
}

bool CLBuffer::EnsureCapacity(std::size_t size)
{
    return size <= m_capacity || Reallocate(size);
}

bool CLBuffer::Write(const void* data, std::size_t length)
{
    if (length == 0)
        return true;
    if (!EnsureAvailable(length))
        return false;
    std::memmove(m_data + m_position, data, length);
    m_position += length;
    return true;
}

bool CLBuffer::Write(unsigned char byte)
{
    return Write(&byte, 1);
}

bool CLBuffer::Write(const CLBuffer& other)
{
    if (&other == this)
    {
        const std::size_t length = m_position;
        if (!EnsureAvailable(length))
            return false;
        // Reads m_data after the growth, since the old block may be gone; with 6 bytes held, bytes
        // 0 to 5 are copied to 6 to 11.
        return Write(m_data, length);
    }
    return Write(other.m_data, other.m_position);
}

void CLBuffer::Empty()
{
    CLCore::Free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_position = 0;
}

bool CLBuffer::MoveData(std::size_t to, std::size_t from)
{
    if (from > m_position)
        return false;
    const std::size_t moved = m_position - from;
    // With 10 content bytes, moving from 5 to 2 ends at position 7, and from 5 to 8 at 13. The
    // position changes last, so a growth still copies the bytes to be moved.
    const std::size_t newPosition = to + moved;
    if (newPosition > m_capacity && !EnsureCapacity(newPosition))
        return false;
    if (moved > 0)
        std::memmove(m_data + to, m_data + from, moved);
    m_position = newPosition;
    return true;
}

void CLBuffer::Wrap(void* data, std::size_t length)
{
    CLCore::Free(m_data);
    m_data = static_cast<unsigned char*>(data);
    m_capacity = length;
    m_position = length;
}

void CLBuffer::UnWrap()
{
    m_data = nullptr;
    m_capacity = 0;
    m_position = 0;
}

bool CLBuffer::operator==(const CLObject& other) const
{
    const auto* buffer = dynamic_cast<const CLBuffer*>(&other);
    if (buffer == nullptr)
        return false;
    if (m_data == nullptr || buffer->m_data == nullptr)
        return m_data == nullptr && buffer->m_data == nullptr;
    return m_position == buffer->m_position &&
           (m_position == 0 || std::memcmp(m_data, buffer->m_data, m_position) == 0);
}

int CLBuffer::HashCode() const
{
    // Unsigned, so that a long sum wraps instead of overflowing a signed int; bytes 0xFF and 0x01
    // add -1 and 1, giving 0.
    unsigned int sum = 0;
    for (std::size_t i = 0; i < m_position; ++i)
        sum += static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(m_data[i])));
    return static_cast<int>(sum);
}
