#pragma once

#include "CLObject.h"

// A boxed signed 64-bit integer; hashes to the low 32 bits of its value.
class CLInt64 : public CLObject
{
public:
    CLInt64() = default;
    CLInt64(long long value) : m_value(value) {}
    CLInt64(const CLInt64& other) = default;
    CLInt64& operator=(const CLInt64& other) = default;

    static CLInt64 Create(long long value) { return CLInt64(value); }

    long long& Value() { return m_value; }
    void GetValue(long long& value) const { value = m_value; }
    void SetValue(long long value) { m_value = value; }

    bool operator==(const CLObject& other) const override;
    int HashCode() const override;

private:
    long long m_value = 0;
};
