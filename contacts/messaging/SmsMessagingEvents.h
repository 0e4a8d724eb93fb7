#pragma once

#include "CommunicatorEvent.h"

// The base of the SMS events.
class SmsMessagingEvent : public CommunicatorEvent
{
public:
    explicit SmsMessagingEvent(const CommunicatorEventType& type) : CommunicatorEvent(type) {}
};

// The outcome of one SMS, sent once per SMS. Payload: 0 the send status (CLInteger).
class SmsMessageSendReportReceivedEvent : public SmsMessagingEvent
{
public:
    enum Status
    {
        // A request that has not been reported yet.
        STATUS_NONE = 0,
        STATUS_SENT = 1,
        STATUS_FAILED = 2,
    };
    static const CommunicatorEventType EventType;

    explicit SmsMessageSendReportReceivedEvent(Status status);

    // 0 when the key is missing; the static form reads any copy of the event.
    int GetSendStatus() const { return GetSendStatus(*this); }
    static int GetSendStatus(const CommunicatorEvent& event);
};
