#pragma once

#include "CallInfo.h"
#include "CommunicatorEvent.h"
#include "QueueInfo.h"

// The events of the calls services. Each keeps its data in the event's map under keys 0, 1 and 2;
// a getter whose key is missing answers its default. Each getter also reads any copy of such an
// event, as listeners on the GUI thread receive plain copies.

// A live call appeared, changed or ended. 0 the call, 1 the cause, 2 the reason code.
class ActiveCallEvent : public CommunicatorEvent
{
public:
    enum Cause : int
    {
        CAUSE_NEW = 1,
        CAUSE_CHANGED = 2,
        // The reason code is then the call's last SIP status code.
        CAUSE_ENDED = 3,
    };

    static const CommunicatorEventType EventType;

    ActiveCallEvent(const ActiveCallInfo& info, Cause cause, int reasonCode);

    // An empty value when missing, the same object on every call.
    const ActiveCallInfo& GetInfo() const { return GetInfo(*this); }
    static const ActiveCallInfo& GetInfo(const CommunicatorEvent& event);
    // 0 when missing.
    Cause GetCause() const { return GetCause(*this); }
    static Cause GetCause(const CommunicatorEvent& event);
    // -1 when missing.
    int GetReasonCode() const { return GetReasonCode(*this); }
    static int GetReasonCode(const CommunicatorEvent& event);
};

// Progress of a transfer. 0 the call, 1 the SIP status code, 2 whether the report is final.
class CallTransferStatusEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    CallTransferStatusEvent(const ActiveCallInfo& info, int statusCode, bool final);

    const ActiveCallInfo& GetInfo() const { return GetInfo(*this); }
    static const ActiveCallInfo& GetInfo(const CommunicatorEvent& event);
    int GetStatusCode() const { return GetStatusCode(*this); }
    static int GetStatusCode(const CommunicatorEvent& event);
    bool IsFinal() const { return IsFinal(*this); }
    static bool IsFinal(const CommunicatorEvent& event);
};

// A ringing or queued call appeared, changed or went. 0 the call, 1 the cause, 2 the reason code.
class IncomingCallEvent : public CommunicatorEvent
{
public:
    enum Cause : int
    {
        CAUSE_NEW = 1,
        CAUSE_CHANGED = 2,
        CAUSE_ENDED = 3,
    };

    static const CommunicatorEventType EventType;

    IncomingCallEvent(const IncomingCallInfo& info, Cause cause, int reasonCode);

    const IncomingCallInfo& GetInfo() const { return GetInfo(*this); }
    static const IncomingCallInfo& GetInfo(const CommunicatorEvent& event);
    Cause GetCause() const { return GetCause(*this); }
    static Cause GetCause(const CommunicatorEvent& event);
    int GetReasonCode() const { return GetReasonCode(*this); }
    static int GetReasonCode(const CommunicatorEvent& event);
};

// The state of call-centre queue management. 1 the state, 2 the reason code; no key 0.
class QueuesManagementStateEvent : public CommunicatorEvent
{
public:
    enum State : int
    {
        STATE_OFF = 0,
        STATE_PASSWORD_CHANGE_REQUIRED = 1,
        STATE_ON = 2,
    };

    static const CommunicatorEventType EventType;

    QueuesManagementStateEvent(State state, int reasonCode);

    State GetState() const { return GetState(*this); }
    static State GetState(const CommunicatorEvent& event);
    int GetReasonCode() const { return GetReasonCode(*this); }
    static int GetReasonCode(const CommunicatorEvent& event);
};

// A queue's monitoring changed. 0 the queue, 1 whether its fallback mode was switched.
class QueueMonitoringEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    QueueMonitoringEvent(const QueueInfo& info, bool fallbackModeToggled);

    const QueueInfo& GetInfo() const { return GetInfo(*this); }
    static const QueueInfo& GetInfo(const CommunicatorEvent& event);
    bool FallbackModeToggled() const { return FallbackModeToggled(*this); }
    static bool FallbackModeToggled(const CommunicatorEvent& event);
};

// A queue was renamed locally. 0 the queue.
class QueueNameChangeEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    explicit QueueNameChangeEvent(const QueueInfo& info);

    const QueueInfo& GetInfo() const { return GetInfo(*this); }
    static const QueueInfo& GetInfo(const CommunicatorEvent& event);
};

// The voicemail count. 0 the number of messages.
class VoicemailEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    explicit VoicemailEvent(int messagesNumber);

    int GetMessagesNumber() const { return GetMessagesNumber(*this); }
    static int GetMessagesNumber(const CommunicatorEvent& event);
};

// A call report file is complete. 0 its name.
class CallReportEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    explicit CallReportEvent(const CLString& fileName);

    // Empty when missing.
    const CLString& GetFileName() const { return GetFileName(*this); }
    static const CLString& GetFileName(const CommunicatorEvent& event);
};

// The do-not-disturb state. 0 on or off.
class DoNotDisturbEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    explicit DoNotDisturbEvent(bool on);

    bool GetStatus() const { return GetStatus(*this); }
    static bool GetStatus(const CommunicatorEvent& event);
};

// The forwarding settings changed; listeners ask the calls service for them. No data.
class CallsForwardingEvent : public CommunicatorEvent
{
public:
    static const CommunicatorEventType EventType;

    CallsForwardingEvent();
};
