// One reference to a belle-sip object, held for a scope: taken when the holder is made and
// given back when it ends, on every return. Most belle-sip objects are born floating (no
// reference yet, owned by whoever refs them first): taking one sinks it, so that the holder's
// end destroys it unless something else took a reference meanwhile (a message its header, a
// transaction its request). release() hands the reference over to a new owner, who unrefs it.
#pragma once

#include <belle-sip/belle-sip.h>

#include <utility>

namespace sipua
{

template <typename T> class HeldRef
{
public:
    HeldRef() = default;
    explicit HeldRef(T* object) : object_(object)
    {
        if (object_)
            belle_sip_object_ref(object_);
    }
    ~HeldRef() { reset(); }
    HeldRef(const HeldRef&) = delete;
    HeldRef& operator=(const HeldRef&) = delete;
    HeldRef(HeldRef&& other) noexcept : object_(other.release()) {}
    HeldRef& operator=(HeldRef&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            object_ = other.release();
        }
        return *this;
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // The object with the holder's reference, which its new owner gives back.
    T* release() { return std::exchange(object_, nullptr); }
    void reset()
    {
        if (object_)
            belle_sip_object_unref(std::exchange(object_, nullptr));
    }

private:
    T* object_ = nullptr;
};

} // namespace sipua
