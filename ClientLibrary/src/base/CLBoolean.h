#pragma once

#include "CLObject.h"

// A boxed flag; hashes to 1 for true and 0 for false.
class CLBoolean : public CLObject
{
public:
    CLBoolean() = default;
    CLBoolean(bool value) : m_value(value) {}
    CLBoolean(const CLBoolean& other) = default;
    CLBoolean& operator=(const CLBoolean& other) = default;

    static CLBoolean Create(bool value) { return CLBoolean(value); }

    bool& Value() { return m_value; }
    void GetValue(bool& value) const { value = m_value; }
    void SetValue(bool value) { m_value = value; }
    operator bool() const { return m_value; }

    bool operator==(const CLObject& other) const override;
    int HashCode() const override;

private:
    bool m_value = false;
};
