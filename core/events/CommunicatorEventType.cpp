#include "CommunicatorEventType.h"

#include "CLBuffer.h"

#include <cstring>

const CommunicatorEventType CommunicatorEventType::TYPE_NULL;

CommunicatorEventType::CommunicatorEventType()
{
    std::memset(m_id, 0, sizeof m_id);
}

CommunicatorEventType::CommunicatorEventType(const unsigned char* id)
{
    std::memcpy(m_id, id, sizeof m_id);
}

CommunicatorEventType::CommunicatorEventType(const CommunicatorEventType& other) : CLObject(other)
{
    std::memcpy(m_id, other.m_id, sizeof m_id);
}

CommunicatorEventType& CommunicatorEventType::operator=(const CommunicatorEventType& other)
{
    std::memcpy(m_id, other.m_id, sizeof m_id);
    return *this;
}

CommunicatorEventType::~CommunicatorEventType() = default;

bool CommunicatorEventType::operator==(const CLObject& other) const
{
    const auto* type = dynamic_cast<const CommunicatorEventType*>(&other);
    return type != nullptr && *this == *type;
}

int CommunicatorEventType::HashCode() const
{
    unsigned int hash = 0;
    for (int i = 9; i < IdSize; ++i)
        hash = hash * 32u + m_id[i];
    return static_cast<int>(hash);
}

bool CommunicatorEventType::operator==(const CommunicatorEventType& other) const
{
    for (int i = 0; i < IdSize; ++i)
    {
        if (m_id[i] != other.m_id[i])
            return false;
    }
    return true;
}

bool CommunicatorEventType::operator!=(const CommunicatorEventType& other) const
{
    return !(*this == other);
}

bool CommunicatorEventType::CopyId(CLBuffer& buffer) const
{
    return buffer.Write(m_id, sizeof m_id);
}
