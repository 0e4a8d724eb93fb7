/*
 * Checks the value classes for calls and queues and the live call objects built on them. The
 * values share one record between copies and detach when a setter runs, so the tests compare
 * addresses before a change and contents after it, also from several threads. The live calls hold
 * such a value in their info and replace or update it as the state moves, which the later tests
 * follow from ringing or dialling through connection to destruction.
 */
#include "LiveCalls.h"
#include "QueueInfo.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Converts to UTF-8 so that results compare with plain literals and print readably when a check
// fails.
std::string Narrow(const CLFixedString& text)
{
    return text.ToQString().toStdString();
}

// The fixed arrival time 1000 and priority 3 are read back by later tests, so changing them here
// breaks those checks.
IncomingCallInfo Ringing(const wchar_t* peer, IncomingCallInfo::Type type = IncomingCallInfo::TYPE_LOCAL)
{
    return IncomingCallInfo(L"call-1", InvalidQueueId, CLDateTime(1000), peer,
                            IncomingCallInfo::STATE_RINGING, type, 3, CLString());
}

struct CountingCallback : ActiveCall::DestructorCallback
{
    void OnActiveCallDestroyed(const ActiveCall& call) override
    {
        // Runs while the call is being destroyed and reads its info, so the call must notify
        // before its members go. The id is copied out because the call is gone by the time the
        // test looks.
        ++calls;
        lastId = Narrow(call.info.GetId());
    }
    int calls = 0;
    std::string lastId;
};
} // namespace

TEST(CallValuesTest, CallerTextGivesPeerAndDisplayName)
{
    const struct
    {
        const wchar_t* text;
        const char* peer;
        const char* name;
    } cases[] = {
        {L"\"Alice\" <sip:201@sip.test>;tag=9", "201", "Alice"},
        {L"<sip:201@sip.test>", "201", ""},
        {L"\"\" <sip:201@sip.test>", "201", ""},
        {L"\"Alice <sip:201@sip.test>", "201", ""},
        {L"\"Hidden\" <sip:anonymous@anonymous.invalid>", "", ""},
        {L"\"Hidden\" <sip:unavailable@sip.test>", "", ""},
        {L"sip:Anonymous@sip.test", "Anonymous", ""},
        {L"tel:+4420123", "+4420123", ""},
    };
    for (const auto& c : cases)
    {
        const IncomingCallInfo call = Ringing(c.text);
        EXPECT_EQ(Narrow(call.GetRemotePeer()), c.peer) << Narrow(CLString(c.text));
        EXPECT_EQ(Narrow(call.GetRemoteDisplayName()), c.name) << Narrow(CLString(c.text));
    }
}

TEST(CallValuesTest, EmptyValuesAnswerDefaults)
{
    const ActiveCallInfo active;
    EXPECT_FALSE(active.IsValid());
    // An empty value has no record of its own, so its id is the shared constant itself and not
    // merely an equal text.
    EXPECT_EQ(&active.GetId(), &InvalidCallId);
    EXPECT_EQ(active.GetQueueId().Value(), -1);
    EXPECT_EQ(active.GetState(), 0);
    EXPECT_EQ(active.GetDirection(), 0);
    EXPECT_EQ(active.GetStartTime().GetTimeMilliseconds(), 0);

    const IncomingCallInfo incoming;
    EXPECT_FALSE(incoming.IsValid());
    // The default priority is 10, not 0, so an empty value can be told from a local call, which
    // has priority 0.
    EXPECT_EQ(incoming.GetPriority(), 10u);
    EXPECT_EQ(incoming.GetType(), 0);

    const QueueInfo queue;
    EXPECT_EQ(queue.GetQueueId().Value(), -1);
    EXPECT_EQ(queue.GetMonitoringState(), 0);
    EXPECT_EQ(queue.GetMuhgState(), QueueInfo::MUHG_NEW);
    EXPECT_FALSE(queue.IsMonitoringMandatory());
    EXPECT_FALSE(queue.IsMonitoringRequired());
    EXPECT_EQ(queue.GetThreshold(), 0u);
}

TEST(CallValuesTest, SettersDetachFromCopies)
{
    ActiveCallInfo first(L"a", InvalidQueueId, CLDateTime(1), L"201", L"Alice", CLDateTime(2),
                         ActiveCallInfo::DIRECTION_OUTGOING, ActiveCallInfo::STATE_SETUP,
                         ActiveCallInfo::MEDIA_NONE);
    ActiveCallInfo second = first;
    // Must be checked before any setter runs: at this point both values still point at one record,
    // and the first change to second gives it its own.
    EXPECT_EQ(&first.GetId(), &second.GetId());
    second.setState(ActiveCallInfo::STATE_PARKED);
    second.setTransferredTo(L"300");
    EXPECT_EQ(first.GetState(), ActiveCallInfo::STATE_SETUP);
    EXPECT_TRUE(first.getTransferredTo().IsEmpty());
    EXPECT_EQ(second.GetState(), ActiveCallInfo::STATE_PARKED);
    EXPECT_EQ(Narrow(second.GetRemoteDisplayName()), "Alice");

    // A setter on an empty value makes its record first.
    ActiveCallInfo empty;
    empty.setDirection(ActiveCallInfo::DIRECTION_INCOMING);
    EXPECT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.GetDirection(), ActiveCallInfo::DIRECTION_INCOMING);

    const IncomingCallInfo ringing = Ringing(L"<sip:201@sip.test>");
    // Derives a new value with another state from a const one; the peer and the priority 3 carry
    // over and the source keeps ringing.
    const IncomingCallInfo pickingUp(ringing, IncomingCallInfo::STATE_PICKING_UP);
    EXPECT_EQ(ringing.GetState(), IncomingCallInfo::STATE_RINGING);
    EXPECT_EQ(pickingUp.GetState(), IncomingCallInfo::STATE_PICKING_UP);
    EXPECT_EQ(Narrow(pickingUp.GetRemotePeer()), "201");
    EXPECT_EQ(pickingUp.GetPriority(), 3u);

    QueueInfoBuilder queue(CLInteger(6001), L"Sales", L"6001");
    // Copying the builder to a plain QueueInfo takes a snapshot. The chained setters below must
    // detach from it, or the stored value would change too.
    const QueueInfo stored = queue;
    queue.SetMonitoringState(QueueInfo::MONITORING_ON_FALLBACK).SetThreshold(4);
    EXPECT_EQ(stored.GetMonitoringState(), QueueInfo::MONITORING_OFF);
    EXPECT_FALSE(stored.IsMonitoringMandatory());
    // Fallback monitoring counts as both mandatory and required, whereas the snapshot with
    // monitoring off is not mandatory.
    EXPECT_TRUE(queue.IsMonitoringMandatory());
    EXPECT_TRUE(queue.IsMonitoringRequired());
    EXPECT_EQ(queue.GetThreshold(), 4u);
}

TEST(CallValuesTest, CopiesAcrossThreadsShareSafely)
{
    const ActiveCallInfo original(L"a", InvalidQueueId, CLDateTime(1), L"201", L"", CLDateTime(2),
                                  ActiveCallInfo::DIRECTION_OUTGOING, ActiveCallInfo::STATE_SETUP,
                                  ActiveCallInfo::MEDIA_NONE);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&original]
            {
                // Four threads make 8000 copies in all, each sharing the original's record and
                // then detaching through the setter, so sharing and detaching constantly overlap.
                // A setter that wrote to the shared record would show in the original's state.
                for (int i = 0; i < 2000; ++i)
                {
                    ActiveCallInfo copy = original;
                    copy.setState(ActiveCallInfo::STATE_CONNECTED);
                }
            });
    // Joining comes first because the lambdas hold a reference to original, and because destroying
    // a thread that is still joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(original.GetState(), ActiveCallInfo::STATE_SETUP);
}

TEST(CallValuesTest, LocalIncomingCallType)
{
    // The last argument decides the type: empty gives a local call, and "300" below gives a
    // referenced one.
    const LocalIncomingCall plain(1, L"c", InvalidQueueId, CLDateTime(5), L"<sip:201@sip.test>", CLString());
    EXPECT_EQ(plain.info.GetType(), IncomingCallInfo::TYPE_LOCAL);
    EXPECT_EQ(plain.info.GetState(), IncomingCallInfo::STATE_RINGING);
    EXPECT_EQ(plain.info.GetPriority(), 0u);
    EXPECT_EQ(plain.line, 1);
    EXPECT_FALSE(plain.endReported);
    const LocalIncomingCall referenced(2, L"c", InvalidQueueId, CLDateTime(5), L"201", L"300");
    EXPECT_EQ(referenced.info.GetType(), IncomingCallInfo::TYPE_LOCAL_REFERENCED);
}

TEST(CallValuesTest, AnsweredCallDirection)
{
    const struct
    {
        IncomingCallInfo::Type type;
        ActiveCallInfo::Direction direction;
    } cases[] = {
        {IncomingCallInfo::TYPE_QUEUED, ActiveCallInfo::DIRECTION_INCOMING},
        {IncomingCallInfo::TYPE_PARKED, ActiveCallInfo::DIRECTION_PICKED_UP},
        {IncomingCallInfo::TYPE_PARKED_KIND_10, ActiveCallInfo::DIRECTION_PICKED_UP},
        {IncomingCallInfo::TYPE_LOCAL_REFERENCED, ActiveCallInfo::DIRECTION_INCOMING},
        {IncomingCallInfo::TYPE_LOCAL, ActiveCallInfo::DIRECTION_INCOMING},
    };
    // Taken before any call is answered, so it is a lower bound for every start time in the loop.
    const long long before = CLDateTime::CurrentTimeMilliseconds();
    for (const auto& c : cases)
    {
        std::unique_ptr<ActiveCall> call(ActiveCall::NewAnsweredCall(
            0, Ringing(L"\"Bob\" <sip:202@sip.test>", c.type), ActiveCallInfo::STATE_CONNECTED));
        EXPECT_EQ(call->info.GetDirection(), c.direction) << c.type;
        EXPECT_EQ(call->info.GetMediaStatus(), ActiveCallInfo::MEDIA_ACTIVE);
        // The arrival time is carried over from the ringing call, while the start time is the
        // moment of answering.
        EXPECT_EQ(call->info.GetArrivalTime().GetTimeMilliseconds(), 1000);
        EXPECT_GE(call->info.GetStartTime().GetTimeMilliseconds(), before);
        EXPECT_EQ(Narrow(call->info.GetRemoteDisplayName()), "Bob");
    }
    // An empty incoming value has type 0, and the direction still falls back to incoming.
    std::unique_ptr<ActiveCall> fromEmpty(
        ActiveCall::NewAnsweredCall(0, IncomingCallInfo(), ActiveCallInfo::STATE_CONNECTED));
    EXPECT_EQ(fromEmpty->info.GetDirection(), ActiveCallInfo::DIRECTION_INCOMING);
}

TEST(CallValuesTest, StartTimeIsFirstConnection)
{
    std::unique_ptr<ActiveCall> call(ActiveCall::NewOutgoingCall(0, L"id", L"bob", L""));
    EXPECT_EQ(call->info.GetDirection(), ActiveCallInfo::DIRECTION_OUTGOING);
    EXPECT_EQ(call->info.GetState(), ActiveCallInfo::STATE_SETUP);
    EXPECT_EQ(call->info.GetMediaStatus(), ActiveCallInfo::MEDIA_NONE);
    // Replaces the info with one whose times are 10, far below the current clock, so a later stamp
    // is easy to tell from the old start time.
    call->info = ActiveCallInfo(L"id", InvalidQueueId, CLDateTime(10), L"bob", L"", CLDateTime(10),
                                ActiveCallInfo::DIRECTION_OUTGOING, ActiveCallInfo::STATE_SETUP,
                                ActiveCallInfo::MEDIA_NONE);
    call->SetTransferredTo(L"300");
    // Connecting is not yet connected: the start time stays 10 and the transfer destination "300"
    // is kept.
    call->OnStateChanged(ActiveCallInfo::STATE_CONNECTING, ActiveCallInfo::MEDIA_NONE);
    EXPECT_EQ(call->info.GetStartTime().GetTimeMilliseconds(), 10);
    EXPECT_EQ(Narrow(call->info.getTransferredTo()), "300");

    call->OnStateChanged(ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_ACTIVE);
    const long long started = call->info.GetStartTime().GetTimeMilliseconds();
    // The first connection stamps the current time, and the same step clears the transfer
    // destination.
    EXPECT_GT(started, 10);
    EXPECT_TRUE(call->info.getTransferredTo().IsEmpty());
    EXPECT_EQ(call->info.GetDirection(), ActiveCallInfo::DIRECTION_OUTGOING);

    const ActiveCallInfo::State states[] = {ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::STATE_CONNECTED,
                                            ActiveCallInfo::STATE_CONFERENCE};
    const ActiveCallInfo::MediaStatus media[] = {ActiveCallInfo::MEDIA_HELD, ActiveCallInfo::MEDIA_ACTIVE,
                                                 ActiveCallInfo::MEDIA_HELD};
    // Pairs states and media by index: held, resumed, then held in a conference. The media follows
    // each step, but the start time must not move, or the call's duration would restart after
    // every hold.
    for (int i = 0; i < 3; ++i)
    {
        call->OnStateChanged(states[i], media[i]);
        EXPECT_EQ(call->info.GetStartTime().GetTimeMilliseconds(), started);
        EXPECT_EQ(call->info.GetMediaStatus(), media[i]);
    }

    // A parked call keeps its transfer destination when it ends.
    call->SetState(ActiveCallInfo::STATE_PARKED);
    call->SetTransferredTo(L"*98");
    // Unlike the connected step above, which dropped "300", reporting the parked state leaves
    // "*98" in place.
    call->OnStateChanged(ActiveCallInfo::STATE_PARKED, ActiveCallInfo::MEDIA_NONE);
    EXPECT_EQ(Narrow(call->info.getTransferredTo()), "*98");
}

TEST(CallValuesTest, DestructorCallbackSeesTheCall)
{
    // Declared outside the block so that it outlives the call, which keeps only a pointer to it
    // and uses that pointer on deletion.
    CountingCallback callback;
    {
        ActiveCall* call = ActiveCall::NewOutgoingCall(1, L"gone", L"bob", L"");
        call->destructorCallback = &callback;
        delete call;
    }
    EXPECT_EQ(callback.calls, 1);
    EXPECT_EQ(callback.lastId, "gone");
}
