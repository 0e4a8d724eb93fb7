#include "QueueInfo.h"

namespace
{

const CLString noText;

} // namespace

const CLInteger& QueueInfo::GetQueueId() const
{
    return m_record.Get() != nullptr ? m_record.Get()->id : InvalidQueueId;
}

const CLString& QueueInfo::GetName() const
{
    return m_record.Get() != nullptr ? m_record.Get()->name : noText;
}

const CLString& QueueInfo::GetQueueNumber() const
{
    return m_record.Get() != nullptr ? m_record.Get()->queueNumber : noText;
}

bool QueueInfo::IsMonitoringMandatory() const
{
    const Record* record = m_record.Get();
    return record != nullptr &&
           (record->monitoringMandatory || record->monitoringState == MONITORING_ON_FALLBACK);
}

QueueInfo::MonitoringState QueueInfo::GetMonitoringState() const
{
    return static_cast<MonitoringState>(m_record.Get() != nullptr ? m_record.Get()->monitoringState : 0);
}

QueueInfo::MuhgState QueueInfo::GetMuhgState() const
{
    return static_cast<MuhgState>(m_record.Get() != nullptr ? m_record.Get()->muhgState : MUHG_NEW);
}

bool QueueInfo::IsMonitoringRequired() const
{
    const Record* record = m_record.Get();
    return record != nullptr &&
           (record->monitoringCode > 0 || record->monitoringState == MONITORING_ON_FALLBACK);
}

unsigned int QueueInfo::GetThreshold() const
{
    return m_record.Get() != nullptr ? m_record.Get()->threshold : 0;
}

QueueInfoBuilder::QueueInfoBuilder(const CLInteger& queueId, const CLString& name,
                                   const CLString& queueNumber)
{
    Record* record = m_record.Detach();
    record->id = queueId;
    record->name = name;
    record->queueNumber = queueNumber;
    record->monitoringState = MONITORING_OFF;
}

QueueInfoBuilder& QueueInfoBuilder::SetMonitoringMandatory(bool mandatory)
{
    m_record.Detach()->monitoringMandatory = mandatory;
    return *this;
}

QueueInfoBuilder& QueueInfoBuilder::SetMonitoringState(MonitoringState state)
{
    m_record.Detach()->monitoringState = state;
    return *this;
}

QueueInfoBuilder& QueueInfoBuilder::SetMuhgState(MuhgState state)
{
    m_record.Detach()->muhgState = state;
    return *this;
}

QueueInfoBuilder& QueueInfoBuilder::SetMonitoringCode(int code)
{
    m_record.Detach()->monitoringCode = code;
    return *this;
}

QueueInfoBuilder& QueueInfoBuilder::SetDisplayName(const CLString& name)
{
    m_record.Detach()->name = name;
    return *this;
}

QueueInfoBuilder& QueueInfoBuilder::SetThreshold(unsigned int threshold)
{
    m_record.Detach()->threshold = threshold;
    return *this;
}
