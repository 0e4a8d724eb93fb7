#pragma once

#include "CallInfo.h"

// A call-centre queue. Shares its record with its copies; only QueueInfoBuilder changes it.
class QueueInfo : public CLObject
{
public:
    enum MonitoringState : int
    {
        MONITORING_OFF = 1,
        // Not monitored while the stored queue settings ask for monitoring.
        MONITORING_OFF_WANTED = 2,
        MONITORING_REQUESTED = 3,
        MONITORING_ON = 4,
        // Monitored with the call-centre queue in fallback state: mandatory and required.
        MONITORING_ON_FALLBACK = 5,
    };
    enum MuhgState : int
    {
        MUHG_NEW = 1,
        // Treated like monitoring state 4.
        MUHG_MONITORED = 3,
    };

    QueueInfo() = default;
    QueueInfo(const QueueInfo& other) = default;
    QueueInfo& operator=(const QueueInfo& other) = default;

    const CLInteger& GetQueueId() const;
    const CLString& GetName() const;
    const CLString& GetQueueNumber() const;
    bool IsMonitoringMandatory() const;
    MonitoringState GetMonitoringState() const;
    // 1 on an empty value.
    MuhgState GetMuhgState() const;
    bool IsMonitoringRequired() const;
    unsigned int GetThreshold() const;

protected:
    struct Record : SharedCallRecordCount
    {
        CLInteger id{-1};
        CLString name;
        CLString queueNumber;
        bool monitoringMandatory = false;
        int monitoringState = 0;
        int muhgState = 1;
        int monitoringCode = 0;
        unsigned int threshold = 0;
    };
    SharedCallRecord<Record> m_record;
};

// A queue value whose record can be changed; stored and sent as a QueueInfo.
class QueueInfoBuilder : public QueueInfo
{
public:
    // Monitoring state 1, hunt-group state 1, not mandatory, code and threshold 0.
    QueueInfoBuilder(const CLInteger& queueId, const CLString& name, const CLString& queueNumber);

    QueueInfoBuilder& SetMonitoringMandatory(bool mandatory);
    QueueInfoBuilder& SetMonitoringState(MonitoringState state);
    QueueInfoBuilder& SetMuhgState(MuhgState state);
    QueueInfoBuilder& SetMonitoringCode(int code);
    QueueInfoBuilder& SetDisplayName(const CLString& name);
    QueueInfoBuilder& SetThreshold(unsigned int threshold);
};
