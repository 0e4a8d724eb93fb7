#pragma once

#include "CLList.h"

// A CLList of values held by owned pointer that is copied deeply: a copy holds copies of the
// elements, made by T's copy constructor, in the same order.
template <class T> class CLValueList : public CLList<T>
{
public:
    CLValueList() = default;
    CLValueList(const CLValueList& other) : CLList<T>() { AddCopiesOf(other); }
    CLValueList& operator=(const CLValueList& other)
    {
        if (this != &other)
        {
            this->Clear();
            AddCopiesOf(other);
        }
        return *this;
    }

private:
    void AddCopiesOf(const CLValueList& other)
    {
        for (const T* element : other)
            this->Add(new T(*element));
    }
};
