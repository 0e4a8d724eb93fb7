#include "CLBoolean.h"

bool CLBoolean::operator==(const CLObject& other) const
{
    const auto* box = dynamic_cast<const CLBoolean*>(&other);
    return box != nullptr && box->m_value == m_value;
}

int CLBoolean::HashCode() const
{
    return m_value ? 1 : 0;
}
