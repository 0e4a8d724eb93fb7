#pragma once

#include "CLObject.h"

// A boxed signed 32-bit integer; hashes to its value.
class CLInteger : public CLObject
{
public:
    CLInteger() = default;
    CLInteger(int value) : m_value(value) {}
    CLInteger(const CLInteger& other) = default;
    CLInteger& operator=(const CLInteger& other) = default;

    static CLInteger Create(int value) { return CLInteger(value); }

    int& Value() { return m_value; }
    int Value() const { return m_value; }
    void GetValue(int& value) const { value = m_value; }
    void SetValue(int value) { m_value = value; }
    operator int() const { return m_value; }

    bool operator==(const CLObject& other) const override;
    int HashCode() const override;

private:
    int m_value = 0;
};
