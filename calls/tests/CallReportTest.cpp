// The calls service's quality reports end to end: alice logs in, registers through kamailio and
// calls bob at baresip; with diagnostics switched on through the service, a requested report is
// written at the call's end and announced, on the GUI thread, as a CallReportEvent naming the
// gzipped file.
#include "ZsuaCallsServiceRig.h"
#include "ZsuaInternal.h"

#include <QFile>
#include <QProcess>

namespace
{

using Entries = std::vector<std::pair<int, long long>>;

class CallReportTest : public ZsuaCallsServiceTest
{
protected:
    // alice logged in and registered through kamailio with the calls service started; bob at
    // baresip answering at once.
    void LogInAndRegister()
    {
        ZsuaCallsServiceTest::LogInAndRegister(true);
        if (HasFatalFailure())
            return;
        StartPeer(bob, "bob");
    }

    // Calls bob and answers the call's id once it is connected.
    CLString CallBob()
    {
        const CLString id = Connect(Calls(), CLString(L"bob"));
        EXPECT_TRUE(HasState(Calls(), id, ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_ACTIVE))
            << bob.LogText();
        return id;
    }

    void HangUp(const CLString& id)
    {
        ASSERT_TRUE(Calls().HangUpCall(id));
        ASSERT_TRUE(WaitGone(Calls(), id));
    }

    // Whether the trace-capture record of a call holds an RTP packet that the call sent (the
    // test's only call).
    static bool CapturedSentRtp()
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        for (int line = 0; line < sipua::Calls::kMaxCalls; ++line)
        {
            if (sipua::internal_data.calls->TraceHoldsRtp(line, sipua::kTraceEncode))
                return true;
        }
        return false;
    }

    static std::string Gunzip(const std::string& path)
    {
        QProcess gunzip;
        gunzip.start(QStringLiteral("gunzip"), {QStringLiteral("-c"), QString::fromStdString(path)});
        if (!gunzip.waitForFinished(10000) || gunzip.exitCode() != 0)
            return std::string();
        return gunzip.readAllStandardOutput().toStdString();
    }

    BaresipPeer bob;
};

TEST_F(CallReportTest, ARequestedReportIsAnnouncedAtTheCallsEnd)
{
    LogInAndRegister();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Calls().EnableCallDiagnostics(true));
    const CLString call = CallBob();
    ASSERT_FALSE(call.IsEmpty());
    const std::string path = rig.base.environment.File("call report.txt");
    ASSERT_TRUE(Calls().StartCallReport(call, OperatorTestRig::Text(path)));
    EXPECT_FALSE(Calls().StartCallReport(call, OperatorTestRig::Text(path))) << "a second request";
    // The report shows the call's captured RTP: it is hung up once a packet it sent is in its record.
    ASSERT_TRUE(RunEventsUntil([] { return CapturedSentRtp(); }, 20000));
    HangUp(call);
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.reports.empty(); }, 15000));

    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0], path + ".gz");
    EXPECT_TRUE(recorder.reportsOnGuiThread);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path + ".gz")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << "the text report is removed";
    const std::string report = Gunzip(path + ".gz");
    EXPECT_EQ(report.rfind("Call summary:", 0), 0u) << report.substr(0, 200);
    EXPECT_NE(report.find("    Codec name: PCMU"), std::string::npos);
    EXPECT_NE(report.find("Captured data:"), std::string::npos);
    EXPECT_NE(report.find("RTP: DIR: ENC"), std::string::npos);
    EXPECT_TRUE(ErrorLog().empty());
}

// A call placed while diagnostics were off has no record, so its report is refused by the SIP
// layer: false with an information line only. Withdrawn before the end, a report is not written.
TEST_F(CallReportTest, RefusedAndWithdrawnReportsWriteNothing)
{
    LogInAndRegister();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Calls().EnableCallDiagnostics(false));
    CLString call = CallBob();
    ASSERT_FALSE(call.IsEmpty());
    const std::string refused = rig.base.environment.File("refused.txt");
    EXPECT_FALSE(Calls().StartCallReport(call, OperatorTestRig::Text(refused)));
    ASSERT_TRUE(Calls().EnableCallDiagnostics(true));
    EXPECT_FALSE(Calls().StartCallReport(call, OperatorTestRig::Text(refused))) << "older than diagnostics";
    EXPECT_TRUE(ErrorLog().empty());
    HangUp(call);

    call = CallBob();
    ASSERT_FALSE(call.IsEmpty());
    const std::string withdrawn = rig.base.environment.File("withdrawn.txt");
    ASSERT_TRUE(Calls().StartCallReport(call, OperatorTestRig::Text(withdrawn)));
    EXPECT_TRUE(Calls().AbortCallReport(call));
    HangUp(call);

    // Reports are announced in the order their calls end: a third call's report, once announced,
    // shows that the two before it wrote nothing.
    call = CallBob();
    ASSERT_FALSE(call.IsEmpty());
    const std::string mark = rig.base.environment.File("mark.txt");
    ASSERT_TRUE(Calls().StartCallReport(call, OperatorTestRig::Text(mark)));
    HangUp(call);
    ASSERT_TRUE(RunEventsUntil([&] { return !recorder.reports.empty(); }, 15000));
    EXPECT_EQ(recorder.reports, std::vector<std::string>{mark + ".gz"});
    for (const std::string& path : {refused, withdrawn})
    {
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << path;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path + ".gz"))) << path;
    }
    EXPECT_TRUE(ErrorLog().empty());
}

TEST_F(CallReportTest, AnUnknownCallIsRecordedAsNotFound)
{
    LogInAndRegister();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(Calls().StartCallReport(CLString(L"no-such-call"), CLString(L"/tmp/r.txt")));
    EXPECT_FALSE(Calls().AbortCallReport(CLString(L"no-such-call")));
    EXPECT_EQ(ErrorLog(), (Entries{{ErrorLogEntry::ACTION_START_CALL_REPORT, 1},
                                   {ErrorLogEntry::ACTION_STOP_CALL_REPORT, 1}}));
    EXPECT_TRUE(recorder.reports.empty());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
