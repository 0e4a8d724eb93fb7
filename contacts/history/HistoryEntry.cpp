#include "HistoryEntry.h"

void HistoryEntry::Destination::SetStatus(Status status)
{
    m_status = status;
    m_statusTime.SetTimeNow();
}

HistoryEntry::Destination::Destination(const CLString& name, const CLString& number)
    : m_name(name), m_number(number), m_statusTime(CLDateTime::CurrentTimeMilliseconds())
{
}

HistoryEntry::HistoryEntry(const CLString& fromNumber, const CLString& fromName, Type type, bool incoming)
    : m_incoming(incoming), m_fromName(fromName), m_fromNumber(fromNumber), m_type(type),
      m_time(CLDateTime::CurrentTimeMilliseconds())
{
}

HistoryEntry::HistoryEntry() = default;

HistoryEntry::HistoryEntry(const HistoryEntry& other)
{
    CopyFrom(other);
}

HistoryEntry& HistoryEntry::operator=(const HistoryEntry& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

HistoryEntry::~HistoryEntry()
{
    delete m_sms;
}

void HistoryEntry::CopyFrom(const HistoryEntry& other)
{
    m_id = other.m_id;
    m_read = other.m_read;
    m_incoming = other.m_incoming;
    m_visible = other.m_visible;
    m_fromName = other.m_fromName;
    m_fromNumber = other.m_fromNumber;
    m_type = other.m_type;
    SetDestinations(other.m_destinations);
    m_time = other.m_time;
    m_duration = other.m_duration;
    m_terminationReason = other.m_terminationReason;
    SetSmsMessage(other.m_sms != nullptr ? new SmsMessage(*other.m_sms) : nullptr);
    m_transferredTo = other.m_transferredTo;
}

void HistoryEntry::SetDestinations(const CLList<Destination>& destinations)
{
    if (&destinations == &m_destinations)
        return;
    m_destinations.Clear();
    for (const Destination* destination : destinations)
        AddDestination(new Destination(*destination));
}

void HistoryEntry::AddDestination(Destination* destination)
{
    if (destination != nullptr && !m_destinations.Add(destination))
        delete destination;
}

const HistoryEntry::SmsMessage* HistoryEntry::GetSmsMessage() const
{
    static const SmsMessage defaultMessage;
    return m_sms != nullptr ? m_sms : &defaultMessage;
}

void HistoryEntry::SetSmsMessage(SmsMessage* message)
{
    if (message == m_sms)
        return;
    delete m_sms;
    m_sms = message;
}
