#include "CLObjectHashMap.h"

CLObjectHashMap::~CLObjectHashMap() = default;

bool CLObjectHashMap::operator==(const CLObject& other) const
{
    const auto* map = dynamic_cast<const CLObjectHashMap*>(&other);
    if (map == nullptr)
        return false;
    const CLList<CLString>& otherKeys = map->GetKeys();
    const CLList<CLString>& ownKeys = GetKeys();
    CLListIterator<CLString> otherPosition(otherKeys);
    CLListIterator<CLString> ownPosition(ownKeys);
    for (;;)
    {
        const CLString* otherKey = otherPosition.Next();
        const CLString* ownKey = ownPosition.Next();
        if (otherKey == nullptr || ownKey == nullptr)
            return otherKey == ownKey;
        if (!(*otherKey == *ownKey))
            return false;
        const CLObject* otherValue = map->Get(*otherKey);
        const CLObject* ownValue = Get(*otherKey);
        if (otherValue == nullptr || ownValue == nullptr || !(*otherValue == *ownValue))
            return false;
    }
}

int CLObjectHashMap::HashCode() const
{
    unsigned int sum = 0;
    for (const CLObject* value : GetValues())
        sum += static_cast<unsigned int>(value->HashCode());
    return static_cast<int>(sum);
}
