#pragma once

#include "CLObject.h"

#include <cstddef>

// A growable block of bytes with a write position: the content is bytes 0 .. position - 1.
// Growth allocates exactly the bytes needed (no headroom); blocks come from CLCore.
// A buffer belongs to one thread at a time.
class CLBuffer : public CLObject
{
public:
    // No block; capacity and position 0.
    CLBuffer();
    // A block of exactly `size` bytes, position 0 (capacity 0 when the allocation fails).
    explicit CLBuffer(std::size_t size);
    // A copy of `length` bytes; a null `data` gives an empty buffer.
    CLBuffer(const void* data, std::size_t length);
    // A block of exactly the other's position, holding its content.
    CLBuffer(const CLBuffer& other);
    // The other's content replaces this one's; unchanged when the allocation fails.
    CLBuffer& operator=(const CLBuffer& other);
    ~CLBuffer() override;

    // Appends at the position, growing the block to exactly what is needed.
    // False, with the buffer unchanged, when the growth fails.
    bool Write(const void* data, std::size_t length);
    bool Write(unsigned char byte);
    // Appends the other's content (its bytes 0 .. position - 1).
    bool Write(const CLBuffer& other);

    // Grows the block to exactly `size` bytes when it is smaller, keeping the content.
    bool EnsureCapacity(std::size_t size);
    // Room for `count` more bytes after the position.
    bool EnsureAvailable(std::size_t count) { return EnsureCapacity(m_position + count); }

    unsigned char* GetData() { return m_data; }
    const unsigned char* GetData() const { return m_data; }
    // The byte at `index`, for an index below the capacity.
    unsigned char operator[](std::size_t index) const { return m_data[index]; }

    std::size_t GetCapacity() const { return m_capacity; }
    std::size_t GetPosition() const { return m_position; }
    std::size_t GetAvailable() const { return m_capacity - m_position; }
    // position = min(position, capacity).
    void SetPosition(std::size_t position) { m_position = position < m_capacity ? position : m_capacity; }
    // Position 0; the block is kept.
    void Reset() { m_position = 0; }
    // Frees the block; capacity and position 0.
    void Empty();

    // Moves the bytes from `from` up to the position so that they start at `to`; the position becomes
    // position + to - from. Deletes bytes when to < from, opens an uncleared gap when to > from.
    // False when `from` is beyond the position or the growth fails.
    bool MoveData(std::size_t to, std::size_t from);

    // Frees the own block and takes `data` (from CLCore::Allocate, or a loan that is returned with
    // UnWrap before the buffer grows or dies) as block and content; nothing is copied.
    void Wrap(void* data, std::size_t length);
    // Forgets the block without freeing it; capacity and position 0.
    void UnWrap();

    // Another CLBuffer with equal content; a buffer without a block only equals another without one.
    bool operator==(const CLObject& other) const override;
    using CLObject::operator!=;
    // Sum of the content bytes, each taken as a signed 8-bit value.
    int HashCode() const override;

private:
    bool Reallocate(std::size_t size);

    unsigned char* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_position = 0;
};
