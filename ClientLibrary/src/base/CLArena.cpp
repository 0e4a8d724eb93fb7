#include "CLArena.h"

#include "CLCore.h"

#include <mutex>
#include <new>

namespace
{
// Chunks stay below glibc's threshold for mapping blocks of their own, so that they come from
// the heap.
constexpr std::size_t kChunkBytes = 64 * 1024 - 64;

// Spare chunks kept for the next arena, at most 16 MiB of them: glibc would otherwise give the
// pages of a large document's chunks back to the system at once, and the next document would
// fault every one of them in again.
constexpr std::size_t kMaxSpareChunks = 16 * 1024 * 1024 / kChunkBytes;

class SpareChunks
{
public:
    // A spare chunk of kChunkBytes, or a new one.
    void* Take() noexcept
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_count > 0)
                return m_chunks[--m_count];
        }
        return CLCore::Allocate(kChunkBytes);
    }

    // Keeps a chunk of kChunkBytes while there is room, frees it otherwise.
    void Give(void* chunk) noexcept
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_count < kMaxSpareChunks)
            {
                m_chunks[m_count++] = chunk;
                return;
            }
        }
        CLCore::Free(chunk);
    }

private:
    std::mutex m_lock;
    void* m_chunks[kMaxSpareChunks] = {};
    std::size_t m_count = 0;
};

// Never destroyed, so that an arena freed during the program's exit still finds it.
SpareChunks& Spares()
{
    static SpareChunks* spares = new SpareChunks();
    return *spares;
}
} // namespace

CLArena::~CLArena()
{
    FreeChunksNewerThan(nullptr);
}

void* CLArena::AllocateInNewChunk(std::size_t size) noexcept
{
    const std::size_t rounded = RoundUp(size == 0 ? 1 : size);
    if (rounded < size || !AddChunk(rounded))
        return nullptr;
    void* block = m_next;
    m_next += rounded;
    return block;
}

bool CLArena::AddChunk(std::size_t size) noexcept
{
    const std::size_t header = RoundUp(sizeof(Chunk));
    const std::size_t bytes = size > kChunkBytes - header ? header + size : kChunkBytes;
    if (bytes < size)
        return false;
    void* memory = bytes == kChunkBytes ? Spares().Take() : CLCore::Allocate(bytes);
    if (memory == nullptr)
        return false;
    m_chunk = new (memory) Chunk{m_chunk, bytes};
    m_next = static_cast<char*>(memory) + header;
    m_end = static_cast<char*>(memory) + bytes;
    return true;
}

void CLArena::FreeChunksNewerThan(Chunk* kept) noexcept
{
    while (m_chunk != nullptr && m_chunk != kept)
    {
        Chunk* previous = m_chunk->previous;
        if (m_chunk->size == kChunkBytes)
            Spares().Give(m_chunk);
        else
            CLCore::Free(m_chunk);
        m_chunk = previous;
    }
}

void CLArena::Reset() noexcept
{
    Chunk* first = m_chunk;
    while (first != nullptr && first->previous != nullptr)
        first = first->previous;
    FreeChunksNewerThan(first);
    if (m_chunk == nullptr)
    {
        m_next = m_end = nullptr;
        return;
    }
    m_next = reinterpret_cast<char*>(m_chunk) + RoundUp(sizeof(Chunk));
    m_end = reinterpret_cast<char*>(m_chunk) + m_chunk->size;
}

CLSharedArena* CLSharedArena::Create() noexcept
{
    void* memory = CLCore::Allocate(sizeof(CLSharedArena));
    return memory != nullptr ? new (memory) CLSharedArena() : nullptr;
}

void CLSharedArena::Retain() noexcept
{
    m_references.fetch_add(1, std::memory_order_relaxed);
}

void CLSharedArena::Release() noexcept
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    this->~CLSharedArena();
    CLCore::Free(this);
}
