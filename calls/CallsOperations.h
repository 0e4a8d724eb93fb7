#pragma once

#include "CLFixedString.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CallInfo.h"
#include "QueueInfo.h"

#include <QString>

namespace ocp
{
class OcpSession;
}

enum CallsForwardingType : int
{
    // Forward all calls at once.
    CALLS_FORWARDING_IMMEDIATE = 1,
    CALLS_FORWARDING_BUSY = 2,
    CALLS_FORWARDING_NO_ANSWER = 3,
};

struct CallsForwardingSettings
{
    bool enabled = false;
    QString forwardTo;
    // Rings before forwarding; the no-answer type only.
    int ringCount = 0;
};

// The call-control interface through which the user interface and the rest of the system control
// calls, call-centre queues, do-not-disturb and forwarding. Operations answer at once; what happens
// later arrives as call events. An implementation is always deleted through its own type.
class CallsOperations
{
public:
    virtual bool MakeCall(const CLFixedString& number, void* userData) = 0;
    // Ends a live call or refuses a ringing one.
    virtual bool HangUpCall(const CLString& callId) = 0;
    virtual bool DialDtmf(const CLString& callId, const CLFixedString& digits) = 0;
    // On the call whose media is active.
    virtual bool DialDtmf(const CLFixedString& digits) = 0;
    virtual bool HoldCall(const CLString& callId, bool hold) = 0;
    virtual bool ParkCall(const CLString& callId, bool park) = 0;
    // Blind transfer.
    virtual bool TransferCall(const CLString& callId, const CLFixedString& destination) = 0;
    // Consultative transfer joining the two calls.
    virtual bool TransferCall(const CLString& callId, const CLString& otherCallId) = 0;
    virtual bool EnableQueuesManagement(const CLString& agent, const CLString& password) = 0;
    virtual bool ChangeQueuesManagementPassword(const CLString& password) = 0;
    virtual bool DisableQueuesManagement() = 0;
    virtual bool IsQueuesManagementEnabled() const = 0;
    // Does nothing unless overridden.
    virtual bool StartMonitoringQueues() { return false; }
    virtual bool SetQueuesMonitoring(const CLList<CLInteger>& queueIds, bool on) = 0;
    virtual bool ChangeQueueDisplayName(const CLInteger& queueId, const CLString& name) = 0;
    // Each list is emptied first; the result is its new length.
    virtual int GetCalls(CLList<ActiveCallInfo>& calls) const = 0;
    virtual int GetCalls(CLList<IncomingCallInfo>& calls) const = 0;
    virtual int GetQueues(CLList<QueueInfo>& queues) const = 0;
    // False, with the out-argument unchanged, when no such call or queue exists.
    virtual bool GetCallInfo(const CLString& callId, ActiveCallInfo& info) const = 0;
    virtual bool GetCallInfo(const CLString& callId, IncomingCallInfo& info) const = 0;
    virtual bool GetQueueInfo(const CLInteger& queueId, QueueInfo& info) const = 0;
    // Answers a ringing call or picks up a queued or parked one.
    virtual bool AnswerCall(const CLString& callId, void* userData) = 0;
    virtual bool AnswerCall(const IncomingCallInfo& call, void* userData) = 0;
    virtual bool EnableCallDiagnostics(bool on) = 0;
    virtual bool StartCallReport(const CLString& callId, CLString reportFile) = 0;
    virtual bool AbortCallReport(const CLString& callId) = 0;
    virtual bool SetCallUserData(const CLString& callId, void* userData) = 0;
    virtual void* GetCallUserData(const CLString& callId) const = 0;
    virtual bool CanStartConference() const = 0;
    virtual bool StartConference() = 0;
    virtual bool RemoveFromConference(const CLString& callId, void* userData) = 0;
    virtual bool ActivateDND(bool on) = 0;
    virtual bool IsCallsForwardingSupported() const { return false; }
    // Unless overridden: SC_NOT_SUPPORTED, or SC_NOT_IMPLEMENTED when forwarding is supported.
    virtual CLStatusCode SetCallsForwardingSettings(CallsForwardingType type,
                                                    const CallsForwardingSettings& settings);
    // Unless overridden: the default settings, with the status of SetCallsForwardingSettings.
    virtual CallsForwardingSettings GetCallsForwardingSettings(CallsForwardingType type,
                                                               CLStatusCode* status = nullptr) const;
    virtual void ResetCalls() {}

    // SetQueuesMonitoring over one queue.
    bool ActivateQueueMonitoring(const CLInteger& queueId, bool on);

protected:
    // SetQueuesMonitoring of a service whose queues are those of a call-centre session: the wish
    // for each known queue is stored (SetQueueMonitoringSetting), then the session turns the
    // monitoring of their numbers on or off. True for an empty list; false when no queue is known,
    // or there is no session, or the session refuses.
    bool SetSessionQueuesMonitoring(ocp::OcpSession* session, const CLList<CLInteger>& queueIds, bool on);
    // Stores the user's monitoring wish for the queue number; overridden by the services that
    // keep the wishes, nothing is stored otherwise.
    virtual void SetQueueMonitoringSetting(const CLString& queueNumber, bool on);

    CallsOperations() = default;
    CallsOperations(const CallsOperations&) = default;
    CallsOperations& operator=(const CallsOperations&) = default;
    ~CallsOperations() = default;
};
