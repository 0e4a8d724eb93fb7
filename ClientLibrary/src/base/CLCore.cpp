#include "CLCore.h"

#include <cstdlib>

void* CLCore::Allocate(std::size_t size) noexcept
{
    return std::malloc(size);
}

void CLCore::Free(void* block) noexcept
{
    std::free(block);
}
