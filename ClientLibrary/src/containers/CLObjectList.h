#pragma once

#include "CLList.h"
#include "CLObject.h"

// A list of owned CLObjects that is itself a CLObject; its destructor deletes every element.
class CLObjectList : public CLObject, public CLList<CLObject>
{
public:
    CLObjectList() = default;
    ~CLObjectList() override;

    // Another CLObjectList of the same length whose elements are pairwise equal, in order.
    bool operator==(const CLObject& other) const override;
    using CLObject::operator!=;
    // The wrapping sum of the elements' hash codes.
    int HashCode() const override;
};
