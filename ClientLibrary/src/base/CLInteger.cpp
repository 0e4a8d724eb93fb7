#include "CLInteger.h"

bool CLInteger::operator==(const CLObject& other) const
{
    const auto* box = dynamic_cast<const CLInteger*>(&other);
    return box != nullptr && box->m_value == m_value;
}

int CLInteger::HashCode() const
{
    return m_value;
}
