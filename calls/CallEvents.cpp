/*
 * Packs call, queue, voicemail, report and do-not-disturb values into keyed event data and unpacks
 * them again. A constructor passes its class's EventType to the base and stores its arguments as
 * newly allocated value objects under small integer keys. The static getters take the base class
 * and look up the same keys, so they also work on a copy that has lost its derived type. A
 * constructor and its getters therefore have to agree on key and stored class. No getter compares
 * the event's type, so the caller has to pick the getters that fit it.
 */
#include "CallEvents.h"

#include "CLBoolean.h"

namespace
{

// The ids are constant arrays, so their bytes are in place before the EventType objects below are
// constructed from them at start-up.
const unsigned char activeCallEventId[16] = {0x0a, 0xeb, 0x1e, 0x11, 0xb8, 0xfa, 0x41, 0xd2,
                                             0xaa, 0x8d, 0x48, 0x94, 0xab, 0xb9, 0xc5, 0x1c};
const unsigned char callTransferStatusEventId[16] = {0xa9, 0xff, 0x8d, 0xd1, 0x8e, 0x5f, 0x49, 0x38,
                                                     0x8a, 0x63, 0x6e, 0xa2, 0xde, 0x02, 0x0a, 0x35};
const unsigned char incomingCallEventId[16] = {0x53, 0x0c, 0xce, 0x3e, 0xb9, 0x8f, 0x47, 0x7f,
                                               0xb9, 0x1b, 0x2c, 0x03, 0x61, 0x38, 0x51, 0x4c};
const unsigned char queuesManagementStateEventId[16] = {0x48, 0xb6, 0xb0, 0x2f, 0x19, 0xe8, 0x41, 0x7c,
                                                        0xb3, 0x60, 0x32, 0xea, 0x8a, 0x50, 0x42, 0xf9};
const unsigned char queueMonitoringEventId[16] = {0x8b, 0xeb, 0x34, 0x85, 0xf9, 0x73, 0x4a, 0x19,
                                                  0xa6, 0x26, 0x11, 0x7d, 0x84, 0x2c, 0xd4, 0x67};
// Shares its last eleven bytes with the id above; only the first five tell the two types apart.
const unsigned char queueNameChangeEventId[16] = {0x7b, 0xed, 0x85, 0x34, 0xa9, 0x73, 0x4a, 0x19,
                                                  0xa6, 0x26, 0x11, 0x7d, 0x84, 0x2c, 0xd4, 0x67};
const unsigned char voicemailEventId[16] = {0x75, 0x8f, 0xe4, 0xa0, 0x0b, 0x3a, 0x11, 0xe3,
                                            0x8f, 0xfd, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66};
const unsigned char callReportEventId[16] = {0x47, 0x99, 0xff, 0x58, 0x0b, 0x3a, 0x11, 0xe3,
                                             0x8f, 0xfd, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66};
// Differs from the call report id in the third and fourth bytes only.
const unsigned char doNotDisturbEventId[16] = {0x47, 0x99, 0xe4, 0xa0, 0x0b, 0x3a, 0x11, 0xe3,
                                               0x8f, 0xfd, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66};
const unsigned char callsForwardingEventId[16] = {0x7b, 0x41, 0xe5, 0x66, 0x69, 0x1a, 0x46, 0x97,
                                                  0x8c, 0xf4, 0xb9, 0x14, 0x08, 0x40, 0x4d, 0x07};

// Answers false when the key has no flag. A stored false gives the same answer, so callers cannot
// tell missing from off.
bool BooleanAt(const CommunicatorEvent& event, int key)
{
    const auto* value = event.GetDataAs<CLBoolean>(key);
    bool result = false;
    if (value != nullptr)
        value->GetValue(result);
    return result;
}

// Answers a reference, not a copy: either to the object inside the event, usable only as long as
// the event keeps it, or to the shared empty one. Copy the value to hold it longer.
template <class T> const T& ValueAt(const CommunicatorEvent& event, int key)
{
    // One object for each T, built on first use and kept until exit, so the fallback reference
    // outlives the call. A missing ActiveCallInfo thus reads as a value without a record, whose
    // queue id is -1.
    static const T empty;
    const T* value = event.GetDataAs<T>(key);
    return value != nullptr ? *value : empty;
}

} // namespace

const CommunicatorEventType ActiveCallEvent::EventType(activeCallEventId);
const CommunicatorEventType CallTransferStatusEvent::EventType(callTransferStatusEventId);
const CommunicatorEventType IncomingCallEvent::EventType(incomingCallEventId);
const CommunicatorEventType QueuesManagementStateEvent::EventType(queuesManagementStateEventId);
const CommunicatorEventType QueueMonitoringEvent::EventType(queueMonitoringEventId);
const CommunicatorEventType QueueNameChangeEvent::EventType(queueNameChangeEventId);
const CommunicatorEventType VoicemailEvent::EventType(voicemailEventId);
const CommunicatorEventType CallReportEvent::EventType(callReportEventId);
const CommunicatorEventType DoNotDisturbEvent::EventType(doNotDisturbEventId);
const CommunicatorEventType CallsForwardingEvent::EventType(callsForwardingEventId);

ActiveCallEvent::ActiveCallEvent(const ActiveCallInfo& info, Cause cause, int reasonCode)
    : CommunicatorEvent(EventType)
{
    // The event gets its own value object, so the caller's may go out of scope; the two still
    // share one call record.
    PutData(0, new ActiveCallInfo(info));
    PutData(1, new CLInteger(cause));
    PutData(2, new CLInteger(reasonCode));
}

const ActiveCallInfo& ActiveCallEvent::GetInfo(const CommunicatorEvent& event)
{
    return ValueAt<ActiveCallInfo>(event, 0);
}

ActiveCallEvent::Cause ActiveCallEvent::GetCause(const CommunicatorEvent& event)
{
    // The causes start at 1, so the 0 for a missing key matches no enumerator. The cast is well
    // defined because the enum's underlying type is int.
    return static_cast<Cause>(event.GetInteger(1, 0));
}

int ActiveCallEvent::GetReasonCode(const CommunicatorEvent& event)
{
    return event.GetInteger(2, -1);
}

CallTransferStatusEvent::CallTransferStatusEvent(const ActiveCallInfo& info, int statusCode, bool final)
    : CommunicatorEvent(EventType)
{
    PutData(0, new ActiveCallInfo(info));
    PutData(1, new CLInteger(statusCode));
    // Key 2 is a CLBoolean here but an integer in the events of active and incoming calls, so its
    // getter goes through BooleanAt.
    PutData(2, new CLBoolean(final));
}

const ActiveCallInfo& CallTransferStatusEvent::GetInfo(const CommunicatorEvent& event)
{
    return ValueAt<ActiveCallInfo>(event, 0);
}

int CallTransferStatusEvent::GetStatusCode(const CommunicatorEvent& event)
{
    return event.GetInteger(1, 0);
}

bool CallTransferStatusEvent::IsFinal(const CommunicatorEvent& event)
{
    return BooleanAt(event, 2);
}

IncomingCallEvent::IncomingCallEvent(const IncomingCallInfo& info, Cause cause, int reasonCode)
    : CommunicatorEvent(EventType)
{
    PutData(0, new IncomingCallInfo(info));
    PutData(1, new CLInteger(cause));
    PutData(2, new CLInteger(reasonCode));
}

const IncomingCallInfo& IncomingCallEvent::GetInfo(const CommunicatorEvent& event)
{
    return ValueAt<IncomingCallInfo>(event, 0);
}

IncomingCallEvent::Cause IncomingCallEvent::GetCause(const CommunicatorEvent& event)
{
    return static_cast<Cause>(event.GetInteger(1, 0));
}

int IncomingCallEvent::GetReasonCode(const CommunicatorEvent& event)
{
    return event.GetInteger(2, -1);
}

QueuesManagementStateEvent::QueuesManagementStateEvent(State state, int reasonCode)
    : CommunicatorEvent(EventType)
{
    // Starting at key 1 keeps the reason code at key 2, where the active and incoming call events
    // also have it.
    PutData(1, new CLInteger(state));
    PutData(2, new CLInteger(reasonCode));
}

QueuesManagementStateEvent::State QueuesManagementStateEvent::GetState(const CommunicatorEvent& event)
{
    // Here 0 is an enumerator: an event without a state reads as STATE_OFF, just like one that
    // stores it.
    return static_cast<State>(event.GetInteger(1, 0));
}

int QueuesManagementStateEvent::GetReasonCode(const CommunicatorEvent& event)
{
    return event.GetInteger(2, -1);
}

QueueMonitoringEvent::QueueMonitoringEvent(const QueueInfo& info, bool fallbackModeToggled)
    : CommunicatorEvent(EventType)
{
    PutData(0, new QueueInfo(info));
    PutData(1, new CLBoolean(fallbackModeToggled));
}

const QueueInfo& QueueMonitoringEvent::GetInfo(const CommunicatorEvent& event)
{
    return ValueAt<QueueInfo>(event, 0);
}

bool QueueMonitoringEvent::FallbackModeToggled(const CommunicatorEvent& event)
{
    return BooleanAt(event, 1);
}

QueueNameChangeEvent::QueueNameChangeEvent(const QueueInfo& info) : CommunicatorEvent(EventType)
{
    PutData(0, new QueueInfo(info));
}

const QueueInfo& QueueNameChangeEvent::GetInfo(const CommunicatorEvent& event)
{
    return ValueAt<QueueInfo>(event, 0);
}

VoicemailEvent::VoicemailEvent(int messagesNumber) : CommunicatorEvent(EventType)
{
    PutData(0, new CLInteger(messagesNumber));
}

int VoicemailEvent::GetMessagesNumber(const CommunicatorEvent& event)
{
    // A missing count and a stored count of zero both answer 0.
    return event.GetInteger(0, 0);
}

CallReportEvent::CallReportEvent(const CLString& fileName) : CommunicatorEvent(EventType)
{
    PutData(0, new CLString(fileName));
}

const CLString& CallReportEvent::GetFileName(const CommunicatorEvent& event)
{
    return ValueAt<CLString>(event, 0);
}

DoNotDisturbEvent::DoNotDisturbEvent(bool on) : CommunicatorEvent(EventType)
{
    PutData(0, new CLBoolean(on));
}

bool DoNotDisturbEvent::GetStatus(const CommunicatorEvent& event)
{
    return BooleanAt(event, 0);
}

CallsForwardingEvent::CallsForwardingEvent() : CommunicatorEvent(EventType) {}
