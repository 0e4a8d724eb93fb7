#pragma once

#include "CLHashMap.h"
#include "CLObject.h"

// A map from text names to owned CLObject values that is itself a CLObject: the record type of the
// system (a database row, a where-clause, a set of named values).
class CLObjectHashMap : public CLObject, public CLHashMap<CLObject>
{
public:
    explicit CLObjectHashMap(int initialCapacity = 16, float loadFactor = 0.75f)
        : CLHashMap<CLObject>(initialCapacity, loadFactor)
    {
    }
    ~CLObjectHashMap() override;

    // Another CLObjectHashMap whose keys, walked in iteration order, pair up with this map's keys and
    // whose values are equal; maps with the same content but different iteration orders differ.
    bool operator==(const CLObject& other) const override;
    using CLObject::operator!=;
    // The wrapping sum of the values' hash codes.
    int HashCode() const override;
};
