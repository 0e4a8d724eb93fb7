#include "CLInt64.h"

#include <cstdint>

bool CLInt64::operator==(const CLObject& other) const
{
    const auto* box = dynamic_cast<const CLInt64*>(&other);
    return box != nullptr && box->m_value == m_value;
}

int CLInt64::HashCode() const
{
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_value)));
}
