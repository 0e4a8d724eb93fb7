// Calls of an account whose digest responses the application computes: kamailio challenges each
// INVITE with a 407, the application takes its time over the response while the API goes on,
// and the authenticated INVITE goes out when the answer is there, unless the call was hung up
// meanwhile.
#include <atomic>
#include <chrono>

#include "SipDigestResponse.h"
#include "ZsuaCallFixture.h"

namespace
{

constexpr int kInviteAnswerMs = 1000;
std::atomic<int> inviteChallenges{0};

// Challenge worker: REGISTER at once, INVITE after a second, as a web service might answer.
int Credentials(wchar_t* response, int size, const wchar_t* user, const wchar_t* nonce, const wchar_t* nc,
                const wchar_t* cnonce, const wchar_t* qop, const wchar_t* uri, const wchar_t* realm,
                const wchar_t* method)
{
    if (NarrowSipText(method) == "INVITE")
    {
        ++inviteChallenges;
        usleep(kInviteAnswerMs * 1000);
    }
    std::string digest = SipDigestResponse("alicepw", user, nonce, nc, cnonce, qop, uri, realm, method);
    for (int i = 0; i < 32 && i < size - 1; ++i)
        response[i] = static_cast<wchar_t>(digest[i]);
    response[32] = L'\0';
    return 1;
}

struct DigestCallCase
{
    bool hangUpWhileAnswering;
    int invites;    // INVITEs kamailio receives
    int finalState; // the call's last state
    int status;     // and its status
    const char* name;
};

class ZsuaCallDigestTest : public ZsuaCallFixture, public ::testing::WithParamInterface<DigestCallCase>
{
};

TEST_P(ZsuaCallDigestTest, InviteChallengeIsAnsweredWithoutHoldingTheApi)
{
    const DigestCallCase& c = GetParam();
    inviteChallenges = 0;
    SippProcess callee;
    StartCallee(callee, "uas-early-media.xml");
    sipua::SetStackSettings(settings_);
    zsua_callbacks table = ZsuaRecorder::Table();
    table.on_credentials_cb = &Credentials;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    ASSERT_EQ(ZSUA_SUCCESS,
              zsua_register(L"alice", L"alice@sip.test", L"", L"sip.test", L"127.0.0.1", kamailio_.UdpPort(),
                            0, ZSUA_TRANSPORT_UDP, L"PCMU\tPCMA", 0, nullptr, 0, nullptr, nullptr));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 1, kWaitMs));

    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitUntil([] { return inviteChallenges == 1; }, kWaitMs));
    auto start = std::chrono::steady_clock::now();
    zsua_call_context* context = nullptr;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_call_context(0, &context));
    zsua_free_call_context(context);
    if (c.hangUpWhileAnswering)
    {
        ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    ASSERT_TRUE(WaitState(0, c.finalState));
    EXPECT_EQ(c.status, ZsuaRecorder::Instance().LastCallEvent(0, c.finalState).status);
    if (!c.hangUpWhileAnswering)
    {
        Settle();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
        EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    }
    else
    {
        usleep((kInviteAnswerMs + 300) * 1000); // the answer came and was dropped
    }
    EXPECT_EQ(static_cast<std::size_t>(c.invites), kamailio_.Requests("INVITE").size());
    EXPECT_EQ(1, inviteChallenges.load());
}

INSTANTIATE_TEST_SUITE_P(Answers, ZsuaCallDigestTest,
                         ::testing::Values(DigestCallCase{false, 2, ZSUA_CALL_CONNECTED, 200, "Connects"},
                                           DigestCallCase{true, 1, ZSUA_CALL_DISCONNECTED, 487,
                                                          "HungUpWhileAnswering"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
