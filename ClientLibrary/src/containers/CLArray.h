#pragma once

#include "CLCore.h"

#include <cstdint>
#include <cstring>

// A fixed-size array of owned element pointers; a slot may be empty (nullptr). The array deletes its
// elements when it shrinks, when a slot is overwritten with Set, and when it is destroyed.
template <class T> class CLArray
{
public:
    CLArray() = default;
    CLArray(const CLArray&) = delete;
    CLArray& operator=(const CLArray&) = delete;
    ~CLArray()
    {
        for (unsigned long long i = 0; i < m_size; ++i)
            delete m_items[i];
        CLCore::Free(m_items);
    }

    // Resizes to `size` slots: dropped elements are deleted, new slots are empty. False, the array
    // unchanged, when the room cannot be allocated.
    bool SetSize(unsigned long long size)
    {
        if (size == m_size)
            return true;
        T** items = nullptr;
        if (size > 0)
        {
            if (size > SIZE_MAX / sizeof(T*))
                return false;
            items = static_cast<T**>(CLCore::Allocate(sizeof(T*) * size));
            if (items == nullptr)
                return false;
        }
        for (unsigned long long i = size; i < m_size; ++i)
            delete m_items[i];
        const unsigned long long kept = size < m_size ? size : m_size;
        if (kept > 0)
            std::memcpy(items, m_items, sizeof(T*) * kept);
        for (unsigned long long i = kept; i < size; ++i)
            items[i] = nullptr;
        CLCore::Free(m_items);
        m_items = items;
        m_size = size;
        return true;
    }

    unsigned long long Size() const { return m_size; }

    // The element in slot `index` (index < Size()), still owned by the array; nullptr when empty.
    T* Get(unsigned long long index) const { return m_items[index]; }
    T* operator[](unsigned long long index) const { return m_items[index]; }

    // Stores `element` in slot `index` (index < Size()), deleting the element it held; takes ownership.
    void Set(unsigned long long index, T* element)
    {
        if (m_items[index] != element)
            delete m_items[index];
        m_items[index] = element;
    }

private:
    T** m_items = nullptr;
    unsigned long long m_size = 0;
};
