// Blind transfer of a call to sipp through kamailio: the REFER with Referred-By, the progress of
// the far end's NOTIFYs in slot 5, the subscription never refreshed while suppression is on,
// "Refer-Sub: false" ending the transfer at once, and a refused REFER posting the call's state
// again with the refusal's status; end to end, baresip transferred to another baresip. As the
// transferee: the call to the REFER's target, with the Replaces header it names.
#include <regex>

#include "BaresipPeer.h"
#include "FreePort.h"
#include "PeerFiles.h"
#include "ZsuaCallFixture.h"

namespace
{

class ZsuaTransferTest : public ZsuaCallFixture
{
protected:
    // A call from alice to a sipp callee with |scenario|, connected.
    void Connect(SippProcess& callee, const std::string& scenario)
    {
        StartCallee(callee, scenario);
        RegisterAlice();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.ErrorTrace();
    }

    static std::vector<std::pair<int, int>> Progress()
    {
        std::vector<std::pair<int, int>> progress;
        for (const RecordedEvent& event : ZsuaRecorder::Instance().Events("transfer"))
        {
            EXPECT_EQ(0, event.line);
            progress.emplace_back(event.status, event.state);
        }
        return progress;
    }

    // INVITEs the proxy saw for the user |toUser|.
    std::size_t Invites(const std::string& toUser) const
    {
        std::size_t n = 0;
        for (const auto& request : kamailio_.Requests("INVITE"))
            n += request.toUser == toUser;
        return n;
    }

    void HangUp(SippProcess& callee)
    {
        Settle();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
        EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace() << callee.MessageTrace();
    }
};

TEST_F(ZsuaTransferTest, BlindTransferReportsEachSipfragAndNeverRefreshesWhenSuppressed)
{
    SippProcess callee;
    zsua_set_xfer_refresh_supression(7); // any non-zero value
    Connect(callee, "uas-refer.xml");
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unattended_transfer(0, L"1003"));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("transfer", 3, kWaitMs)) << callee.MessageTrace();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{100, 0}, {100, 0}, {200, 1}}), Progress());
    HangUp(callee);
    EXPECT_EQ(std::string::npos, callee.MessageTrace().find("SUBSCRIBE sip:"));
    zsua_set_xfer_refresh_supression(0);
}

TEST_F(ZsuaTransferTest, ReferSubFalseEndsTheTransferAtOnce)
{
    SippProcess callee;
    Connect(callee, "uas-refer-nosub.xml");
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unattended_transfer(0, L"sip:1003"));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("transfer", 1, kWaitMs)) << callee.MessageTrace();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{200, 1}}), Progress());
    HangUp(callee);
}

TEST_F(ZsuaTransferTest, RefusedReferPostsTheCallStateAgain)
{
    SippProcess callee;
    Connect(callee, "uas-refer-decline.xml");
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unattended_transfer(0, L"1003"));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED, 2)) << callee.MessageTrace();
    EXPECT_EQ(603, ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_CONNECTED).status);
    EXPECT_TRUE(Progress().empty());
    HangUp(callee);
}

// A on line 0, B on line 1: the REFER goes on A's dialog to B's address with a Replaces of B's
// dialog as B sees it.
TEST_F(ZsuaTransferTest, AttendedTransferRefersTheFirstPeerToTheSecondWithReplaces)
{
    SippProcess first;
    Connect(first, "uas-refer-attended.xml");
    SippProcess second;
    second.SetTimeoutSeconds(20);
    ASSERT_TRUE(second.Start(CallDataFile("uas-telephone-event.xml"),
                             {"-m", "1", "-key", "sink_port", std::to_string(FreePortPair())},
                             environment_.MakeDirectory("sipp-second")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(second.Port()); }, 5000)) << second.LogText();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(second).c_str(), nullptr));
    ASSERT_TRUE(WaitState(1, ZSUA_CALL_CONNECTED)) << second.ErrorTrace();

    ASSERT_EQ(ZSUA_SUCCESS, zsua_transfer(0, 1));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("transfer", 1, kWaitMs)) << first.MessageTrace();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{200, 1}}), Progress());
    std::string trace = second.MessageTrace();
    std::smatch callId, aliceTag, secondTag;
    ASSERT_TRUE(std::regex_search(trace, callId, std::regex("Call-ID: ([^\r\n]+)")));
    ASSERT_TRUE(std::regex_search(trace, aliceTag, std::regex("From: <sip:alice@sip.test>;tag=([^\r\n;]+)")));
    ASSERT_TRUE(std::regex_search(trace, secondTag, std::regex("To: [^\r\n]*;tag=([^\r\n;]+)")));
    // Escapes in either case.
    std::string replaces = "?Replaces=" + callId[1].str() + "%3bto-tag%3d" + secondTag[1].str() +
                           "%3bfrom-tag%3d" + aliceTag[1].str() + ">";
    std::string refer = first.MessageTrace();
    for (const char* escape : {"%3B", "%3D"})
        for (std::size_t at = refer.find(escape); at != std::string::npos; at = refer.find(escape, at))
            refer[at + 2] = static_cast<char>(std::tolower(refer[at + 2]));
    EXPECT_NE(std::string::npos, refer.find("Refer-To: <sip:bob@127.0.0.1")) << refer;
    EXPECT_NE(std::string::npos, refer.find(replaces)) << replaces << refer;

    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(1));
    ASSERT_TRUE(WaitState(1, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, second.Wait(kWaitMs)) << second.ErrorTrace();
    HangUp(first);
}

// bob (baresip) takes our REFER, calls carol (baresip) through the proxy and reports carol's
// answer by NOTIFY.
TEST_F(ZsuaTransferTest, BlindTransferOfBaresipToAnotherBaresipEndsWithTheFinal200)
{
    BaresipPeer bob;
    BaresipPeer carol;
    for (BaresipPeer* peer : {&bob, &carol})
    {
        BaresipPeer::Options options;
        options.user = peer == &bob ? "bob" : "carol";
        options.password = options.user + "pw";
        options.proxyPort = kamailio_.UdpPort();
        options.toneSeconds = 20;
        ASSERT_TRUE(peer->Start(options, environment_.MakeDirectory(options.user))) << peer->LogText();
    }
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"bob", nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << bob.LogText();
    ASSERT_TRUE(bob.WaitForEvent("CALL_ESTABLISHED", kWaitMs)) << bob.LogText();
    Settle();

    ASSERT_EQ(ZSUA_SUCCESS, zsua_unattended_transfer(0, L"carol"));
    EXPECT_TRUE(carol.WaitForEvent("CALL_ESTABLISHED", kWaitMs)) << bob.LogText() << carol.LogText();
    ASSERT_TRUE(WaitUntil(
        []
        {
            auto progress = Progress();
            return !progress.empty() && progress.back().second != 0;
        },
        kWaitMs))
        << bob.LogText();
    std::vector<std::pair<int, int>> progress = Progress();
    EXPECT_EQ((std::pair<int, int>{200, 1}), progress.back());
    for (std::size_t i = 0; i + 1 < progress.size(); ++i)
        EXPECT_EQ(0, progress[i].second) << progress[i].first;
    EXPECT_GE(Invites("carol"), 1u);

    // The transferor ends its call; bob's call to carol stays.
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_TRUE(bob.WaitForEvent("CALL_CLOSED", kWaitMs));
    EXPECT_TRUE(carol.Hangup());
    EXPECT_TRUE(carol.WaitForEvent("CALL_CLOSED", kWaitMs));
}

TEST_F(ZsuaTransferTest, ArgumentsAndLinesAreChecked)
{
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_unattended_transfer(0, nullptr));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_unattended_transfer(0, L""));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_unattended_transfer(5, L"1003"));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_unattended_transfer(0, std::wstring(256, L'1').c_str()));
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_unattended_transfer(0, L"1003"));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_transfer(0, 5));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_transfer(-1, 1));
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_transfer(0, 1));
    RegisterAlice();
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_unattended_transfer(0, L"1003"));
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_unattended_transfer(4, L"1003"));
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_transfer(0, 1));
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_transfer(4, 0));
}

} // namespace

namespace
{

// The far end transfers alice: a target in the account's domain is called, its progress
// reported by NOTIFY; any other target is refused and never called.
class ZsuaTransfereeTest : public ZsuaTransferTest
{
protected:
    void Connect(SippProcess& callee, const std::string& scenario, const std::string& target)
    {
        callee.SetTimeoutSeconds(20);
        ASSERT_TRUE(callee.Start(CallDataFile(scenario), {"-m", "1", "-key", "refer_target", target},
                                 environment_.MakeDirectory("sipp-callee")));
        ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
        RegisterAlice();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.ErrorTrace();
    }
};

TEST_F(ZsuaTransfereeTest, ReferInTheAccountsDomainPlacesTheCallAndNotifiesItsProgress)
{
    SippProcess callee;
    Connect(callee, "uas-refer-in.xml", "sip:1003@sip.test");
    // The new call is placed on the next line and reported like any outgoing call.
    ASSERT_TRUE(WaitState(1, ZSUA_CALL_DIALING)) << callee.MessageTrace();
    ASSERT_TRUE(WaitState(1, ZSUA_CALL_DISCONNECTED)) << callee.MessageTrace();
    EXPECT_TRUE(WaitUntil([&] { return Invites("1003") > 0; }, kWaitMs));
    ASSERT_TRUE(WaitUntil(
        [&] { return callee.MessageTrace().find("Subscription-State: terminated") != std::string::npos; },
        kWaitMs))
        << callee.MessageTrace();
    HangUp(callee);
}

// An attended transfer's REFER names the dialog to replace in its Refer-To: the call to dave
// (sipp, registered through the proxy) carries it as the Replaces header, which dave checks.
TEST_F(ZsuaTransfereeTest, ReferWithReplacesCallsTheTargetWithTheReplacesHeader)
{
    SippProcess dave;
    dave.SetTimeoutSeconds(20);
    ASSERT_TRUE(
        dave.Start(CallDataFile("uas-replaces.xml"), {"-m", "1"}, environment_.MakeDirectory("dave")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(dave.Port()); }, 5000)) << dave.LogText();
    SippProcess registration;
    ASSERT_TRUE(registration.Start(PeerFile("register-contact.xml"),
                                   {"127.0.0.1:" + std::to_string(kamailio_.UdpPort()), "-m", "1", "-s",
                                    "dave", "-au", "dave", "-ap", "davepw", "-key", "contact",
                                    "sip:dave@127.0.0.1:" + std::to_string(dave.Port())},
                                   environment_.MakeDirectory("dave-registration")));
    ASSERT_EQ(0, registration.Wait(kWaitMs)) << registration.MessageTrace();

    // The values uas-replaces.xml expects, escaped in the URI as a transferor writes them.
    SippProcess transferor;
    Connect(transferor, "uas-refer-in.xml",
            "sip:dave@sip.test?Replaces=replaced-call%40sip.test%3Bto-tag%3Dto-7%3Bfrom-tag%3Dfrom-9");
    ASSERT_TRUE(WaitState(1, ZSUA_CALL_CONNECTED)) << dave.ErrorTrace() << transferor.MessageTrace();
    EXPECT_NE(std::string::npos,
              dave.MessageTrace().find("Replaces: replaced-call@sip.test;to-tag=to-7;from-tag=from-9"))
        << dave.MessageTrace();
    ASSERT_TRUE(WaitUntil(
        [&] { return transferor.MessageTrace().find("Subscription-State: terminated") != std::string::npos; },
        kWaitMs))
        << transferor.MessageTrace();
    // The final NOTIFY's sipfrag is dave's answer.
    EXPECT_TRUE(std::regex_search(
        transferor.MessageTrace(),
        std::regex(R"(Subscription-State: terminated[^\r\n]*\r?\n(?:[^\r\n]+\r?\n)*\r?\nSIP/2\.0 200 )")))
        << transferor.MessageTrace();

    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(1));
    ASSERT_TRUE(WaitState(1, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, dave.Wait(kWaitMs)) << dave.ErrorTrace() << dave.MessageTrace();
    HangUp(transferor);
}

TEST_F(ZsuaTransfereeTest, ReferOutsideTheAccountsDomainIsRefusedAndNothingIsCalled)
{
    const char* targets[] = {"sip:x@elsewhere.test", "tel:+15551234"};
    for (const char* target : targets)
    {
        SippProcess callee;
        Connect(callee, "uas-refer-in-refused.xml", target);
        ASSERT_TRUE(WaitUntil([&] { return callee.MessageTrace().find("SIP/2.0 403") != std::string::npos; },
                              kWaitMs))
            << target << callee.MessageTrace();
        HangUp(callee);
        EXPECT_EQ(0u, Invites("x")) << target;
        EXPECT_TRUE(ZsuaRecorder::Instance().CallStates(1).empty()) << target;
        zsua_disconnect();
        WaitUntil(ApiClosed, 10000);
        ZsuaRecorder::Instance().Reset();
    }
}

} // namespace
