#pragma once

#include <cstddef>

// The one allocator of the client library: every heap block and every heap CLObject comes from here.
// Any thread; no lock.
class CLCore
{
public:
    CLCore() = delete;

    // A block of `size` bytes, or nullptr when the system has none (never throws).
    static void* Allocate(std::size_t size) noexcept;
    // Returns a block from Allocate; nullptr is allowed.
    static void Free(void* block) noexcept;
};
