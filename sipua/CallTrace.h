// Call-trace capture: the per-call record of RTP packets sent and received, RTCP reports
// received, process samples and interface lists, kept in preallocated rings, plus a snapshot of
// the negotiated stream; and the RTCP statistics record a call stream keeps for it.
//
// The capture runs on the media threads without locks. Ring positions and the handed-over flag
// are atomic; once the report writer has taken the record (handed over), the capture writes
// nothing more, and the call's stream is stopped before the record is handed over, so the
// writer reads rings that no thread writes any more.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sipua
{

constexpr std::size_t kTraceRtpRing = 122880;
constexpr std::size_t kTraceRtcpRing = 12288;
constexpr std::size_t kTraceProcRing = 960;
constexpr std::size_t kTraceIfaceRing = 120;
constexpr std::size_t kTraceProcEvery = 128;   // RTP records between process samples
constexpr std::size_t kTraceIfaceEvery = 1024; // RTP records between interface lists
constexpr unsigned kTraceMaxInterfaces = 6;

enum TraceDirection
{
    kTraceEncode = 1,
    kTraceDecode = 2
};

// Jitter-buffer state after a received packet.
struct TraceJitterState
{
    uint32_t frameSize;
    uint32_t minPrefetch;
    uint32_t maxPrefetch;
    uint32_t prefetch;
    uint32_t size;
    uint32_t avgDelay;
    uint32_t minDelay;
    uint32_t maxDelay;
    uint32_t devDelay;
    uint32_t avgBurst;
    uint32_t lost;
    uint32_t discarded;
    uint32_t empty;
};

struct TraceRtp
{
    int direction;
    int64_t sec;
    int64_t msec;
    uint32_t timestamp; // host order
    uint16_t sequence;  // host order
    TraceJitterState jb;
};

// A running statistic of one value: count, extremes, last, integer and floating mean, and the
// accumulated squared deviation (Welford).
struct RunningStat
{
    uint32_t n;
    int max;
    int min;
    int last;
    int mean;
    double fmean;
    double m2;
    void Add(int value);
};

struct RtcpStreamStat
{
    int64_t updateSec;
    int64_t updateMsec;
    uint32_t updateCount;
    uint32_t packets;
    uint32_t bytes;
    uint32_t discarded;
    uint32_t loss;
    uint32_t reorder;
    uint32_t dup;
    bool lossBurst;
    bool lossRandom;
    RunningStat lossPeriod;
    RunningStat jitter;
};

// The RTCP statistics a call stream keeps: transmit side from the far end's report blocks,
// receive side from oRTP's counters, round trip from the report blocks' LSR and DLSR.
struct RtcpStatistics
{
    int64_t startSec;
    int64_t startMsec;
    RtcpStreamStat tx;
    RtcpStreamStat rx;
    RunningStat rtt;
    uint32_t lastTxRtpTimestamp;
    uint16_t lastTxRtpSequence;
};

struct TraceRtcp
{
    int64_t sec;
    int64_t msec;
    uint32_t interval; // ms
    RtcpStatistics stats;
};

struct TraceProcess
{
    double cpuSeconds;  // user + system of the process; -1.0 when unavailable
    double cpuShare;    // not kept: always -1.0
    int64_t usedMemory; // maximum resident size; -1 when unavailable
    int64_t freeMemory; // not kept: always -1
};

struct TraceInterfaces
{
    uint32_t count;
    sockaddr_in addresses[kTraceMaxInterfaces];
};

// One ring: the position names the next entry to write; it comes back to 0 after the last entry
// and sets the wrapped flag for good.
template <typename Entry, std::size_t Size> struct TraceRing
{
    std::atomic<uint64_t> position{0};
    std::atomic<bool> wrapped{false};
    std::unique_ptr<Entry[]> buffer;

    bool Allocate()
    {
        buffer.reset(new (std::nothrow) Entry[Size]());
        return buffer != nullptr;
    }
    // Returns the position after the write.
    uint64_t Push(const Entry& entry)
    {
        uint64_t at = position.load(std::memory_order_relaxed);
        buffer[at] = entry;
        uint64_t next = (at + 1) % Size;
        if (next == 0)
            wrapped.store(true, std::memory_order_release);
        position.store(next, std::memory_order_release);
        return next;
    }
    // Calls |visit(index, entry)| oldest first.
    template <typename Visit> void Walk(Visit visit) const
    {
        uint64_t end = position.load(std::memory_order_acquire);
        bool full = wrapped.load(std::memory_order_acquire);
        uint64_t start = full ? end : 0;
        uint64_t count = full ? Size : end;
        for (uint64_t i = 0; i < count; ++i)
        {
            uint64_t index = (start + i) % Size;
            visit(index, buffer[index]);
        }
    }
    uint64_t Count() const { return wrapped.load() ? Size : position.load(); }
};

// The negotiated stream as the capture saw it last.
struct TraceStreamSnapshot
{
    std::string codecName;
    int srtp = 0;
    uint32_t ssrc = 0;
    sockaddr_in localRtp{};
    sockaddr_in localRtcp{};
    sockaddr_in remoteRtp{};
    sockaddr_in remoteRtcp{};
    unsigned clockRate = 0;
    unsigned channelCount = 0;
    unsigned avgBps = 0;
    unsigned maxBps = 0;
    unsigned frameTime = 0;    // decoder frame time, ms
    unsigned encoderPtime = 0; // 0: as the decoder's
    unsigned pcmBits = 0;
    unsigned payloadType = 0;
    unsigned framesPerPacket = 0;
    bool vad = false;
    bool cng = false;
    bool penh = false;
    bool plc = false;
    std::vector<std::pair<std::string, std::string>> encoderFmtp;
    std::vector<std::pair<std::string, std::string>> decoderFmtp;
};

struct CallTraceRecord
{
    std::atomic<int> active{0};
    std::atomic<int> handedOver{0};
    int callId = -1;
    TraceRing<TraceRtp, kTraceRtpRing> rtp;
    TraceRing<TraceRtcp, kTraceRtcpRing> rtcp;
    TraceRing<TraceProcess, kTraceProcRing> process;
    TraceRing<TraceInterfaces, kTraceIfaceRing> interfaces;
    // Written by the stack under the library lock while the stream is (re)started.
    TraceStreamSnapshot snapshot;
};

// A new active record with all four rings, or null when one cannot be allocated (the call then
// goes without capture).
CallTraceRecord* call_trace_create();
void call_trace_destroy(CallTraceRecord* record);

// The capture function (media threads): kind 0 an RTP record, kind 1 an RTCP record. Does
// nothing for a null or handed-over record. Every 128 RTP records a process sample, every 1024
// an interface list.
constexpr int kTraceKindRtp = 0;
constexpr int kTraceKindRtcp = 1;
void call_trace_capture(CallTraceRecord* record, int kind, const void* entry);

TraceProcess call_trace_process_sample();
TraceInterfaces call_trace_interfaces();

// The current time in seconds and milliseconds.
void call_trace_now(int64_t* sec, int64_t* msec);

} // namespace sipua
