#include "CommunicatorEvent.h"

#include <new>

CommunicatorEvent::CommunicatorEvent() = default;

CommunicatorEvent::CommunicatorEvent(const CommunicatorEventType& type)
    : m_type(type), m_payload(new (std::nothrow) DataMap(16, 0.75f))
{
}

CommunicatorEvent::CommunicatorEvent(const CommunicatorEvent& other)
    : m_type(other.m_type), m_eventId(other.m_eventId), m_payload(other.m_payload)
{
}

CommunicatorEvent& CommunicatorEvent::operator=(const CommunicatorEvent& other)
{
    m_type = other.m_type;
    m_eventId = other.m_eventId;
    m_payload = other.m_payload;
    return *this;
}

CommunicatorEvent& CommunicatorEvent::operator=(int value)
{
    if (value == 0)
    {
        m_type = CommunicatorEventType::TYPE_NULL;
        m_eventId = 0;
        m_payload.Reset();
    }
    return *this;
}

CommunicatorEvent::~CommunicatorEvent() = default;

bool CommunicatorEvent::operator==(int value) const
{
    return value == 0 && m_type == CommunicatorEventType::TYPE_NULL;
}

void CommunicatorEvent::PutData(int key, CLObject* value)
{
    DataMap* map = m_payload.Get();
    if (map == nullptr)
    {
        delete value;
        return;
    }
    map->Put(CLInteger(key), value);
}

const CLObject* CommunicatorEvent::GetData(int key) const
{
    const DataMap* map = m_payload.Get();
    return map != nullptr ? map->Get(CLInteger(key)) : nullptr;
}

int CommunicatorEvent::GetInteger(int key, int fallback) const
{
    const auto* value = GetDataAs<CLInteger>(key);
    return value != nullptr ? value->Value() : fallback;
}
