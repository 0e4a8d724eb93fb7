#include "LiveCalls.h"

namespace
{

CLDateTime Now()
{
    CLDateTime now;
    now.SetTimeNow();
    return now;
}

} // namespace

IncomingCall::IncomingCall(const CLString& id, const CLInteger& queueId, const CLDateTime& arrivalTime,
                           const CLString& remotePeer, IncomingCallInfo::State state,
                           IncomingCallInfo::Type type, unsigned int priority, const CLString& referencedPeer)
    : info(id, queueId, arrivalTime, remotePeer, state, type, priority, referencedPeer)
{
}

IncomingCall::IncomingCall(const IncomingCallInfo& call, IncomingCallInfo::State state) : info(call, state) {}

LocalIncomingCall::LocalIncomingCall(int line, const CLString& id, const CLInteger& queueId,
                                     const CLDateTime& arrivalTime, const CLString& remotePeer,
                                     const CLString& referencedPeer)
    : IncomingCall(id, queueId, arrivalTime, remotePeer, IncomingCallInfo::STATE_RINGING,
                   referencedPeer.IsEmpty() ? IncomingCallInfo::TYPE_LOCAL
                                            : IncomingCallInfo::TYPE_LOCAL_REFERENCED,
                   0, referencedPeer),
      line(line)
{
}

ActiveCall::ActiveCall(int line, const CLString& id, const CLInteger& queueId, const CLDateTime& arrivalTime,
                       const CLString& remotePeer, const CLString& remoteDisplayName,
                       const CLDateTime& startTime, ActiveCallInfo::Direction direction,
                       ActiveCallInfo::State state, ActiveCallInfo::MediaStatus mediaStatus)
    : line(line),
      info(id, queueId, arrivalTime, remotePeer, remoteDisplayName, startTime, direction, state, mediaStatus)
{
}

ActiveCall::~ActiveCall()
{
    if (destructorCallback != nullptr)
        destructorCallback->OnActiveCallDestroyed(*this);
}

ActiveCall* ActiveCall::NewOutgoingCall(int line, const CLString& id, const CLString& remotePeer,
                                        const CLString& remoteDisplayName)
{
    const CLDateTime now = Now();
    return new ActiveCall(line, id, InvalidQueueId, now, remotePeer, remoteDisplayName, now,
                          ActiveCallInfo::DIRECTION_OUTGOING, ActiveCallInfo::STATE_SETUP,
                          ActiveCallInfo::MEDIA_NONE);
}

ActiveCall* ActiveCall::NewAnsweredCall(int line, const IncomingCallInfo& call, ActiveCallInfo::State state)
{
    const bool pickedUp = call.GetType() == IncomingCallInfo::TYPE_PARKED ||
                          call.GetType() == IncomingCallInfo::TYPE_PARKED_KIND_10;
    return new ActiveCall(line, call.GetId(), call.GetQueueId(), call.GetArrivalTime(), call.GetRemotePeer(),
                          call.GetRemoteDisplayName(), Now(),
                          pickedUp ? ActiveCallInfo::DIRECTION_PICKED_UP : ActiveCallInfo::DIRECTION_INCOMING,
                          state, ActiveCallInfo::MEDIA_ACTIVE);
}

void ActiveCall::OnStateChanged(ActiveCallInfo::State state, ActiveCallInfo::MediaStatus media)
{
    if (state == ActiveCallInfo::STATE_CONNECTED &&
        (!info.IsValid() || info.GetState() <= ActiveCallInfo::STATE_CONNECTING))
    {
        info = ActiveCallInfo(info.GetId(), info.GetQueueId(), info.GetArrivalTime(), info.GetRemotePeer(),
                              info.GetRemoteDisplayName(), Now(), info.GetDirection(), state, media);
        return;
    }
    const CLString transferredTo = info.getTransferredTo();
    info =
        ActiveCallInfo(info.GetId(), info.GetQueueId(), info.GetArrivalTime(), info.GetRemotePeer(),
                       info.GetRemoteDisplayName(), info.GetStartTime(), info.GetDirection(), state, media);
    if (!transferredTo.IsEmpty())
        info.setTransferredTo(transferredTo);
}
