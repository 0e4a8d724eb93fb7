#include "CLDouble.h"

#include <cmath>
#include <cstdint>

bool CLDouble::operator==(const CLObject& other) const
{
    const auto* box = dynamic_cast<const CLDouble*>(&other);
    return box != nullptr && box->m_value == m_value;
}

int CLDouble::HashCode() const
{
    // 2^63 is exactly representable; the 64-bit range is [-2^63, 2^63).
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(m_value) || m_value >= limit || m_value < -limit)
    {
        return 0;
    }
    const auto whole = static_cast<std::int64_t>(m_value);
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
}
