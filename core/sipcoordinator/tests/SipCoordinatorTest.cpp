#include "SipCoordinator.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
class FixedDigest : public DigestResponseCalculator
{
public:
    explicit FixedDigest(const CLString& answer) : m_answer(answer) {}
    bool CalculateDigestResponse(CLString& response, const CLString& user, const CLString&, const CLString&,
                                 const CLString&, const CLString&, const CLString&, const CLString& realm,
                                 const CLString& method) override
    {
        seen = user;
        seen += L"|";
        seen += realm;
        seen += L"|";
        seen += method;
        response = m_answer;
        return true;
    }
    CLString seen;

private:
    CLString m_answer;
};

class RecordingResolver : public AddressResolver::AddressResolverCallback
{
public:
    void OnAddressResolved(zsua_boolean success, const wchar_t** addresses, unsigned count) override
    {
        answers.push_back(success ? L"ok" : L"failed");
        for (unsigned i = 0; i < count; ++i)
            answers.push_back(addresses[i]);
    }
    std::vector<std::wstring> answers;
};

class RecordingCalls : public Call::StateCallback
{
public:
    int EvalAnswerMode(int, const wchar_t*) override { return 2; }
    void OnCallState(int line, zsua_call_state state, zsua_call_direction, const wchar_t*, const wchar_t*,
                     int, void*) override
    {
        calls.push_back("state " + std::to_string(line) + " " + std::to_string(state));
    }
    void OnCallTransferState(int line, int status, bool final) override
    {
        calls.push_back("transfer " + std::to_string(line) + " " + std::to_string(status) + " " +
                        std::to_string(final));
    }
    void OnCallsQueueState(int queueId) override { calls.push_back("queue " + std::to_string(queueId)); }
    void OnCallParkState() override { calls.push_back("park"); }
    std::vector<std::string> calls;
};

class SipCoordinatorTest : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_TRUE(SipCoordinator::DeleteInstance()); }
    TempEnvironment environment;
};
} // namespace

TEST(ZsuaErrorToStrTest, TableAndUnexpectedCodes)
{
    EXPECT_STREQ(ZsuaErrorToStr(0), L"ZSUA_SUCCESS - Success");
    EXPECT_STREQ(ZsuaErrorToStr(18),
                 L"ZSUA_ERR_TOO_MANY_OBJECTS - Tried to add an object to a list already at maximum capacity");
    EXPECT_STREQ(ZsuaErrorToStr(19), L"Unexpected error");
    EXPECT_STREQ(ZsuaErrorToStr(-1), L"Unexpected error");
}

TEST_F(SipCoordinatorTest, InstanceLifecycle)
{
    CLStatusCode status = zel::makeCLStatusCode(zel::SC_BUG);
    EXPECT_EQ(SipCoordinator::Instance(false, &status), nullptr);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_TRUE(SipCoordinator::DeleteInstance());

    SipCoordinator* created = SipCoordinator::Instance(true, &status);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_EQ(created->m_callCallback.load(), nullptr);
    EXPECT_EQ(SipCoordinator::Instance(true, &status), created);
    EXPECT_EQ(status, zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT));
    EXPECT_EQ(SipCoordinator::Instance(false), created);

    EXPECT_TRUE(SipCoordinator::DeleteInstance());
    EXPECT_EQ(SipCoordinator::Instance(false), nullptr);
    // A new instance starts with empty slots and a fresh SIP layer.
    SipCoordinator* again = SipCoordinator::Instance(true, &status);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->m_resolverCallback.load(), nullptr);
}

TEST_F(SipCoordinatorTest, DigestIsCopiedOnlyWhenItFits)
{
    SipCoordinator* coordinator = SipCoordinator::Instance(true);
    ASSERT_NE(coordinator, nullptr);
    const zsua_callbacks& table = SipCoordinator::Callbacks();
    wchar_t buffer[40];
    EXPECT_EQ(table.on_credentials_cb(buffer, 40, L"alice", L"n", L"1", L"c", L"auth", L"sip:x", L"realm",
                                      L"REGISTER"),
              0);

    FixedDigest digest(CLString(L"0123456789abcdef0123456789abcdef"));
    coordinator->m_digestCalculator = &digest;
    std::fill(std::begin(buffer), std::end(buffer), L'x');
    EXPECT_EQ(table.on_credentials_cb(buffer, 33, L"alice", L"n", L"1", L"c", L"auth", L"sip:x", L"realm",
                                      L"REGISTER"),
              1);
    EXPECT_EQ(std::wstring(buffer), L"0123456789abcdef0123456789abcdef");
    EXPECT_EQ(digest.seen, L"alice|realm|REGISTER");
    EXPECT_EQ(table.on_credentials_cb(buffer, 32, L"alice", L"n", L"1", L"c", L"auth", L"sip:x", L"realm",
                                      L"REGISTER"),
              0);
    coordinator->m_digestCalculator = nullptr;
}

TEST_F(SipCoordinatorTest, CallbacksReachTheirSlotsAndEmptySlotsAnswerNeutrally)
{
    SipCoordinator* coordinator = SipCoordinator::Instance(true);
    ASSERT_NE(coordinator, nullptr);
    const zsua_callbacks& table = SipCoordinator::Callbacks();
    EXPECT_EQ(table.queue_events_on_event_thread, 0);

    EXPECT_EQ(table.eval_answermode_cb(0, L"token"), 1);
    table.on_call_state(1, ZSUA_CALL_RINGING, ZSUA_CALL_INCOMING, L"sip:bob@sip.test", nullptr, 180, nullptr);
    table.on_resolver_query_cb(ZSUA_TRUE, nullptr, 0);
    table.on_log(ZSUA_LOG_FATAL, L"fatal line", nullptr);

    RecordingCalls calls;
    RecordingResolver resolver;
    coordinator->m_callCallback = &calls;
    coordinator->m_resolverCallback = &resolver;
    EXPECT_EQ(table.eval_answermode_cb(0, L"token"), 2);
    table.on_call_state(2, ZSUA_CALL_CONNECTED, ZSUA_CALL_OUTGOING, L"sip:bob@sip.test", L"queue-7", 200,
                        nullptr);
    table.on_transfer_call_state(2, 202, ZSUA_TRUE);
    table.on_calls_queue_state(7);
    table.on_callpark_state_cb();
    const wchar_t* addresses[] = {L"127.0.0.5", L"127.0.0.6"};
    table.on_resolver_query_cb(ZSUA_TRUE, addresses, 2);
    table.on_resolver_query_cb(ZSUA_FALSE, nullptr, 0);
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"state 2 4", "transfer 2 202 1", "queue 7", "park"}));
    EXPECT_EQ(resolver.answers, (std::vector<std::wstring>{L"ok", L"127.0.0.5", L"127.0.0.6", L"failed"}));
    coordinator->m_callCallback = nullptr;
    coordinator->m_resolverCallback = nullptr;
}

namespace
{
// A call listener whose call-state callback stays inside until it is released.
class BlockingCalls : public RecordingCalls
{
public:
    void OnCallState(int, zsua_call_state, zsua_call_direction, const wchar_t*, const wchar_t*, int,
                     void*) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
};
} // namespace

// A listener cleared from its slot may be deleted once the wait returns: the wait lasts while a
// callback is still inside it, and a callback that starts after the clearing does not reach it.
TEST_F(SipCoordinatorTest, TheWaitForCallListenersLastsWhileACallbackIsInside)
{
    SipCoordinator* coordinator = SipCoordinator::Instance(true);
    ASSERT_NE(coordinator, nullptr);
    const zsua_callbacks& table = SipCoordinator::Callbacks();
    BlockingCalls calls;
    coordinator->m_callCallback = &calls;
    std::thread eventThread(
        [&] { table.on_call_state(0, ZSUA_CALL_CONNECTED, ZSUA_CALL_OUTGOING, L"", nullptr, 200, nullptr); });
    {
        std::unique_lock<std::mutex> lock(calls.mutex);
        ASSERT_TRUE(calls.changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls.inside; }));
    }
    coordinator->m_callCallback = nullptr;
    std::atomic<bool> waited{false};
    std::thread stopper(
        [&]
        {
            SipCoordinator::WaitForCallListeners();
            waited = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(waited.load());
    {
        std::lock_guard<std::mutex> lock(calls.mutex);
        calls.released = true;
        calls.changed.notify_all();
    }
    stopper.join();
    eventThread.join();
    EXPECT_TRUE(waited.load());
    // The cleared slot: the next report reaches nobody and the wait returns at once.
    table.on_call_state(0, ZSUA_CALL_CONNECTED, ZSUA_CALL_OUTGOING, L"", nullptr, 200, nullptr);
    SipCoordinator::WaitForCallListeners();
    EXPECT_TRUE(calls.calls.empty());
}
