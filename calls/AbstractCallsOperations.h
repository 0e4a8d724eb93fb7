#pragma once

#include "CLGenericHashMap.h"
#include "CLHashMap.h"
#include "CallsOperations.h"
#include "LiveCalls.h"

#include <mutex>

// The common base of the SIP-based calls services: the maps of queues, live calls and ringing or
// queued calls, and the read-only operations answered from them. The derived service fills and
// empties the maps under `callsLock`, which is never held while an event is sent or the SIP layer
// is called.
class AbstractCallsOperations : public CallsOperations
{
public:
    int GetCalls(CLList<ActiveCallInfo>& calls) const override;
    int GetCalls(CLList<IncomingCallInfo>& calls) const override;
    int GetQueues(CLList<QueueInfo>& queues) const override;
    bool GetCallInfo(const CLString& callId, ActiveCallInfo& info) const override;
    bool GetCallInfo(const CLString& callId, IncomingCallInfo& info) const override;
    bool GetQueueInfo(const CLInteger& queueId, QueueInfo& info) const override;

    // Empties the queues, then the live calls, then the ringing calls, deleting every value; each
    // live call tells its destructor callback. The values are deleted after the lock is released.
    void ClearAllCalls();

protected:
    AbstractCallsOperations() = default;
    ~AbstractCallsOperations();

    CLGenericHashMap<CLInteger, QueueInfo> queues;
    CLHashMap<ActiveCall> activeCalls;
    CLHashMap<IncomingCall> incomingCalls;
    mutable std::recursive_mutex callsLock;
};
