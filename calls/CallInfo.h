#pragma once

#include "CLDateTime.h"
#include "CLInteger.h"
#include "CLString.h"
#include "SharedCallRecord.h"

// The id of an empty call value.
extern const CLString InvalidCallId;
// The queue id of a call that belongs to no queue and of an empty queue value: -1.
extern const CLInteger InvalidQueueId;

// Common base of the two call values. A value shares its record with its copies; equality and
// hash are those of CLObject (identity), not of the content.
class GenericCallInfo : public CLObject
{
public:
    virtual const CLString& GetId() const = 0;
    virtual const CLInteger& GetQueueId() const = 0;
    virtual const CLDateTime& GetArrivalTime() const = 0;
    virtual const CLString& GetRemotePeer() const = 0;
    virtual const CLString& GetRemoteDisplayName() const = 0;
    // Whether the value holds a record.
    virtual bool IsValid() const = 0;
};

// A connected, dialling or held call.
class ActiveCallInfo : public GenericCallInfo
{
public:
    enum Direction : int
    {
        // An incoming call answered on this device.
        DIRECTION_INCOMING = 1,
        DIRECTION_OUTGOING = 2,
        // An incoming call taken from a call-centre queue or the call park.
        DIRECTION_PICKED_UP = 3,
    };
    enum State : int
    {
        STATE_SETUP = 1,
        STATE_CONNECTING = 3,
        STATE_CONNECTED = 4,
        STATE_CONFERENCE = 5,
        // A parked call keeps this state when it then ends.
        STATE_PARKED = 6,
        STATE_ENDED = 7,
    };
    enum MediaStatus : int
    {
        MEDIA_NONE = 1,
        MEDIA_ACTIVE = 2,
        MEDIA_HELD = 3,
    };

    ActiveCallInfo() = default;
    ActiveCallInfo(const ActiveCallInfo& other) = default;
    ActiveCallInfo& operator=(const ActiveCallInfo& other) = default;
    ActiveCallInfo(const CLString& id, const CLInteger& queueId, const CLDateTime& arrivalTime,
                   const CLString& remotePeer, const CLString& remoteDisplayName, const CLDateTime& startTime,
                   Direction direction, State state, MediaStatus mediaStatus);

    const CLString& GetId() const override;
    const CLInteger& GetQueueId() const override;
    const CLDateTime& GetArrivalTime() const override;
    const CLString& GetRemotePeer() const override;
    const CLString& GetRemoteDisplayName() const override;
    bool IsValid() const override { return m_record.Get() != nullptr; }

    const CLDateTime& GetStartTime() const;
    Direction GetDirection() const;
    State GetState() const;
    MediaStatus GetMediaStatus() const;
    const CLString& getTransferredTo() const;

    void setTransferredTo(const CLString& destination);
    void setDirection(Direction direction);
    void setState(State state);

private:
    struct Record : SharedCallRecordCount
    {
        CLString id;
        CLInteger queueId{-1};
        CLDateTime arrivalTime;
        CLString remotePeer;
        CLString remoteDisplayName;
        CLDateTime startTime;
        int direction = 0;
        int state = 0;
        int mediaStatus = 0;
        CLString transferredTo;
    };
    SharedCallRecord<Record> m_record;
};

// A call that rings on this device or waits in a queue.
class IncomingCallInfo : public GenericCallInfo
{
public:
    enum State : int
    {
        // Ringing on this device or waiting in a queue.
        STATE_RINGING = 1,
        // Being picked up by this device.
        STATE_PICKING_UP = 2,
    };
    enum Type : int
    {
        TYPE_QUEUED = 1,
        TYPE_PARKED = 2,
        TYPE_PARKED_KIND_10 = 3,
        TYPE_LOCAL_REFERENCED = 4,
        TYPE_CALL_CENTRE_3 = 5,
        TYPE_LOCAL = 6,
    };

    IncomingCallInfo() = default;
    IncomingCallInfo(const IncomingCallInfo& other) = default;
    IncomingCallInfo& operator=(const IncomingCallInfo& other) = default;
    // The remote peer text is normalised to its user part; a quoted display name in front of it is
    // kept, except for an anonymous caller.
    IncomingCallInfo(const CLString& id, const CLInteger& queueId, const CLDateTime& arrivalTime,
                     const CLString& remotePeer, State state, Type type, unsigned int priority,
                     const CLString& referencedPeer);
    // The other value with another state.
    IncomingCallInfo(const IncomingCallInfo& other, State state);

    const CLString& GetId() const override;
    const CLInteger& GetQueueId() const override;
    const CLDateTime& GetArrivalTime() const override;
    const CLString& GetRemotePeer() const override;
    const CLString& GetRemoteDisplayName() const override;
    bool IsValid() const override { return m_record.Get() != nullptr; }

    State GetState() const;
    Type GetType() const;
    const CLString& GetReferencedPeer() const;
    // 10 on an empty value.
    unsigned int GetPriority() const;

private:
    struct Record : SharedCallRecordCount
    {
        CLString id;
        CLInteger queueId{-1};
        CLDateTime arrivalTime;
        CLString remotePeer;
        CLString remoteDisplayName;
        int state = 0;
        int type = 0;
        CLString referencedPeer;
        unsigned int priority = 10;
    };
    SharedCallRecord<Record> m_record;
};
