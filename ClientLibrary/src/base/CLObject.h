#pragma once

#include <cstddef>

// Root of every value the library stores in its containers: virtual equality, a 32-bit hash and a
// virtual destructor. Heap instances are allocated through CLCore; a failed allocation yields nullptr.
class CLObject
{
public:
    CLObject() = default;
    CLObject(const CLObject&) = default;
    CLObject& operator=(const CLObject&) = default;
    virtual ~CLObject();

    // Identity: true only for this very object.
    virtual bool operator==(const CLObject& other) const;
    bool operator!=(const CLObject& other) const { return !(*this == other); }
    // The low 32 bits of the object's address.
    virtual int HashCode() const;

    static void* operator new(std::size_t size) noexcept;
    static void* operator new[](std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete[](void* block) noexcept;
};
