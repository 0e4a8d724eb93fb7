// Time to write a full call diagnostics report: the report writer (the text report, then gzipped
// with zlib) against fprintf of the same lines to a file plus the gzip command ("gzip -6", the
// level the writer uses), in the same run. The record is the largest the capture holds: every
// ring full, a 20 ms G.711 call's RTP records alternating sent and received (122,880 records,
// about 20 minutes of call), a process sample every 128 and an interface list every 1,024 taken
// as the capture takes them, and 12,288 RTCP records. The baseline's lines are the writer's own
// text report, read before the rounds. The rounds alternate the two, after one warm-up each.
// Prints wall time and CPU time (ours the process's, the baseline's with the gzip child's) of
// every round, the medians and the ratio ours / baseline (goal: at most 1.5).
#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchRig.h"
#include "CallReport.h"
#include "CallTrace.h"
#include "TempEnvironment.h"

namespace
{

constexpr int kRounds = 7;

struct RecordDeleter
{
    void operator()(sipua::CallTraceRecord* record) const { sipua::call_trace_destroy(record); }
};
using Record = std::unique_ptr<sipua::CallTraceRecord, RecordDeleter>;

sockaddr_in Address(const char* dotted, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, dotted, &address.sin_addr);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

void FillSnapshot(sipua::TraceStreamSnapshot& s)
{
    s.codecName = "PCMU";
    s.ssrc = 0x5a3c9e21;
    s.localRtp = Address("127.0.0.1", 4000);
    s.localRtcp = Address("127.0.0.1", 4001);
    s.remoteRtp = Address("127.0.0.1", 10334);
    s.remoteRtcp = Address("127.0.0.1", 10335);
    s.clockRate = 8000;
    s.channelCount = 1;
    s.avgBps = 64000;
    s.maxBps = 64000;
    s.frameTime = 20;
    s.pcmBits = 16;
    s.framesPerPacket = 1;
    s.plc = true;
    s.decoderFmtp = {{"annexb", "no"}};
}

sipua::RtcpStreamStat StreamStat(uint32_t n, int64_t sec)
{
    sipua::RtcpStreamStat stat{};
    stat.updateSec = sec;
    stat.updateMsec = (n * 37) % 1000;
    stat.updateCount = n;
    stat.packets = n * 250;
    stat.bytes = n * 250 * 160;
    stat.loss = n / 40;
    stat.reorder = n / 300;
    for (uint32_t i = 0; i < 3; ++i)
    {
        stat.lossPeriod.Add(static_cast<int>((n + i) % 7) * 20);
        stat.jitter.Add(static_cast<int>((n * 13 + i) % 90) + 10);
    }
    return stat;
}

Record FullRecord()
{
    Record record(sipua::call_trace_create());
    if (!record)
        return record;
    record->callId = 0;
    FillSnapshot(record->snapshot);
    int64_t start = 1798329600; // the call's first second
    for (std::size_t i = 0; i < sipua::kTraceRtpRing; ++i)
    {
        sipua::TraceRtp rtp{};
        uint32_t packet = static_cast<uint32_t>(i / 2);
        int64_t ms = packet * 20 + (i % 2 ? 7 : 0);
        rtp.direction = i % 2 ? sipua::kTraceDecode : sipua::kTraceEncode;
        rtp.sec = start + ms / 1000;
        rtp.msec = ms % 1000;
        rtp.timestamp = (i % 2 ? 91532u : 3312u) + packet * 160;
        rtp.sequence = static_cast<uint16_t>((i % 2 ? 27810u : 1201u) + packet);
        if (rtp.direction == sipua::kTraceDecode)
        {
            rtp.jb.frameSize = 160;
            rtp.jb.minPrefetch = 1;
            rtp.jb.maxPrefetch = 15;
            rtp.jb.prefetch = 1 + packet % 3;
            rtp.jb.size = 2 + packet % 4;
            rtp.jb.avgDelay = 40 + packet % 9;
            rtp.jb.minDelay = 20;
            rtp.jb.maxDelay = 80 + packet % 5;
            rtp.jb.devDelay = 6 + packet % 3;
            rtp.jb.lost = packet / 400;
            rtp.jb.discarded = packet / 2000;
        }
        sipua::call_trace_capture(record.get(), sipua::kTraceKindRtp, &rtp);
    }
    for (std::size_t i = 0; i < sipua::kTraceRtcpRing; ++i)
    {
        sipua::TraceRtcp rtcp{};
        int64_t ms = static_cast<int64_t>(i) * 5000 + 311;
        rtcp.sec = start + ms / 1000;
        rtcp.msec = ms % 1000;
        rtcp.interval = 5000;
        rtcp.stats.startSec = start;
        rtcp.stats.startMsec = 0;
        uint32_t n = static_cast<uint32_t>(i + 1);
        rtcp.stats.tx = StreamStat(n, rtcp.sec);
        rtcp.stats.rx = StreamStat(n + 1, rtcp.sec);
        rtcp.stats.rtt.Add(static_cast<int>(i % 11) + 1);
        rtcp.stats.lastTxRtpTimestamp = 3312u + n * 40000;
        rtcp.stats.lastTxRtpSequence = static_cast<uint16_t>(1201u + n * 250);
        sipua::call_trace_capture(record.get(), sipua::kTraceKindRtcp, &rtcp);
    }
    return record;
}

using Clock = std::chrono::steady_clock;

struct Cost
{
    double wallMs;
    double cpuMs;
};

double CpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double BothCpuMs()
{
    return CpuMs(RUSAGE_SELF) + CpuMs(RUSAGE_CHILDREN);
}

template <typename Work> Cost Measure(Work work)
{
    double cpu = BothCpuMs();
    Clock::time_point start = Clock::now();
    bool done = work();
    double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!done)
        return {-1, -1};
    return {wall, BothCpuMs() - cpu};
}

// The writer as its thread runs it: the text report, gzipped, the text file removed.
bool Ours(const sipua::CallTraceRecord& record, const std::string& path)
{
    bool ok = sipua::call_report_write_text(record, path) && sipua::call_report_gzip(path, path + ".gz");
    std::remove(path.c_str());
    return ok;
}

// fprintf of the lines, then "gzip -6" (which replaces the file with its ".gz").
bool Baseline(const std::vector<std::string>& lines, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    for (const std::string& line : lines)
        std::fprintf(file, "%s\n", line.c_str());
    if (std::fclose(file) != 0)
        return false;
    pid_t child = fork();
    if (child == 0)
    {
        execlp("gzip", "gzip", "-6", "-f", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long long FileSize(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

} // namespace

int main()
{
    TempEnvironment environment;
    Record record = FullRecord();
    if (!record)
    {
        std::fprintf(stderr, "the record could not be allocated\n");
        return 1;
    }
    std::string textPath = environment.File("lines.txt");
    if (!sipua::call_report_write_text(*record, textPath))
    {
        std::fprintf(stderr, "the text report could not be written\n");
        return 1;
    }
    std::vector<std::string> lines;
    {
        std::ifstream in(textPath);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    std::printf("report: %zu lines, %lld bytes of text\n", lines.size(), FileSize(textPath));
    std::remove(textPath.c_str());

    std::string oursPath = environment.File("ours.txt");
    std::string theirsPath = environment.File("baseline.txt");
    std::vector<double> oursWall;
    std::vector<double> oursCpu;
    std::vector<double> theirsWall;
    std::vector<double> theirsCpu;
    for (int round = 0; round <= kRounds; ++round)
    {
        for (bool ours : {round % 2 == 0, round % 2 == 1})
        {
            std::remove((ours ? oursPath : theirsPath + ".gz").c_str());
            Cost cost = ours ? Measure([&] { return Ours(*record, oursPath); })
                             : Measure([&] { return Baseline(lines, theirsPath); });
            if (cost.wallMs < 0)
            {
                std::fprintf(stderr, "round %d: %s failed\n", round, ours ? "the writer" : "the baseline");
                return 1;
            }
            if (round == 0)
                continue; // warm-up
            (ours ? oursWall : theirsWall).push_back(cost.wallMs);
            (ours ? oursCpu : theirsCpu).push_back(cost.cpuMs);
        }
    }
    std::printf("gzipped: ours %lld bytes, gzip -6 %lld bytes\n", FileSize(oursPath + ".gz"),
                FileSize(theirsPath + ".gz"));
    std::printf("ms per full report, %d rounds (then median):\n", kRounds);
    bench::PrintRounds("[A] ours, wall", 34, oursWall, 8, 1);
    bench::PrintRounds("[B] fprintf + gzip -6, wall", 34, theirsWall, 8, 1);
    bench::PrintRounds("[A] ours, CPU", 34, oursCpu, 8, 1);
    bench::PrintRounds("[B] fprintf + gzip -6, CPU", 34, theirsCpu, 8, 1);
    std::printf("ratio ours / baseline: wall %.3f, CPU %.3f (goal at most 1.5)\n",
                bench::Median(oursWall) / bench::Median(theirsWall),
                bench::Median(oursCpu) / bench::Median(theirsCpu));
    return 0;
}
