/*
 * Checks that call events keep the values they are built from and that readers fall back to
 * defaults when values are absent. Values travel inside the base event's data under integer keys,
 * so the typed constructors write them and the static getters can read them from a plain
 * CommunicatorEvent. The cases go from full events through typed getters, to partly filled ones,
 * to base copies, and end with the type identifiers that tell events apart.
 */
#include "CallEvents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
ActiveCallInfo Connected()
{
    return ActiveCallInfo(L"call-7", InvalidQueueId, CLDateTime(1), L"bob", L"Bob", CLDateTime(2),
                          ActiveCallInfo::DIRECTION_OUTGOING, ActiveCallInfo::STATE_CONNECTED,
                          ActiveCallInfo::MEDIA_ACTIVE);
}

// An event of the class's type with only the given keys filled.
CommunicatorEvent Partial(const CommunicatorEventType& type, std::vector<int> keys)
{
    CommunicatorEvent event(type);
    // The filler 5 differs from the fallbacks 0 and -1, so a getter that answers 5 must have read
    // its key rather than defaulted.
    for (int key : keys)
        event.PutData(key, new CLInteger(5));
    return event;
}
} // namespace

TEST(CallEventsTest, ValuesRoundTrip)
{
    const ActiveCallInfo info = Connected();
    const ActiveCallEvent active(info, ActiveCallEvent::CAUSE_ENDED, 486);
    EXPECT_EQ(active.GetType(), ActiveCallEvent::EventType);
    EXPECT_EQ(&active.GetInfo().GetId(), &info.GetId()) << "the stored value shares the call's record";
    EXPECT_EQ(active.GetCause(), ActiveCallEvent::CAUSE_ENDED);
    EXPECT_EQ(active.GetReasonCode(), 486);

    const CallTransferStatusEvent transfer(info, 180, true);
    EXPECT_EQ(transfer.GetStatusCode(), 180);
    EXPECT_TRUE(transfer.IsFinal());

    const IncomingCallInfo ringing(L"in-1", InvalidQueueId, CLDateTime(3), L"\"Alice\" <sip:201@sip.test>",
                                   IncomingCallInfo::STATE_RINGING, IncomingCallInfo::TYPE_LOCAL, 0,
                                   CLString());
    const IncomingCallEvent incoming(ringing, IncomingCallEvent::CAUSE_NEW, 0);
    EXPECT_EQ(incoming.GetInfo().GetRemoteDisplayName().ToQString(), QString("Alice"));
    EXPECT_EQ(incoming.GetCause(), IncomingCallEvent::CAUSE_NEW);
    EXPECT_EQ(incoming.GetReasonCode(), 0);

    const QueuesManagementStateEvent management(QueuesManagementStateEvent::STATE_OFF, 17);
    // This event leaves key 0 empty, so its state and reason have to come back from other keys.
    EXPECT_EQ(management.GetData(0), nullptr);
    EXPECT_EQ(management.GetState(), QueuesManagementStateEvent::STATE_OFF);
    EXPECT_EQ(management.GetReasonCode(), 17);

    const QueueInfoBuilder queue(CLInteger(6001), L"Sales", L"6001");
    const QueueMonitoringEvent monitoring(queue, true);
    EXPECT_EQ(monitoring.GetInfo().GetQueueId().Value(), 6001);
    EXPECT_TRUE(monitoring.FallbackModeToggled());
    // The temporary event lives until the end of the full expression, so whatever its getters hand
    // out can still be read within the check.
    EXPECT_EQ(QueueNameChangeEvent(queue).GetInfo().GetName().ToQString(), QString("Sales"));

    EXPECT_EQ(VoicemailEvent(3).GetMessagesNumber(), 3);
    EXPECT_EQ(CallReportEvent(L"/tmp/r.xml").GetFileName().ToQString(), QString("/tmp/r.xml"));
    EXPECT_TRUE(DoNotDisturbEvent(true).GetStatus());
    EXPECT_FALSE(DoNotDisturbEvent(false).GetStatus());

    const CallsForwardingEvent forwarding;
    EXPECT_EQ(forwarding.GetType(), CallsForwardingEvent::EventType);
    EXPECT_EQ(forwarding.GetData(0), nullptr);
}

TEST(CallEventsTest, MissingKeysAnswerDefaults)
{
    const CommunicatorEvent activeBare = Partial(ActiveCallEvent::EventType, {});
    EXPECT_FALSE(ActiveCallEvent::GetInfo(activeBare).IsValid());
    EXPECT_EQ(&ActiveCallEvent::GetInfo(activeBare).GetId(), &InvalidCallId);
    // Two reads must give one address: the fallback is a lasting shared object, so a reference to
    // it does not dangle after the call.
    EXPECT_EQ(&ActiveCallEvent::GetInfo(activeBare), &ActiveCallEvent::GetInfo(activeBare));
    EXPECT_EQ(ActiveCallEvent::GetCause(activeBare), 0);
    // A missing reason reads as -1, which keeps it apart from a stored 0.
    EXPECT_EQ(ActiveCallEvent::GetReasonCode(activeBare), -1);

    const CommunicatorEvent causeOnly = Partial(IncomingCallEvent::EventType, {1});
    EXPECT_FALSE(IncomingCallEvent::GetInfo(causeOnly).IsValid());
    // The cause sits under key 1, and the stored 5 comes back as it is. The info and the reason
    // have other keys, so they still default.
    EXPECT_EQ(IncomingCallEvent::GetCause(causeOnly), 5);
    EXPECT_EQ(IncomingCallEvent::GetReasonCode(causeOnly), -1);

    const CommunicatorEvent keyZeroOnly = Partial(QueuesManagementStateEvent::EventType, {0});
    EXPECT_EQ(QueuesManagementStateEvent::GetState(keyZeroOnly), 0) << "the state lives under key 1, not 0";
    EXPECT_EQ(QueuesManagementStateEvent::GetReasonCode(keyZeroOnly), -1);

    // One bare event serves getters of several classes, although its type matches only the first:
    // they answer defaults instead of rejecting the foreign type.
    const CommunicatorEvent bare = Partial(QueueMonitoringEvent::EventType, {});
    EXPECT_EQ(QueueMonitoringEvent::GetInfo(bare).GetMuhgState(), QueueInfo::MUHG_NEW);
    EXPECT_FALSE(QueueMonitoringEvent::FallbackModeToggled(bare));
    EXPECT_TRUE(CallReportEvent::GetFileName(bare).IsEmpty());
    EXPECT_EQ(VoicemailEvent::GetMessagesNumber(bare), 0);
    EXPECT_FALSE(DoNotDisturbEvent::GetStatus(bare));
    EXPECT_EQ(CallTransferStatusEvent::GetStatusCode(bare), 0);
    EXPECT_FALSE(CallTransferStatusEvent::IsFinal(bare));
}

TEST(CallEventsTest, PlainCopiesCarryEverything)
{
    // Assigning to the base type slices the derived event away. The values survive because they
    // live in the base's data, and a field added to a derived class instead would be lost here.
    const CommunicatorEvent copy = ActiveCallEvent(Connected(), ActiveCallEvent::CAUSE_CHANGED, 0);
    EXPECT_EQ(copy.GetType(), ActiveCallEvent::EventType);
    EXPECT_EQ(ActiveCallEvent::GetInfo(copy).GetRemotePeer().ToQString(), QString("bob"));
    EXPECT_EQ(ActiveCallEvent::GetCause(copy), ActiveCallEvent::CAUSE_CHANGED);
    // The 0 is a stored value, since a lost one would read as -1.
    EXPECT_EQ(ActiveCallEvent::GetReasonCode(copy), 0);
}

TEST(CallEventsTest, TypesAreDistinct)
{
    const CommunicatorEventType* types[] = {
        &ActiveCallEvent::EventType,      &CallTransferStatusEvent::EventType,
        &IncomingCallEvent::EventType,    &QueuesManagementStateEvent::EventType,
        &QueueMonitoringEvent::EventType, &QueueNameChangeEvent::EventType,
        &VoicemailEvent::EventType,       &CallReportEvent::EventType,
        &DoNotDisturbEvent::EventType,    &CallsForwardingEvent::EventType,
    };
    // All 100 ordered pairs of the ten types are compared, each type with itself included, so
    // equality must hold exactly when both pointers name the same object.
    for (const auto* a : types)
        for (const auto* b : types)
            EXPECT_EQ(*a == *b, a == b);
    // The monitoring and rename types differ only in their first five bytes.
    EXPECT_EQ(QueueMonitoringEvent::EventType.GetId()[0], 0x8b);
    EXPECT_EQ(QueueNameChangeEvent::EventType.GetId()[0], 0x7b);
    // Bytes 5 to 15 are equal in both identifiers, so a comparison that skipped the leading bytes
    // would deliver one event as the other.
    EXPECT_EQ(0, memcmp(QueueMonitoringEvent::EventType.GetId() + 5,
                        QueueNameChangeEvent::EventType.GetId() + 5, 11));
}
