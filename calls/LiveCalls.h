#pragma once

#include "CallInfo.h"

// A ringing or queued call while a calls service holds it.
class IncomingCall
{
public:
    IncomingCall(const CLString& id, const CLInteger& queueId, const CLDateTime& arrivalTime,
                 const CLString& remotePeer, IncomingCallInfo::State state, IncomingCallInfo::Type type,
                 unsigned int priority, const CLString& referencedPeer);
    // The given call with another state.
    IncomingCall(const IncomingCallInfo& call, IncomingCallInfo::State state);
    virtual ~IncomingCall() = default;

    IncomingCallInfo info;
    // Feature-access code format that picks a parked call up, one "%s" for the configured code.
    CLString pickupFAC;
    // The service has itself announced the end of the call and sends nothing more for it.
    bool endReported = false;
};

// A call ringing on a SIP line of this device.
class LocalIncomingCall : public IncomingCall
{
public:
    // Ringing, priority 0; type 6 without a referenced peer, 4 with one.
    LocalIncomingCall(int line, const CLString& id, const CLInteger& queueId, const CLDateTime& arrivalTime,
                      const CLString& remotePeer, const CLString& referencedPeer);

    int line;
};

// A call on a SIP line while a calls service holds it.
class ActiveCall
{
public:
    // Told when a live call object goes; its info is still complete then.
    class DestructorCallback
    {
    public:
        virtual void OnActiveCallDestroyed(const ActiveCall& call) = 0;

    protected:
        ~DestructorCallback() = default;
    };

    ActiveCall(int line, const CLString& id, const CLInteger& queueId, const CLDateTime& arrivalTime,
               const CLString& remotePeer, const CLString& remoteDisplayName, const CLDateTime& startTime,
               ActiveCallInfo::Direction direction, ActiveCallInfo::State state,
               ActiveCallInfo::MediaStatus mediaStatus);
    virtual ~ActiveCall();
    ActiveCall(const ActiveCall&) = delete;
    ActiveCall& operator=(const ActiveCall&) = delete;

    // A call this device dials: arrival and start now, direction 2, state 1, no media.
    static ActiveCall* NewOutgoingCall(int line, const CLString& id, const CLString& remotePeer,
                                       const CLString& remoteDisplayName);
    // An incoming call that was answered: direction 3 for parked calls, else 1; media active.
    static ActiveCall* NewAnsweredCall(int line, const IncomingCallInfo& call, ActiveCallInfo::State state);

    // A state reported by the SIP layer. The first change to connected sets the start time and
    // clears the transfer destination; later changes keep both.
    void OnStateChanged(ActiveCallInfo::State state, ActiveCallInfo::MediaStatus media);
    void SetTransferredTo(const CLString& destination) { info.setTransferredTo(destination); }
    void SetDirection(ActiveCallInfo::Direction direction) { info.setDirection(direction); }
    void SetState(ActiveCallInfo::State state) { info.setState(state); }

    // -1 for a placeholder without a line.
    int line;
    DestructorCallback* destructorCallback = nullptr;
    ActiveCallInfo info;
};
