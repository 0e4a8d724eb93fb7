// Call diagnostics reports through the API: a traced call to baresip through kamailio, the
// report written at its end, gzipped and handed to slot 10; and the answers of the report calls.
#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "BaresipPeer.h"
#include "CallReport.h"
#include "GzipLines.h"
#include "ZsuaCallFixture.h"

namespace
{

class ZsuaCallReportTest : public ZsuaCallFixture
{
protected:
    void SetUp() override
    {
        ZsuaCallFixture::SetUp();
        ASSERT_TRUE(StartBob(bob_, 30)) << bob_.LogText();
    }

    void TearDown() override
    {
        sipua::call_report_hold_writer(false);
        ZsuaCallFixture::TearDown();
    }

    // Calls bob on line 0 (the |nth| connected state of the line).
    void CallBob(int nth = 1)
    {
        ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"bob", nullptr));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED, nth)) << bob_.LogText();
    }

    void HangUp(int nth = 1)
    {
        ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED, nth));
    }

    static bool Exists(const std::string& path)
    {
        struct stat info
        {
        };
        return stat(path.c_str(), &info) == 0;
    }

    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    BaresipPeer bob_;
};

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST_F(ZsuaCallReportTest, TracedCallGivesTheGzippedReport)
{
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_set_enabled(1));
    CallBob();
    std::string path = environment_.File("call0.txt");
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_start_call_report(0, Wide(path).c_str()));
    EXPECT_EQ(ZSUA_ERR_ALREADY_LOGGING, zsua_call_diagnostics_start_call_report(0, Wide(path).c_str()));
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_call_diagnostics_start_call_report(1, Wide(path).c_str()));
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_call_diagnostics_abort_call_report(5));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_call_diagnostics_start_call_report(8, Wide(path).c_str()));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_call_diagnostics_start_call_report(0, L""));
    usleep(3000000);
    HangUp();

    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("report", 1, kWaitMs));
    RecordedEvent report = ZsuaRecorder::Instance().Events("report")[0];
    EXPECT_EQ(0, report.line);
    ASSERT_EQ(1, report.state);
    EXPECT_EQ(Wide(path + ".gz"), report.texts[0]);
    EXPECT_FALSE(Exists(path));

    std::vector<std::string> lines = GunzipLines(path + ".gz");
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ("Call summary:", lines[0]);
    EXPECT_EQ("    Call Id: 0", lines[1]);
    EXPECT_EQ("    Codec name: PCMU", lines[2]);
    EXPECT_EQ("    SRTP: OFF", lines[3]);
    EXPECT_TRUE(StartsWith(lines[6], "    Local RTPC address: ")) << lines[6];
    std::size_t captured = 0;
    while (captured < lines.size() && lines[captured] != "Captured data:")
        ++captured;
    ASSERT_LT(captured, lines.size());
    ASSERT_TRUE(StartsWith(lines[captured + 1], "RTP: DIR: "));
    // The first process sample follows the first RTP record (after its JB lines when it was received).
    std::size_t afterFirst = captured + (StartsWith(lines[captured + 1], "RTP: DIR: DEC ") ? 4 : 2);
    ASSERT_LT(afterFirst, lines.size());
    EXPECT_TRUE(StartsWith(lines[afterFirst], "PROC: TCPU: ")) << lines[afterFirst];
    int encoded = 0;
    int decoded = 0;
    int rtcp = 0;
    for (std::size_t i = captured + 1; i < lines.size(); ++i)
    {
        if (StartsWith(lines[i], "RTP: DIR: ENC "))
            ++encoded;
        if (StartsWith(lines[i], "RTP: DIR: DEC "))
        {
            ++decoded;
            ASSERT_LT(i + 2, lines.size());
            EXPECT_TRUE(StartsWith(lines[i + 1], "JB: FRM SIZE: ")) << lines[i + 1];
            EXPECT_TRUE(StartsWith(lines[i + 2], "JB: AVG DELAY: ")) << lines[i + 2];
        }
        if (StartsWith(lines[i], "RTCP: TS: "))
        {
            ++rtcp;
            ASSERT_LT(i + 1, lines.size());
            EXPECT_TRUE(StartsWith(lines[i + 1], "ENC STREAM STATS: TIME LAST UPDATE: ")) << lines[i + 1];
        }
    }
    EXPECT_GT(encoded, 100);
    EXPECT_GT(decoded, 100);
    EXPECT_GE(rtcp, 1);
}

TEST_F(ZsuaCallReportTest, AbortBeforeTheEndGivesNoReport)
{
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_set_enabled(1));
    CallBob();
    std::string path = environment_.File("aborted.txt");
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_start_call_report(0, Wide(path).c_str()));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_abort_call_report(0));
    HangUp();
    EXPECT_FALSE(ZsuaRecorder::Instance().WaitFor("report", 1, 1500));
    EXPECT_FALSE(Exists(path + ".gz"));
}

TEST_F(ZsuaCallReportTest, DisabledOrOlderCallsAndLongPathsAreRefused)
{
    RegisterAlice();
    CallBob();
    std::string path = environment_.File("refused.txt");
    EXPECT_EQ(ZSUA_ERR_CALL_TRACE_DISABLED, zsua_call_diagnostics_start_call_report(0, Wide(path).c_str()));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_set_enabled(1));
    // The call started before diagnostics were on: it has no capture record.
    EXPECT_EQ(ZSUA_ERR_CALL_TRACE_DISABLED, zsua_call_diagnostics_start_call_report(0, Wide(path).c_str()));
    std::wstring longPath(260, L'a');
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_call_diagnostics_start_call_report(0, longPath.c_str()));
    std::wstring fits(259, L'a');
    EXPECT_EQ(ZSUA_ERR_CALL_TRACE_DISABLED, zsua_call_diagnostics_start_call_report(0, fits.c_str()));
    HangUp();
}

TEST_F(ZsuaCallReportTest, AbortWhileWritingIsRefusedAndUnwritablePathGivesNull)
{
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_set_enabled(1));
    CallBob();
    std::string unwritable = environment_.File("missing-folder/report.txt");
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_start_call_report(0, Wide(unwritable).c_str()));
    sipua::call_report_hold_writer(true);
    HangUp();
    Settle();
    // A new call takes line 0 while the writer of the last one is held.
    CallBob(2);
    EXPECT_EQ(ZSUA_ERR_CALL_TRACE_NOT_CANCELLED, zsua_call_diagnostics_abort_call_report(0));
    EXPECT_EQ(ZSUA_ERR_ALREADY_LOGGING,
              zsua_call_diagnostics_start_call_report(0, Wide(environment_.File("next.txt")).c_str()));
    sipua::call_report_hold_writer(false);
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("report", 1, kWaitMs));
    RecordedEvent report = ZsuaRecorder::Instance().Events("report")[0];
    EXPECT_EQ(0, report.line);
    EXPECT_EQ(0, report.state); // null path
    EXPECT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_abort_call_report(0));
    HangUp(2);
}

TEST_F(ZsuaCallReportTest, SwitchedOffWhileWritingGivesNoReport)
{
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_set_enabled(1));
    CallBob();
    std::string path = environment_.File("off.txt");
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_start_call_report(0, Wide(path).c_str()));
    sipua::call_report_hold_writer(true);
    HangUp();
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_set_enabled(0));
    sipua::call_report_hold_writer(false);
    EXPECT_FALSE(ZsuaRecorder::Instance().WaitFor("report", 1, 1500));
}

// An incoming call gets its record too; refused while ringing, its report has the summary and no
// captured packet.
TEST_F(ZsuaCallReportTest, IncomingCallIsTracedFromItsInvite)
{
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_set_enabled(1));
    SippProcess caller;
    StartCaller(caller, "X-Test-Mode: ring");
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTING));
    std::string path = environment_.File("incoming.txt");
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_start_call_report(0, Wide(path).c_str()));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("report", 1, kWaitMs));
    std::vector<std::string> lines = GunzipLines(path + ".gz");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("    Call Id: 0", lines.at(1));
    for (const std::string& line : lines)
        EXPECT_FALSE(StartsWith(line, "RTP: ")) << line;
}

TEST_F(ZsuaCallReportTest, UnregisterSwitchesDiagnosticsOff)
{
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_set_enabled(1));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unregister());
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 2, kWaitMs));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_register(L"alice", L"alice@sip.test", L"alicepw", L"sip.test", L"127.0.0.1",
                                          kamailio_.UdpPort(), 0, ZSUA_TRANSPORT_UDP, L"PCMU\tPCMA", 0,
                                          nullptr, 0, nullptr, nullptr));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 3, kWaitMs));
    CallBob();
    EXPECT_EQ(ZSUA_ERR_CALL_TRACE_DISABLED,
              zsua_call_diagnostics_start_call_report(0, Wide(environment_.File("r.txt")).c_str()));
    HangUp();
}

} // namespace
