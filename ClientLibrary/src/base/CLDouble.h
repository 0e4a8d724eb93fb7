#pragma once

#include "CLObject.h"

// A boxed IEEE-754 double. Hashes to the value truncated toward zero (low 32 bits of the 64-bit
// integer); NaN and values outside the 64-bit range hash to 0. Equality follows IEEE rules.
class CLDouble : public CLObject
{
public:
    CLDouble() = default;
    CLDouble(double value) : m_value(value) {}
    CLDouble(const CLDouble& other) = default;
    CLDouble& operator=(const CLDouble& other) = default;

    static CLDouble Create(double value) { return CLDouble(value); }

    double& Value() { return m_value; }
    void GetValue(double& value) const { value = m_value; }
    void SetValue(double value) { m_value = value; }

    bool operator==(const CLObject& other) const override;
    int HashCode() const override;

private:
    double m_value = 0.0;
};
