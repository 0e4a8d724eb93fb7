#pragma once

#include "CLObject.h"

class CLBuffer;

// The kind of an event: a 16-byte identifier. Each event class defines its own static EventType
// from a UUID-shaped constant; the values are only compared inside the process.
class CommunicatorEventType : public CLObject
{
public:
    static constexpr int IdSize = 16;

    // All 16 bytes 0: the type of the null event and of no dispatch.
    static const CommunicatorEventType TYPE_NULL;

    CommunicatorEventType();
    explicit CommunicatorEventType(const unsigned char* id);
    CommunicatorEventType(const CommunicatorEventType& other);
    CommunicatorEventType& operator=(const CommunicatorEventType& other);
    ~CommunicatorEventType() override;

    // True when the other object is an event type with the same 16 bytes.
    bool operator==(const CLObject& other) const override;
    // Built from bytes 9 to 15 only (value * 32 + byte, wrapping), so types that differ only in
    // their first nine bytes share a hash.
    int HashCode() const override;
    bool operator==(const CommunicatorEventType& other) const;
    bool operator!=(const CommunicatorEventType& other) const;

    // Writes the 16 bytes at the buffer's position.
    bool CopyId(CLBuffer& buffer) const;
    const unsigned char* GetId() const { return m_id; }

private:
    unsigned char m_id[IdSize];
};
