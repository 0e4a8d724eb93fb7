// Busy lamps against kamailio's presence server: a watched colleague's dialogs as a call to him
// runs, the SUBSCRIBE the user agent sends, and the limits of the buddy table.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "KamailioServer.h"
#include "PeerFiles.h"
#include "SippProcess.h"
#include "StackSettings.h"
#include "TempEnvironment.h"
#include "WaitFor.h"
#include "ZsuaRecorder.h"
#include "zsua.h"

namespace
{

// Limit for things that must happen. Waits for something that must not happen use their own
// shorter times, since those run to their end.
constexpr int kWaitMs = 8000;

std::string DataFile(const std::string& name)
{
    return std::string(BREVON_TEST_DATA_DIR) + "/" + name;
}

class ZsuaBusyLampTest : public ::testing::Test
{
protected:
    // The recorder is one instance for the whole process, so events left by an earlier test would
    // be counted here. The settings are merely filled in; Start hands them to the stack.
    void SetUp() override
    {
        ZsuaRecorder::Instance().Reset();
        std::string hosts = environment_.File("hosts");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the stack is given its path.
        std::ofstream(hosts) << "127.0.0.1 sip.test\n";
        settings_.dnsHostsFile = hosts;
        // SIP's usual T1 is 500 ms and a transaction gives up after 64 times T1. With 100 ms that
        // is 6.4 s, which still fits into kWaitMs.
        settings_.timerT1Ms = 100;
    }

    void TearDown() override
    {
        // The default settings go back after the wait for the API to close, so the next test
        // doesn't inherit this one's hosts file and timer.
        zsua_disconnect();
        WaitUntil(ApiClosed, 10000);
        sipua::SetStackSettings(sipua::StackSettings{});
    }

    // kamailio as presence server (or a plain registrar), the callee 1003 a sipp answering
    // machine, alice registered.
    void Start(bool presence = true)
    {
        // The callee starts before kamailio because its port is part of the fallback address in
        // the server's options. With -m 1 sipp ends after one call.
        callee_.SetTimeoutSeconds(30);
        ASSERT_TRUE(
            callee_.Start(PeerFile("uas-ring.xml"), {"-m", "1"}, environment_.MakeDirectory("callee")));
        KamailioServer::Options options;
        options.users = {{"alice", "alicepw"}};
        options.presence = presence;
        options.fallback = "127.0.0.1:" + std::to_string(callee_.Port());
        ASSERT_TRUE(kamailio_.Start(options, environment_.MakeDirectory("kamailio"))) << kamailio_.LogText();
        // Handed over before zsua_initialize, so the stack comes up with the hosts file and the
        // short timer.
        sipua::SetStackSettings(settings_);
        zsua_callbacks table = ZsuaRecorder::Table();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
        // Success here doesn't yet mean registered; the connection event awaited below does. The
        // codec list is separated by tabs.
        ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test",
                                              L"127.0.0.1", kamailio_.UdpPort(), 0, ZSUA_TRANSPORT_UDP,
                                              L"PCMU\tPCMA", 0, nullptr, 0, nullptr, nullptr));
        ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 1, kWaitMs));
    }

    // The reported dialog states, set-up reports (unknown) left out.
    static std::vector<int> States()
    {
        std::vector<int> states;
        for (const RecordedEvent& event : ZsuaRecorder::Instance().Events("blf"))
        {
            // Order of arrival is kept, so tests can compare the first entries or look at the last
            // one.
            if (event.state != ZSUA_DIALOG_UNKNOWN)
                states.push_back(event.state);
        }
        return states;
    }

    // Declared first and therefore destroyed last, after the processes below that were started in
    // its directories.
    TempEnvironment environment_;
    SippProcess callee_;
    SippProcess caller_;
    KamailioServer kamailio_;
    sipua::StackSettings settings_;
};

TEST_F(ZsuaBusyLampTest, WatcherFollowsTheCalleesDialog)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    int marker = 0;
    int id = -1;
    // Just the address of marker matters: it must come back as userData in each report. The 600 is
    // the expiry that kamailio should see.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_blf_add_buddy(L"1003", 1, 600, &marker, &id));
    EXPECT_EQ(0, id);
    ASSERT_TRUE(WaitUntil([] { return States().size() >= 1; }, kWaitMs)) << kamailio_.LogText();
    EXPECT_EQ(ZSUA_DIALOG_TERMINATED, States()[0]); // the dummy dialog while 1003 has no call

    // What was sent is read from kamailio's side. The buddy was given as a bare 1003, without a
    // domain, and must arrive as the user part.
    std::vector<KamailioServer::Request> subscribes = kamailio_.Requests("SUBSCRIBE");
    ASSERT_FALSE(subscribes.empty());
    EXPECT_EQ("1003", subscribes[0].toUser);
    EXPECT_EQ(600, subscribes[0].expires);
    std::string log = kamailio_.LogText();
    // Event and Accept are matched as one string, so both must belong to the same logged request.
    EXPECT_NE(std::string::npos, log.find("BREVON-SUB event=dialog accept=application/dialog-info+xml"))
        << log;

    caller_.SetTimeoutSeconds(30);
    // The call goes to kamailio's port and not straight to the callee, because a presence server
    // can report only dialogs that pass through it.
    ASSERT_TRUE(caller_.Start(DataFile("uac-to-agent.xml"),
                              {"127.0.0.1:" + std::to_string(kamailio_.UdpPort()), "-m", "1", "-s", "bob",
                               "-key", "callee", "1003", "-key", "answer_mode", ""},
                              environment_.MakeDirectory("caller")));
    EXPECT_EQ(0, caller_.Wait(20000)) << caller_.ErrorTrace();
    // One report came before the call; ringing, answer and hang-up add three, which makes four.
    ASSERT_TRUE(WaitUntil([] { return States().size() >= 4; }, kWaitMs)) << kamailio_.LogText();
    std::vector<int> states = States();
    std::vector<int> expected = {ZSUA_DIALOG_TERMINATED, ZSUA_DIALOG_EARLY, ZSUA_DIALOG_CONFIRMED,
                                 ZSUA_DIALOG_TERMINATED};
    // Reports after the fourth don't matter here. The wait above guarantees that begin() + 4 stays
    // inside the vector.
    EXPECT_EQ(expected, std::vector<int>(states.begin(), states.begin() + 4));
    for (const RecordedEvent& event : ZsuaRecorder::Instance().Events("blf"))
    {
        // The line field carries the slot id. This loop covers the set-up reports too, since it
        // doesn't go through States().
        EXPECT_EQ(0, event.line);
        EXPECT_EQ(&marker, event.userData);
    }

    // Once deleted, the slot reports nothing more, even for the final NOTIFY.
    std::size_t reports = ZsuaRecorder::Instance().Events("blf").size();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_blf_del_buddy(id));
    // Deleting a slot that is already free succeeds, as long as its number is in range.
    EXPECT_EQ(ZSUA_SUCCESS, zsua_blf_del_buddy(id));
    // The condition can't come true, so this is a full second in which a late report would show
    // up.
    WaitUntil([] { return false; }, 1000);
    EXPECT_EQ(reports, ZsuaRecorder::Instance().Events("blf").size());
    // Slots run from 0 to 31, so 32 is the first number outside the table.
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_blf_del_buddy(32));
    // Unlike deletion, stopping the refresh needs a slot that is in use.
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_blf_stop_refresh(id));
}

TEST_F(ZsuaBusyLampTest, FullTableNamesAnInactiveSlot)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_blf_add_buddy(L"", 1, 600, nullptr, nullptr));
    int id = -1;
    // 600 is accepted in the loop below, 601 is not.
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_blf_add_buddy(L"1003", 1, 601, nullptr, &id));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_blf_add_buddy(L"1003", 1, -2, nullptr, &id));
    for (int i = 0; i < 32; ++i)
    {
        ASSERT_EQ(ZSUA_SUCCESS,
                  zsua_blf_add_buddy((L"10" + std::to_wstring(10 + i)).c_str(), 1, 600, nullptr, &id));
        // Users 1010 to 1041 fill slots 0 to 31 in order. That the first gets 0 also shows that
        // the refused calls above took no slot.
        EXPECT_EQ(i, id);
    }
    // Every subscription is active: no slot to reuse.
    ASSERT_TRUE(WaitUntil([] { return ZsuaRecorder::Instance().Events("blf").size() >= 32; }, kWaitMs));
    EXPECT_EQ(ZSUA_ERR_TOO_MANY_OBJECTS, zsua_blf_add_buddy(L"1099", 1, 600, nullptr, &id));
    // id still held 31 from the loop, so the refused call itself wrote the -1 that means no slot
    // can be reused.
    EXPECT_EQ(-1, id);
    // Slot 7 stops watching: it is named as the one to reuse.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_blf_set_subscribe(7, 0));
    // Stopping takes effect later than the call returns; a report with status set for slot 7 marks
    // the end of its subscription.
    ASSERT_TRUE(WaitUntil(
        []
        {
            for (const RecordedEvent& event : ZsuaRecorder::Instance().Events("blf"))
                if (event.line == 7 && event.status)
                    return true;
            return false;
        },
        kWaitMs));
    // The error is the same as before, and the id tells the cases apart: -1 for none, 7 for the
    // slot to reuse.
    EXPECT_EQ(ZSUA_ERR_TOO_MANY_OBJECTS, zsua_blf_add_buddy(L"1099", 1, 600, nullptr, &id));
    EXPECT_EQ(7, id);
    EXPECT_EQ(ZSUA_SUCCESS, zsua_blf_reset());
    EXPECT_EQ(ZSUA_SUCCESS, zsua_blf_add_buddy(L"1099", 0, 600, nullptr, &id));
    // The same user that was refused twice now lands in slot 0, so the reset emptied the table.
    EXPECT_EQ(0, id);
}

} // namespace

namespace
{

// A plain registrar answers a SUBSCRIBE for a user it does not know 404: the slot reports the
// null state, terminated.
TEST_F(ZsuaBusyLampTest, ANotFoundAnswerReportsTheNullState)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    int id = -1;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_blf_add_buddy(L"sip:9999@sip.test", 1, 600, nullptr, &id));
    // Set-up reports (unknown, not terminated) may come first.
    ASSERT_TRUE(WaitUntil(
        []
        {
            // The size is tested first because back() on an empty vector is undefined.
            return ZsuaRecorder::Instance().Events("blf").size() >= 1 &&
                   ZsuaRecorder::Instance().Events("blf").back().status;
        },
        kWaitMs));
    const RecordedEvent event = ZsuaRecorder::Instance().Events("blf").back();
    EXPECT_EQ(id, event.line);
    EXPECT_EQ(ZSUA_TRUE, event.status);
    EXPECT_EQ(ZSUA_DIALOG_NULL, event.state);
    // The slot stays in use without a subscription: named for reuse, and deleted cleanly.
    EXPECT_EQ(ZSUA_SUCCESS, zsua_blf_stop_refresh(id));
    // Success of the stop just above shows that the slot is still in use: for a deleted slot that
    // call returns ZSUA_ERR_INVALID_PARAMS.
    EXPECT_EQ(ZSUA_SUCCESS, zsua_blf_del_buddy(id));
}

} // namespace

namespace
{

// A notifier of ours behind the registrar: how each NOTIFY body is answered and shown.
TEST_F(ZsuaBusyLampTest, NotifyBodiesAreCheckedAndTheBusiestDialogShown)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    const std::string dialogInfo = "Content-Type: application/dialog-info+xml";
    // The second case is refused because its dialog has no id attribute, the third because a body
    // comes without a Content-Type. In the last, dialog a is terminated and b confirmed, and the
    // lamp must show confirmed.
    const struct
    {
        std::string type;
        std::string body;
        std::string answer;
        std::vector<std::string> headers;
        int state; // the last report, -1: none but set-up
    } cases[] = {
        {"Content-Type: text/plain",
         "hello",
         "SIP/2.0 488",
         {"Accept: application/dialog-info+xml", "\"Bad Content-Type for presence\""},
         -1},
        {dialogInfo,
         "<dialog-info><dialog><state>ringing</state></dialog></dialog-info>",
         "SIP/2.0 488",
         {"Accept: application/dialog-info+xml", "Warning: 399 "},
         -1},
        {"", "<dialog-info/>", "SIP/2.0 400", {"\"Message body is not present\""}, -1},
        {dialogInfo,
         "<dialog-info><dialog id=\"a\"><state>terminated</state></dialog><dialog "
         "id=\"b\"><state>confirmed</state></dialog></dialog-info>",
         "SIP/2.0 200",
         {},
         ZSUA_DIALOG_CONFIRMED},
    };
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        // Without this, States() would still hold reports of the previous case.
        ZsuaRecorder::Instance().Reset();
        SippProcess notifier;
        notifier.SetTimeoutSeconds(15);
        ASSERT_TRUE(notifier.Start(DataFile("blf-notifier.xml"),
                                   {"-m", "1", "-key", "type", c.type, "-key", "body", c.body},
                                   environment_.MakeDirectory("notifier" + std::to_string(round++))));
        int id = -1;
        const std::wstring uri = L"sip:1003@127.0.0.1:" + std::to_wstring(notifier.Port());
        ASSERT_EQ(ZSUA_SUCCESS, zsua_blf_add_buddy(uri.c_str(), 1, 600, nullptr, &id));
        // Waiting for the notifier to finish first means the trace read next holds the whole
        // exchange.
        EXPECT_EQ(0, notifier.Wait(15000)) << notifier.ErrorTrace();
        const std::string trace = notifier.MessageTrace();
        // The search starts at the NOTIFY because the SUBSCRIBE before it is answered as well, and
        // a 200 there would match the last case. If there was no NOTIFY, both searches give npos
        // and the assertion fails.
        const std::size_t answer = trace.find(c.answer, trace.find("NOTIFY sip:"));
        ASSERT_NE(std::string::npos, answer) << trace;
        for (const std::string& header : c.headers)
            EXPECT_NE(std::string::npos, trace.find(header, answer)) << header << "\n" << trace;
        if (c.state >= 0)
        {
            ASSERT_TRUE(WaitUntil([&] { return !States().empty() && States().back() == c.state; }, kWaitMs));
        }
        else
        {
            // Gives a wrongly accepted body 300 ms to show up as a report.
            WaitUntil([] { return false; }, 300);
            EXPECT_TRUE(States().empty());
        }
        ASSERT_EQ(ZSUA_SUCCESS, zsua_blf_del_buddy(id));
    }
}

} // namespace

namespace
{

// After zsua_blf_stop_refresh the due refresh ends the subscription.
TEST_F(ZsuaBusyLampTest, AStoppedRefreshUnsubscribes)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    SippProcess notifier;
    notifier.SetTimeoutSeconds(20);
    ASSERT_TRUE(
        notifier.Start(DataFile("blf-refresh.xml"), {"-m", "1"}, environment_.MakeDirectory("notifier")));
    int id = -1;
    const std::wstring uri = L"sip:1003@127.0.0.1:" + std::to_wstring(notifier.Port());
    // Eight seconds make the refresh fall due within the notifier's 20 second limit.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_blf_add_buddy(uri.c_str(), 1, 8, nullptr, &id));
    // A reported state shows that the subscription is running before its refresh is stopped.
    ASSERT_TRUE(WaitUntil([] { return !States().empty(); }, kWaitMs));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_blf_stop_refresh(id));
    EXPECT_EQ(0, notifier.Wait(20000)) << notifier.ErrorTrace();
    const std::string trace = notifier.MessageTrace();
    // Starting after the NOTIFY skips the initial SUBSCRIBE and finds the one sent when the
    // refresh was due.
    const std::size_t refresh = trace.find("SUBSCRIBE sip:", trace.find("NOTIFY sip:"));
    ASSERT_NE(std::string::npos, refresh) << trace;
    // Cut at the blank line that ends the headers, so an Expires in a later message can't match.
    const std::string request = trace.substr(refresh, trace.find("\r\n\r\n", refresh) - refresh);
    // The leading newline ties the match to the start of a header line. Zero is how SIP ends a
    // subscription.
    EXPECT_NE(std::string::npos, request.find("\nExpires: 0")) << request;
    // The slot outlives its subscription and is freed here.
    EXPECT_EQ(ZSUA_SUCCESS, zsua_blf_del_buddy(id));
}

} // namespace
