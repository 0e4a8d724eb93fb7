#pragma once

#include <atomic>
#include <cstddef>

// A region for many small blocks that die together: blocks are cut one after another out of
// chunks taken from CLCore and are never given back one by one; every chunk goes back at once,
// when the arena is destroyed or reset. Chunks given back are kept (up to 16 MiB of them, for the
// whole process) for the arenas that follow. Allocation is for one thread at a time.
class CLArena
{
public:
    CLArena() = default;
    CLArena(const CLArena&) = delete;
    CLArena& operator=(const CLArena&) = delete;
    ~CLArena();

    // `size` bytes aligned for any scalar type, valid until the arena is destroyed or reset;
    // nullptr when the system has no memory left (never throws).
    void* Allocate(std::size_t size) noexcept
    {
        const std::size_t rounded = RoundUp(size);
        if (size != 0 && rounded >= size && static_cast<std::size_t>(m_end - m_next) >= rounded)
        {
            void* block = m_next;
            m_next += rounded;
            return block;
        }
        return AllocateInNewChunk(size);
    }
    // Ends every block at once. The first chunk is kept for the blocks that follow, so an arena
    // reset after each small piece of work asks the system for nothing in the steady state.
    void Reset() noexcept;

private:
    // Blocks are aligned as malloc aligns them.
    static constexpr std::size_t kAlignment = alignof(std::max_align_t);
    static constexpr std::size_t RoundUp(std::size_t size)
    {
        return (size + kAlignment - 1) & ~(kAlignment - 1);
    }

    struct Chunk
    {
        Chunk* previous;
        std::size_t size;
    };
    // A new chunk with room for at least `size` bytes after its header, made current.
    bool AddChunk(std::size_t size) noexcept;
    void* AllocateInNewChunk(std::size_t size) noexcept;
    // Frees the chunks made after `kept` (all of them for null).
    void FreeChunksNewerThan(Chunk* kept) noexcept;

    Chunk* m_chunk = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
};

// An arena shared by everything cut out of it: each user holds a reference, and the last one to
// let go frees the arena with all its blocks. References may be taken and dropped on any thread.
class CLSharedArena : public CLArena
{
public:
    // A new arena with one reference, its creator's; nullptr when out of memory.
    static CLSharedArena* Create() noexcept;

    void Retain() noexcept;
    // Drops one reference; the last one frees the arena.
    void Release() noexcept;

private:
    CLSharedArena() = default;
    ~CLSharedArena() = default;

    std::atomic<long> m_references{1};
};
