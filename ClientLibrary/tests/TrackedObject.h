#pragma once

#include "CLObject.h"

// A test value that counts its own destructions, to see who deletes what.
class TrackedObject : public CLObject
{
public:
    TrackedObject(int value, int* deletions) : m_value(value), m_deletions(deletions) {}
    ~TrackedObject() override { ++*m_deletions; }

    bool operator==(const CLObject& other) const override
    {
        const auto* tracked = dynamic_cast<const TrackedObject*>(&other);
        return tracked != nullptr && tracked->m_value == m_value;
    }
    int HashCode() const override { return m_value; }
    int Value() const { return m_value; }

private:
    int m_value;
    int* m_deletions;
};
