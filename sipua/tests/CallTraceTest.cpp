// The trace-capture record's rings and the report writer on records built here.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CallReport.h"
#include "CallTrace.h"
#include "TempEnvironment.h"

namespace
{

struct RecordDeleter
{
    void operator()(sipua::CallTraceRecord* record) const { sipua::call_trace_destroy(record); }
};
using Record = std::unique_ptr<sipua::CallTraceRecord, RecordDeleter>;

sipua::TraceRtp Rtp(int direction, uint16_t sequence)
{
    sipua::TraceRtp rtp{};
    rtp.direction = direction;
    rtp.sequence = sequence;
    rtp.timestamp = sequence * 160u;
    return rtp;
}

std::vector<std::string> ReportLines(const sipua::CallTraceRecord& record, TempEnvironment& environment)
{
    std::string path = environment.File("report.txt");
    EXPECT_TRUE(sipua::call_report_write_text(record, path));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(CallTraceTest, SamplesFollowTheRtpCountAndTheRingWrapsToZero)
{
    Record record(sipua::call_trace_create());
    ASSERT_TRUE(record);
    EXPECT_EQ(1, record->active.load());
    struct Case
    {
        uint64_t records;
        uint64_t processSamples;
        uint64_t interfaceSamples;
    };
    uint64_t written = 0;
    for (Case c : {Case{127, 0, 0}, Case{128, 1, 0}, Case{1023, 7, 0}, Case{1024, 8, 1},
                   Case{sipua::kTraceRtpRing, 960, 120}})
    {
        for (; written < c.records; ++written)
        {
            sipua::TraceRtp rtp = Rtp(1, static_cast<uint16_t>(written));
            sipua::call_trace_capture(record.get(), sipua::kTraceKindRtp, &rtp);
        }
        EXPECT_EQ(c.processSamples, record->process.Count()) << c.records;
        EXPECT_EQ(c.interfaceSamples, record->interfaces.Count()) << c.records;
    }
    EXPECT_EQ(0u, record->rtp.position.load());
    EXPECT_TRUE(record->rtp.wrapped.load());
    EXPECT_TRUE(record->process.wrapped.load()); // 960 samples: wrapped too
    EXPECT_GT(record->process.buffer[0].cpuSeconds, 0.0);
    EXPECT_EQ(-1.0, record->process.buffer[0].cpuShare);
    EXPECT_EQ(-1, record->process.buffer[0].freeMemory);
    EXPECT_GE(record->interfaces.buffer[0].count, 1u); // the loopback interface at least
    EXPECT_LE(record->interfaces.buffer[0].count, sipua::kTraceMaxInterfaces);
}

TEST(CallTraceTest, HandedOverRecordCapturesNothing)
{
    Record record(sipua::call_trace_create());
    record->handedOver = 1;
    sipua::TraceRtp rtp = Rtp(2, 1);
    sipua::call_trace_capture(record.get(), sipua::kTraceKindRtp, &rtp);
    sipua::TraceRtcp rtcp{};
    sipua::call_trace_capture(record.get(), sipua::kTraceKindRtcp, &rtcp);
    EXPECT_EQ(0u, record->rtp.Count());
    EXPECT_EQ(0u, record->rtcp.Count());
    sipua::call_trace_capture(nullptr, sipua::kTraceKindRtp, &rtp); // no record: nothing
}

TEST(CallTraceTest, WrappedRingIsReadOldestFirst)
{
    sipua::TraceRing<int, 4> ring;
    ASSERT_TRUE(ring.Allocate());
    for (int value = 1; value <= 6; ++value)
        ring.Push(value);
    std::vector<int> seen;
    ring.Walk([&](uint64_t, int value) { seen.push_back(value); });
    EXPECT_EQ((std::vector<int>{3, 4, 5, 6}), seen);

    sipua::TraceRing<int, 4> partial;
    ASSERT_TRUE(partial.Allocate());
    partial.Push(7);
    partial.Push(8);
    seen.clear();
    partial.Walk([&](uint64_t, int value) { seen.push_back(value); });
    EXPECT_EQ((std::vector<int>{7, 8}), seen);
}

TEST(CallTraceTest, ReportPutsProcAfterTheFirstRtpLineAndLongFmtpWhole)
{
    TempEnvironment environment;
    Record record(sipua::call_trace_create());
    record->callId = 2;
    record->snapshot.codecName = "PCMA";
    std::string longValue(2000, 'x');
    record->snapshot.encoderFmtp = {{"mode", longValue}};
    record->snapshot.decoderFmtp = {{"annexb", "no"}};
    for (uint16_t i = 0; i < 200; ++i)
    {
        sipua::TraceRtp rtp = Rtp(i % 2 ? 2 : 1, i);
        sipua::call_trace_capture(record.get(), sipua::kTraceKindRtp, &rtp);
    }
    record->process.Push(sipua::TraceProcess{1.5, -1.0, 4096, -1});
    sipua::TraceRtcp rtcp{};
    rtcp.interval = 5000;
    rtcp.stats.tx.jitter.Add(3);
    rtcp.stats.tx.jitter.Add(5);
    sipua::call_trace_capture(record.get(), sipua::kTraceKindRtcp, &rtcp);

    std::vector<std::string> lines = ReportLines(*record, environment);
    auto find = [&](const std::string& text)
    {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == text)
                return i;
        return lines.size();
    };
    EXPECT_EQ("    Call Id: 2", lines.at(1));
    EXPECT_LT(find("        Encoder's fmtp params:"), lines.size());
    EXPECT_LT(find("            mode=" + longValue), lines.size());
    EXPECT_LT(find("        Decoder's fmtp params"), lines.size());
    EXPECT_LT(find("        annexb=no"), lines.size());
    std::size_t captured = find("Captured data:");
    ASSERT_LT(captured + 2, lines.size());
    EXPECT_EQ("RTP: DIR: ENC TS: 0.0 RTP_TS: 0 RTP_SEQ: 0", lines[captured + 1]);
    // The sample the capture took at 128 records comes first, right after ring index 0; the
    // second one follows ring index 128.
    EXPECT_EQ(0u, lines[captured + 2].find("PROC: TCPU: ")) << lines[captured + 2];
    std::size_t second = find("RTP: DIR: ENC TS: 0.0 RTP_TS: 20480 RTP_SEQ: 128");
    ASSERT_LT(second + 1, lines.size());
    EXPECT_EQ("PROC: TCPU: 1.500 PCPU: -1.000 USED MEM: 4096 FREE MEM: -1", lines[second + 1]);
    EXPECT_EQ("RTP: DIR: DEC TS: 0.0 RTP_TS: 160 RTP_SEQ: 1", lines[captured + 3]);
    EXPECT_EQ(0u, lines[captured + 4].find("JB: FRM SIZE: 0 "));
    EXPECT_EQ(0u, lines[captured + 5].find("JB: AVG DELAY: "));
    std::size_t rtcpAt = find("RTCP: TS: 0.0 INTERVAL: 5000 SESSION START: 0.0");
    ASSERT_LT(rtcpAt + 6, lines.size());
    EXPECT_EQ(0u, lines[rtcpAt + 1].find("ENC STREAM STATS: TIME LAST UPDATE: "));
    EXPECT_EQ("LOSS PERIOD STATS: NSAMPLES: 0 MAX: 0 MIN: 0 LAST: 0 MEAN: 0 FMEAN: 0.000 VAR: 0",
              lines[rtcpAt + 2]);
    EXPECT_EQ("JITTER STATS: NSAMPLES: 2 MAX: 5 MIN: 3 LAST: 5 MEAN: 4 FMEAN: 4.000 VAR: 2",
              lines[rtcpAt + 3]);
}

TEST(CallTraceTest, GzipOutputDecompresses)
{
    TempEnvironment environment;
    std::string path = environment.File("plain.txt");
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "RTP: DIR: ENC TS: " + std::to_string(i) + "\n";
    std::ofstream(path) << text;
    ASSERT_TRUE(sipua::call_report_gzip(path, path + ".gz"));
    FILE* pipe = popen(("gunzip -c '" + path + ".gz'").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string back;
    char buffer[4096];
    std::size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        back.append(buffer, read);
    EXPECT_EQ(0, pclose(pipe));
    EXPECT_EQ(text, back);
    EXPECT_FALSE(sipua::call_report_gzip(environment.File("absent.txt"), path + "2.gz"));
}

} // namespace
