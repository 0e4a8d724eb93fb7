#include "CLObject.h"

#include "CLCore.h"

#include <cstdint>

CLObject::~CLObject() = default;

bool CLObject::operator==(const CLObject& other) const
{
    return this == &other;
}

int CLObject::HashCode() const
{
    return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this)));
}

void* CLObject::operator new(std::size_t size) noexcept
{
    return CLCore::Allocate(size);
}

void* CLObject::operator new[](std::size_t size) noexcept
{
    return CLCore::Allocate(size);
}

void CLObject::operator delete(void* block) noexcept
{
    CLCore::Free(block);
}

void CLObject::operator delete[](void* block) noexcept
{
    CLCore::Free(block);
}
