#include "CallReport.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <zlib.h>

#include <array>
#include <condition_variable>
#include <cstdarg>
#include <cwchar>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ApiScope.h"
#include "WideText.h"
#include "ZsuaInternal.h"

namespace sipua
{

namespace
{

// One line's report: requested with its path, the writer thread, and the record it writes.
struct ReportSlot
{
    int requested = 0;
    std::string path;
    std::thread writer;
    CallTraceRecord* record = nullptr;
};

// Library lock for the flag and the slots.
int diagnostics = 0;
// Never destroyed: a writer still running when the process exits must not end it.
std::array<ReportSlot, kReportSlots>& slots = *new std::array<ReportSlot, kReportSlots>();

std::mutex holdMutex;
std::condition_variable holdChanged;
bool holdWriter = false;

const char* YesNo(bool value)
{
    return value ? "YES" : "NO";
}

std::string Dotted(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

const char* DirectionText(int direction)
{
    switch (direction)
    {
    case 1:
        return "ENC";
    case 2:
        return "DEC";
    case 3:
        return "ENCDEC";
    default:
        return "NONE";
    }
}

void PrintStatLine(FILE* file, const RunningStat& stat)
{
    report_printf(file, "NSAMPLES: %d MAX: %d MIN: %d LAST: %d MEAN: %d FMEAN: %.3f VAR: %d",
                  static_cast<int>(stat.n), stat.max, stat.min, stat.last, stat.mean, stat.fmean,
                  static_cast<int>(stat.m2));
}

void call_report_print_rtcp_stream_stat(FILE* file, const RtcpStreamStat& stat)
{
    report_printf(
        file,
        "TIME LAST UPDATE: %d.%d UPDATE CNT: %d TOTAL PKTS: %d TOTAL BYTES: %d DISCARDED: %d LOSS: %d "
        "REORDERD: %d DUP: %d LOSS TYPE BURST: %s LOSS TYPE RANDOM: %s\n",
        static_cast<int>(stat.updateSec), static_cast<int>(stat.updateMsec),
        static_cast<int>(stat.updateCount), static_cast<int>(stat.packets), static_cast<int>(stat.bytes),
        static_cast<int>(stat.discarded), static_cast<int>(stat.loss), static_cast<int>(stat.reorder),
        static_cast<int>(stat.dup), YesNo(stat.lossBurst), YesNo(stat.lossRandom));
    report_printf(file, "LOSS PERIOD STATS: ");
    PrintStatLine(file, stat.lossPeriod);
    report_printf(file, "\n");
    report_printf(file, "JITTER STATS: ");
    PrintStatLine(file, stat.jitter);
    report_printf(file, "\n");
}

void PrintSummary(FILE* file, const CallTraceRecord& record)
{
    const TraceStreamSnapshot& s = record.snapshot;
    report_printf(file, "Call summary:\n");
    report_printf(file, "    Call Id: %d\n", record.callId);
    report_printf(file, "    Codec name: %.*s\n", static_cast<int>(s.codecName.size()), s.codecName.c_str());
    report_printf(file, "    SRTP: %s\n", s.srtp ? "ON" : "OFF");
    report_printf(file, "    SSRC: %d\n", static_cast<int>(s.ssrc));
    report_printf(file, "    Local RTP address: %s:%d\n", Dotted(s.localRtp).c_str(), s.localRtp.sin_port);
    report_printf(file, "    Local RTPC address: %s:%d\n", Dotted(s.localRtcp).c_str(), s.localRtcp.sin_port);
    report_printf(file, "    Remote RTP address: %s:%d\n", Dotted(s.remoteRtp).c_str(), s.remoteRtp.sin_port);
    report_printf(file, "    Remote RTCP address: %s:%d\n", Dotted(s.remoteRtcp).c_str(),
                  s.remoteRtcp.sin_port);
    report_printf(file, "    Codec params:\n");
    report_printf(file, "        Clock rate: %d\n", static_cast<int>(s.clockRate));
    report_printf(file, "        Channel count: %d\n", static_cast<int>(s.channelCount));
    report_printf(file, "        Average bps: %d\n", static_cast<int>(s.avgBps));
    report_printf(file, "        Max bps: %d\n", static_cast<int>(s.maxBps));
    report_printf(file, "        Decoder frame ptime: %d\n", static_cast<int>(s.frameTime));
    report_printf(file, "        Encoder ptime (or 0 if equal to decoder): %d\n",
                  static_cast<int>(s.encoderPtime));
    report_printf(file, "        Bits/sample in the PCM side: %d\n", static_cast<int>(s.pcmBits));
    report_printf(file, "        Payload type: %d\n", static_cast<int>(s.payloadType));
    report_printf(file, "        Number of frames per packet: %d\n", static_cast<int>(s.framesPerPacket));
    report_printf(file, "        Voice Activity Detector: %s\n", YesNo(s.vad));
    report_printf(file, "        Comfort Noise Generator: %s\n", YesNo(s.cng));
    report_printf(file, "        Perceptual Enhancement: %s\n", YesNo(s.penh));
    report_printf(file, "        Packet loss concealment: %s\n", YesNo(s.plc));
    if (!s.encoderFmtp.empty())
    {
        report_printf(file, "        Encoder's fmtp params:\n");
        for (const auto& [name, value] : s.encoderFmtp)
            report_printf(file, "            %.*s=%.*s\n", static_cast<int>(name.size()), name.c_str(),
                          static_cast<int>(value.size()), value.c_str());
    }
    if (!s.decoderFmtp.empty())
    {
        report_printf(file, "        Decoder's fmtp params\n");
        for (const auto& [name, value] : s.decoderFmtp)
            report_printf(file, "        %.*s=%.*s\n", static_cast<int>(name.size()), name.c_str(),
                          static_cast<int>(value.size()), value.c_str());
    }
}

// The process and interface samples are walked alongside the RTP records.
template <typename Ring> struct RingCursor
{
    explicit RingCursor(const Ring& ring) : ring_(ring)
    {
        count_ = ring.Count();
        start_ = ring.wrapped.load() ? ring.position.load() : 0;
    }
    bool Left() const { return taken_ < count_; }
    const auto& Next() { return ring_.buffer[(start_ + taken_++) % count_]; }

private:
    const Ring& ring_;
    uint64_t count_ = 0;
    uint64_t start_ = 0;
    uint64_t taken_ = 0;
};

void PrintCaptured(FILE* file, const CallTraceRecord& record)
{
    report_printf(file, "\n\nCaptured data:\n");
    RingCursor<decltype(record.process)> process(record.process);
    RingCursor<decltype(record.interfaces)> interfaces(record.interfaces);
    record.rtp.Walk(
        [&](uint64_t index, const TraceRtp& rtp)
        {
            report_printf(file, "RTP: DIR: %s TS: %d.%d RTP_TS: %d RTP_SEQ: %d\n",
                          DirectionText(rtp.direction), static_cast<int>(rtp.sec), static_cast<int>(rtp.msec),
                          static_cast<int>(rtp.timestamp), static_cast<int>(rtp.sequence));
            if (rtp.direction == kTraceDecode)
            {
                const TraceJitterState& jb = rtp.jb;
                report_printf(file,
                              "JB: FRM SIZE: %d MIN PREFETCH: %d MAX PREFETCH: %d PREFETCH: %d SIZE: %d\n",
                              static_cast<int>(jb.frameSize), static_cast<int>(jb.minPrefetch),
                              static_cast<int>(jb.maxPrefetch), static_cast<int>(jb.prefetch),
                              static_cast<int>(jb.size));
                report_printf(
                    file,
                    "JB: AVG DELAY: %d MIN DELAY: %d MAX DELAY: %d STD DELAY: %d AVG BURST: %d LOST: %d "
                    "DISCARD: %d EMPY: %d\n",
                    static_cast<int>(jb.avgDelay), static_cast<int>(jb.minDelay),
                    static_cast<int>(jb.maxDelay), static_cast<int>(jb.devDelay),
                    static_cast<int>(jb.avgBurst), static_cast<int>(jb.lost), static_cast<int>(jb.discarded),
                    static_cast<int>(jb.empty));
            }
            if (index % kTraceProcEvery == 0 && process.Left())
            {
                const TraceProcess& p = process.Next();
                report_printf(file, "PROC: TCPU: %3.3f PCPU: %3.3f USED MEM: %lld FREE MEM: %lld\n",
                              p.cpuSeconds, p.cpuShare, static_cast<long long>(p.usedMemory),
                              static_cast<long long>(p.freeMemory));
            }
            if (index % kTraceIfaceEvery == 0 && interfaces.Left())
            {
                const TraceInterfaces& list = interfaces.Next();
                report_printf(file, "INTERFACES:");
                for (uint32_t i = 0; i < list.count && i < kTraceMaxInterfaces; ++i)
                    report_printf(file, " %s", Dotted(list.addresses[i]).c_str());
                report_printf(file, "\n");
            }
        });
    report_printf(file, "\n");
    record.rtcp.Walk(
        [&](uint64_t, const TraceRtcp& rtcp)
        {
            const RtcpStatistics& stats = rtcp.stats;
            report_printf(file, "RTCP: TS: %d.%d INTERVAL: %d SESSION START: %d.%d\n",
                          static_cast<int>(rtcp.sec), static_cast<int>(rtcp.msec),
                          static_cast<int>(rtcp.interval), static_cast<int>(stats.startSec),
                          static_cast<int>(stats.startMsec));
            report_printf(file, "ENC STREAM STATS: ");
            call_report_print_rtcp_stream_stat(file, stats.tx);
            report_printf(file, "DEC STREAM STATS: ");
            call_report_print_rtcp_stream_stat(file, stats.rx);
            report_printf(file, "Round trip delay stat: ");
            PrintStatLine(file, stats.rtt);
            report_printf(file, "\n");
            report_printf(file, "LAST TX RTP TS: %d LAST TX RTP SEQ: %d\n",
                          static_cast<int>(stats.lastTxRtpTimestamp),
                          static_cast<int>(stats.lastTxRtpSequence));
            report_printf(file, "\n");
        });
}

// Body of "call_trace_thread": writes, compresses and hands back the report of |line|.
void call_report_create_report(int line, std::string path, CallTraceRecord* record)
{
    pthread_setname_np(pthread_self(), "call_trace_thre");
    register_thread();
    {
        std::unique_lock<std::mutex> guard(holdMutex);
        holdChanged.wait(guard, [] { return !holdWriter; });
    }
    ReportSlot& slot = slots[line];
    bool written = call_report_write_text(*record, path);
    std::string gzPath = path + ".gz";
    bool compressed = written && gzPath.size() < kReportPathMax && call_report_gzip(path, gzPath);
    std::remove(path.c_str()); // also what a failed write left behind

    LibraryLockGuard lock(*internal_data.stack);
    slot.requested = 0;
    log_debug("call_report_create_report: free trace context");
    call_trace_destroy(record);
    slot.record = nullptr;
    if (diagnostics)
    {
        ZsuaEvent event;
        event.type = ZSUA_EVT_CALL_REPORT;
        event.line = line;
        event.hasText = compressed;
        if (compressed)
            event.text = ToWide(gzPath);
        post_evt(event);
    }
}

} // namespace

void report_printf(FILE* file, const char* format, ...)
{
    thread_local std::vector<char> buffer(1024);
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (length >= 0 && static_cast<std::size_t>(length) >= buffer.size())
    {
        buffer.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
    }
    va_end(again);
    if (length > 0)
        std::fwrite(buffer.data(), 1, static_cast<std::size_t>(length), file);
}

bool call_report_write_text(const CallTraceRecord& record, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    PrintSummary(file, record);
    PrintCaptured(file, record);
    bool failed = std::ferror(file) != 0;
    return std::fclose(file) == 0 && !failed;
}

bool call_report_gzip(const std::string& path, const std::string& gzPath)
{
    constexpr std::size_t kChunk = 16384;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    FILE* out = std::fopen(gzPath.c_str(), "wb");
    if (!out)
    {
        std::fclose(in);
        return false;
    }
    z_stream stream{};
    bool ok = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    std::vector<unsigned char> input(kChunk);
    std::vector<unsigned char> output(kChunk);
    int flush = Z_NO_FLUSH;
    while (ok && flush != Z_FINISH)
    {
        std::size_t read = std::fread(input.data(), 1, kChunk, in);
        if (std::ferror(in))
        {
            ok = false;
            break;
        }
        flush = std::feof(in) ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(read);
        do
        {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(kChunk);
            deflate(&stream, flush);
            std::size_t produced = kChunk - stream.avail_out;
            if (std::fwrite(output.data(), 1, produced, out) != produced)
                ok = false;
        } while (ok && stream.avail_out == 0);
    }
    deflateEnd(&stream);
    std::fclose(in);
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        std::remove(gzPath.c_str());
    return ok;
}

void on_call_report_info(CallTraceRecord* record)
{
    int line = record->callId;
    if (!diagnostics || line < 0 || line >= kReportSlots)
        return;
    ReportSlot& slot = slots[line];
    if (!slot.requested || (slot.record && slot.record->handedOver))
        return;
    record->handedOver = 1;
    slot.record = record;
    // The previous writer of this line has handed its record back and is only returning.
    if (slot.writer.joinable())
        slot.writer.join();
    try
    {
        slot.writer = std::thread(&call_report_create_report, line, slot.path, record);
    }
    catch (const std::system_error&)
    {
        log_error("call_report_info: unable to start the report writer");
        slot.record = nullptr;
        record->handedOver = 0; // the call frees it
    }
}

namespace
{

// The writer handles of every slot, taken under the library lock; the writers are joined outside
// it, since each takes the lock for its hand-back.
std::vector<std::thread> TakeWriters(bool switchOff)
{
    std::vector<std::thread> writers;
    std::optional<LibraryLockGuard> lock;
    if (internal_data.stack)
        lock.emplace(*internal_data.stack);
    if (switchOff)
        diagnostics = 0;
    for (ReportSlot& slot : slots)
    {
        if (slot.writer.joinable())
            writers.push_back(std::move(slot.writer));
        if (switchOff)
        {
            slot.requested = 0;
            slot.path.clear();
        }
    }
    return writers;
}

} // namespace

void call_report_cleanup()
{
    // Reports already being written are delivered; then diagnostics go off, and a writer that a
    // call ending meanwhile started is joined too.
    for (bool switchOff : {false, true})
    {
        for (std::thread& writer : TakeWriters(switchOff))
            writer.join();
    }
    for (ReportSlot& slot : slots)
        slot.record = nullptr;
}

void call_report_disable()
{
    diagnostics = 0;
    if (internal_data.calls)
        internal_data.calls->pjsua_call_set_report_enabled(false);
    for (ReportSlot& slot : slots)
    {
        slot.requested = 0;
        slot.path.clear();
    }
}

void call_report_hold_writer(bool hold)
{
    {
        std::lock_guard<std::mutex> guard(holdMutex);
        holdWriter = hold;
    }
    holdChanged.notify_all();
}

} // namespace sipua

using namespace sipua;

extern "C"
{
    zsua_error zsua_call_diagnostics_set_enabled(int enabled)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        if (enabled == 1)
        {
            diagnostics = 1;
            internal_data.calls->pjsua_call_set_report_enabled(true);
        }
        else
        {
            call_report_disable();
        }
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_call_diagnostics_start_call_report(int line, const wchar_t* path)
    {
        if (!path || !*path || line < 0 || line >= kReportSlots)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Registered())
            return code;
        if (!diagnostics)
        {
            log_warn("start_call_report: trace disabled");
            return ZSUA_ERR_CALL_TRACE_DISABLED;
        }
        if (zsua_error code = api.CallOnLine(line, "start_call_report: invalid call line"))
            return code;
        if (std::wcslen(path) >= kReportPathMax)
        {
            log_error("start_call_report: log file too long");
            return ZSUA_ERR_INVALID_PARAMS;
        }
        if (!internal_data.calls->pjsua_call_is_report_ongoing(line))
        {
            log_error("start_call_report: trace disabled when call started");
            return ZSUA_ERR_CALL_TRACE_DISABLED;
        }
        ReportSlot& slot = slots[line];
        if (slot.requested)
            return ZSUA_ERR_ALREADY_LOGGING;
        slot.path = ToNarrow(path);
        slot.requested = 1;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_call_diagnostics_abort_call_report(int line)
    {
        if (line < 0 || line >= kReportSlots)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.ActiveLine(line))
            return code;
        ReportSlot& slot = slots[line];
        if (slot.requested && slot.record)
            return ZSUA_ERR_CALL_TRACE_NOT_CANCELLED;
        slot.requested = 0;
        slot.path.clear();
        return ZSUA_SUCCESS;
    }
}
