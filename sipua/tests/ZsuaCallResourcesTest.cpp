// What a finished call leaves in the stack: an agent that stays initialised places calls through
// kamailio, which challenges each INVITE with a 407, to a sipp callee. Once the calls have ended
// and the transaction timers have run out, no dialog or transaction of theirs is alive and the
// heap in use is back where it was.
#include <malloc.h>

#include "PeerFiles.h"
#include "SipStack.h"
#include "ZsuaCallFixture.h"

namespace
{

constexpr int kCalls = 30;
// Timers D and M (64 * T1 with T1 = 100 ms) and K (T4, 5 s) have run out well after this.
constexpr int kTimersMs = 7500;
// Allocator noise and buffers that grow once (about 60 KiB, the same for 30 or 60 calls); a
// first INVITE dialog kept per call costs about 16 KiB.
constexpr long kHeapSlackBytes = 128 * 1024;

long HeapInUse()
{
    return static_cast<long>(mallinfo2().uordblks);
}

class ZsuaCallResourcesTest : public ZsuaCallFixture
{
protected:
    // One answered call, hung up by us.
    void PlaceCall(const SippProcess& callee)
    {
        ZsuaRecorder::Instance().Reset();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.MessageTrace();
        Settle();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    }
};

TEST_F(ZsuaCallResourcesTest, ChallengedCallsLeaveNoDialogTransactionOrHeapBehind)
{
    SippProcess callee;
    callee.SetTimeoutSeconds(120);
    ASSERT_TRUE(callee.Start(PeerFile("uas.xml"), {"-m", std::to_string(kCalls + 1)},
                             environment_.MakeDirectory("sipp-callee")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
    RegisterAlice();

    // One call first, so that what the first call sets up once is in place before measuring.
    ASSERT_NO_FATAL_FAILURE(PlaceCall(callee));
    usleep(kTimersMs * 1000);
    const int dialogs = sipua::SipStack::LiveDialogs();
    const int transactions = sipua::SipStack::LiveTransactions();
    ZsuaRecorder::Instance().Reset();
    const long heap = HeapInUse();

    for (int call = 1; call <= kCalls; ++call)
    {
        SCOPED_TRACE(call);
        ASSERT_NO_FATAL_FAILURE(PlaceCall(callee));
    }
    EXPECT_TRUE(WaitUntil(
        [&] {
            return sipua::SipStack::LiveDialogs() == dialogs &&
                   sipua::SipStack::LiveTransactions() == transactions;
        },
        kTimersMs + 5000));
    EXPECT_EQ(dialogs, sipua::SipStack::LiveDialogs());
    EXPECT_EQ(transactions, sipua::SipStack::LiveTransactions());
    ZsuaRecorder::Instance().Reset();
    EXPECT_LT(HeapInUse() - heap, kHeapSlackBytes) << "heap grew by " << HeapInUse() - heap << " bytes";

    // Every call was challenged once and answered.
    EXPECT_EQ(static_cast<std::size_t>(2 * (kCalls + 1)), kamailio_.Requests("INVITE").size());
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
}

} // namespace
