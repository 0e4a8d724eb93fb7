#include "CLObjectList.h"

CLObjectList::~CLObjectList() = default;

bool CLObjectList::operator==(const CLObject& other) const
{
    const auto* list = dynamic_cast<const CLObjectList*>(&other);
    if (list == nullptr)
        return false;
    CLListIterator<CLObject> otherPosition(*list);
    CLListIterator<CLObject> ownPosition(*this);
    while (otherPosition.HasNext() && ownPosition.HasNext())
    {
        const CLObject* otherElement = otherPosition.Next();
        const CLObject* ownElement = ownPosition.Next();
        if (otherElement == nullptr || ownElement == nullptr)
        {
            if (otherElement != ownElement)
                return false;
        }
        else if (!(*ownElement == *otherElement))
            return false;
    }
    return otherPosition.HasNext() == ownPosition.HasNext();
}

int CLObjectList::HashCode() const
{
    unsigned int sum = 0;
    for (const CLObject* element : *this)
    {
        if (element != nullptr)
            sum += static_cast<unsigned int>(element->HashCode());
    }
    return static_cast<int>(sum);
}
