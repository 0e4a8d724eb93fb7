/*
 * Implements two call values whose copies share one record. Constructors and setters obtain the
 * record to write through Detach, while getters only look at it through Get. An empty value has no
 * record, so each getter tests for null and answers a fallback: a reference to a constant defined
 * here, or a number. The incoming-call constructor also splits the caller text into a normalised
 * peer and a display name.
 */
#include "CallInfo.h"

#include "Utils.h"

// The extern declarations in the header give these two constants external linkage; without them a
// const object at namespace scope would be local to this file.
const CLString InvalidCallId;
const CLInteger InvalidQueueId(-1);

namespace
{

// Getters return references, so their fallbacks have to be objects that outlive the call; a
// temporary would leave the caller with a dangling reference.
const CLString noText;
const CLDateTime defaultTime;

} // namespace

ActiveCallInfo::ActiveCallInfo(const CLString& id, const CLInteger& queueId, const CLDateTime& arrivalTime,
                               const CLString& remotePeer, const CLString& remoteDisplayName,
                               const CLDateTime& startTime, Direction direction, State state,
                               MediaStatus mediaStatus)
    : m_record(new Record())
{
    // One Detach serves all the assignments below. transferredTo is not among the arguments and
    // stays empty until setTransferredTo is called.
    Record* record = m_record.Detach();
    record->id = id;
    record->queueId = queueId;
    record->arrivalTime = arrivalTime;
    record->remotePeer = remotePeer;
    record->remoteDisplayName = remoteDisplayName;
    record->startTime = startTime;
    record->direction = direction;
    record->state = state;
    record->mediaStatus = mediaStatus;
}

const CLString& ActiveCallInfo::GetId() const
{
    return m_record.Get() != nullptr ? m_record.Get()->id : InvalidCallId;
}

const CLInteger& ActiveCallInfo::GetQueueId() const
{
    return m_record.Get() != nullptr ? m_record.Get()->queueId : InvalidQueueId;
}

const CLDateTime& ActiveCallInfo::GetArrivalTime() const
{
    return m_record.Get() != nullptr ? m_record.Get()->arrivalTime : defaultTime;
}

const CLString& ActiveCallInfo::GetRemotePeer() const
{
    return m_record.Get() != nullptr ? m_record.Get()->remotePeer : noText;
}

const CLString& ActiveCallInfo::GetRemoteDisplayName() const
{
    return m_record.Get() != nullptr ? m_record.Get()->remoteDisplayName : noText;
}

const CLDateTime& ActiveCallInfo::GetStartTime() const
{
    return m_record.Get() != nullptr ? m_record.Get()->startTime : defaultTime;
}

ActiveCallInfo::Direction ActiveCallInfo::GetDirection() const
{
    // 0 is no Direction, so an empty value cannot be mistaken for an incoming or outgoing call;
    // state and media status follow the same rule.
    return static_cast<Direction>(m_record.Get() != nullptr ? m_record.Get()->direction : 0);
}

ActiveCallInfo::State ActiveCallInfo::GetState() const
{
    return static_cast<State>(m_record.Get() != nullptr ? m_record.Get()->state : 0);
}

ActiveCallInfo::MediaStatus ActiveCallInfo::GetMediaStatus() const
{
    return static_cast<MediaStatus>(m_record.Get() != nullptr ? m_record.Get()->mediaStatus : 0);
}

const CLString& ActiveCallInfo::getTransferredTo() const
{
    return m_record.Get() != nullptr ? m_record.Get()->transferredTo : noText;
}

void ActiveCallInfo::setTransferredTo(const CLString& destination)
{
    m_record.Detach()->transferredTo = destination;
}

void ActiveCallInfo::setDirection(Direction direction)
{
    m_record.Detach()->direction = direction;
}

// Stores whatever state it is given; the order of states is not checked here, so the caller has to
// keep it.
void ActiveCallInfo::setState(State state)
{
    m_record.Detach()->state = state;
}

IncomingCallInfo::IncomingCallInfo(const CLString& id, const CLInteger& queueId,
                                   const CLDateTime& arrivalTime, const CLString& remotePeer, State state,
                                   Type type, unsigned int priority, const CLString& referencedPeer)
    : m_record(new Record())
{
    Record* record = m_record.Detach();
    record->id = id;
    record->queueId = queueId;
    record->remotePeer = remotePeer;
    // Works in place on the record's copy. The parameter keeps the original text, which is still
    // needed below because the display name is cut from it.
    Utils::NormalizeIncomingURI(record->remotePeer);
    // Tested after normalising, when only the user part is left to compare. Such a caller ends up
    // with an empty peer and, as the other branch is skipped, no display name.
    if (record->remotePeer == L"anonymous" || record->remotePeer == L"unavailable")
        record->remotePeer.Empty();
    else if (!record->remotePeer.IsEmpty() && remotePeer.StartsWith(L'"'))
    {
        // The search starts at 1 to pass over the opening quote. For "Ann" <sip:12@host> the
        // closing quote is at 4, so 3 characters from position 1 give Ann. Without a closing quote
        // the name stays empty.
        const int close = remotePeer.IndexOf(L'"', 1);
        if (close > 0)
            record->remoteDisplayName = remotePeer.GetSubString(1, static_cast<unsigned long>(close - 1));
    }
    record->arrivalTime = arrivalTime;
    record->state = state;
    record->type = type;
    record->referencedPeer = referencedPeer;
    record->priority = priority;
}

IncomingCallInfo::IncomingCallInfo(const IncomingCallInfo& other, State state) : m_record(other.m_record)
{
    // The member was just copied from the other value and shares its record, so the new state is
    // written only after Detach.
    m_record.Detach()->state = state;
}

const CLString& IncomingCallInfo::GetId() const
{
    return m_record.Get() != nullptr ? m_record.Get()->id : InvalidCallId;
}

const CLInteger& IncomingCallInfo::GetQueueId() const
{
    return m_record.Get() != nullptr ? m_record.Get()->queueId : InvalidQueueId;
}

const CLDateTime& IncomingCallInfo::GetArrivalTime() const
{
    return m_record.Get() != nullptr ? m_record.Get()->arrivalTime : defaultTime;
}

const CLString& IncomingCallInfo::GetRemotePeer() const
{
    return m_record.Get() != nullptr ? m_record.Get()->remotePeer : noText;
}

const CLString& IncomingCallInfo::GetRemoteDisplayName() const
{
    return m_record.Get() != nullptr ? m_record.Get()->remoteDisplayName : noText;
}

IncomingCallInfo::State IncomingCallInfo::GetState() const
{
    return static_cast<State>(m_record.Get() != nullptr ? m_record.Get()->state : 0);
}

IncomingCallInfo::Type IncomingCallInfo::GetType() const
{
    return static_cast<Type>(m_record.Get() != nullptr ? m_record.Get()->type : 0);
}

const CLString& IncomingCallInfo::GetReferencedPeer() const
{
    return m_record.Get() != nullptr ? m_record.Get()->referencedPeer : noText;
}

unsigned int IncomingCallInfo::GetPriority() const
{
    // The same 10 that a new Record starts with, so an empty value and a record with its default
    // priority rank alike.
    return m_record.Get() != nullptr ? m_record.Get()->priority : 10;
}
