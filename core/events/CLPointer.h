#pragma once

#include "CLMutex.h"

// The lock of one group of CLPointer holders: it guards only the links of the group.
class CLPointerMutex
{
public:
    virtual ~CLPointerMutex() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// A shared-ownership pointer without a counter: every holder of one object is linked into a
// doubly linked group that shares one mutex; the holder that leaves the group last deletes the
// object and the mutex. Holders of one group may be copied and destroyed on different threads at
// the same time; the object itself is not guarded.
template <class T> class CLPointer
{
public:
    CLPointer() = default;
    // Starts a group of one around `object` (may be null: then no group).
    explicit CLPointer(T* object, CLPointerMutex* mutex) : m_object(object), m_mutex(object ? mutex : nullptr)
    {
        if (object == nullptr)
            delete mutex;
    }
    CLPointer(const CLPointer& other) { Join(other); }
    CLPointer& operator=(const CLPointer& other)
    {
        if (this != &other && !(m_mutex != nullptr && m_mutex == other.m_mutex))
        {
            Leave();
            Join(other);
        }
        return *this;
    }
    virtual ~CLPointer() { Leave(); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    bool IsNull() const { return m_object == nullptr; }

    // Leaves the group; the last holder deletes the object.
    void Reset() { Leave(); }

private:
    // Links in directly after `source`, under the group's mutex.
    void Join(const CLPointer& source)
    {
        CLPointerMutex* mutex = source.m_mutex;
        if (mutex == nullptr)
            return;
        mutex->Lock();
        if (source.m_object != nullptr)
        {
            auto& from = const_cast<CLPointer&>(source);
            m_object = from.m_object;
            m_mutex = mutex;
            m_previous = &from;
            m_next = from.m_next;
            if (m_next != nullptr)
                m_next->m_previous = this;
            from.m_next = this;
        }
        mutex->Unlock();
    }

    void Leave()
    {
        CLPointerMutex* mutex = m_mutex;
        if (mutex == nullptr)
            return;
        mutex->Lock();
        const bool alone = m_previous == nullptr && m_next == nullptr;
        if (m_previous != nullptr)
            m_previous->m_next = m_next;
        if (m_next != nullptr)
            m_next->m_previous = m_previous;
        T* object = m_object;
        m_object = nullptr;
        m_previous = nullptr;
        m_next = nullptr;
        m_mutex = nullptr;
        mutex->Unlock();
        if (alone)
        {
            delete object;
            delete mutex;
        }
    }

    T* m_object = nullptr;
    CLPointer* m_previous = nullptr;
    CLPointer* m_next = nullptr;
    CLPointerMutex* m_mutex = nullptr;
};

// The group lock of a CLSyncPointer, over the library's mutex.
class CLSyncPointerMutex : public CLMutex, public CLPointerMutex
{
public:
    void Lock() override { CLMutex::Lock(); }
    void Unlock() override { CLMutex::Unlock(); }
};

// The holder whose group is guarded by a CLSyncPointerMutex: the form the event payload uses.
template <class T> class CLSyncPointer : public CLPointer<T>
{
public:
    CLSyncPointer() = default;
    explicit CLSyncPointer(T* object) : CLPointer<T>(object, object ? new CLSyncPointerMutex : nullptr) {}
    CLSyncPointer(const CLSyncPointer& other) = default;
    CLSyncPointer& operator=(const CLSyncPointer& other) = default;
    ~CLSyncPointer() override = default;
};
