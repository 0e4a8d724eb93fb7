/*
 * Keeps the trace record of one call and takes the samples that go into it. call_trace_create
 * allocates the four rings up front, so call_trace_capture only has to copy entries into memory
 * that is already there. RTP entries also set the pace of the process and interface samples.
 */
#include "CallTrace.h"

#include <ifaddrs.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <cstring>

namespace sipua
{

void RunningStat::Add(int value)
{
    if (n == 0 || value > max)
        max = value;
    if (n == 0 || value < min)
        min = value;
    last = value;
    ++n;
    // Welford's step: the deviation from the old mean times the one from the new mean is added to
    // m2, so no values need storing. Adding 10 and then 20 gives fmean 15 and m2 10 * 5 = 50.
    double delta = value - fmean;
    fmean += delta / n;
    m2 += delta * (value - fmean);
    mean = static_cast<int>(fmean);
}

CallTraceRecord* call_trace_create()
{
    auto* record = new (std::nothrow) CallTraceRecord();
    if (!record)
        return nullptr;
    if (!record->rtp.Allocate() || !record->rtcp.Allocate() || !record->process.Allocate() ||
        !record->interfaces.Allocate())
    {
        delete record;
        return nullptr;
    }
    record->active = 1;
    return record;
}

void call_trace_destroy(CallTraceRecord* record)
{
    delete record;
}

void call_trace_now(int64_t* sec, int64_t* msec)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    *sec = now.tv_sec;
    *msec = now.tv_usec / 1000;
}

TraceProcess call_trace_process_sample()
{
    TraceProcess sample{-1.0, -1.0, -1, -1};
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
    {
        sample.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000000.0;
        sample.usedMemory = static_cast<int64_t>(usage.ru_maxrss) * 1024; // kilobytes on Linux
    }
    return sample;
}

TraceInterfaces call_trace_interfaces()
{
    TraceInterfaces list{};
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return list;
    for (ifaddrs* item = all; item && list.count < kTraceMaxInterfaces; item = item->ifa_next)
    {
        if (item->ifa_addr && item->ifa_addr->sa_family == AF_INET)
            std::memcpy(&list.addresses[list.count++], item->ifa_addr, sizeof(sockaddr_in));
    }
    freeifaddrs(all);
    return list;
}

void call_trace_capture(CallTraceRecord* record, int kind, const void* entry)
{
    if (!record || record->handedOver.load(std::memory_order_acquire))
        return;
    if (kind == kTraceKindRtcp)
    {
        record->rtcp.Push(*static_cast<const TraceRtcp*>(entry));
        return;
    }
    uint64_t position = record->rtp.Push(*static_cast<const TraceRtp*>(entry));
    // Push returns the position after the write, so the first process sample comes with RTP record
    // 128. 122880 is a multiple of both intervals (960 and 120 times), so the sample rings wrap
    // together with the RTP ring and cover the same stretch.
    if (position % kTraceProcEvery == 0)
        record->process.Push(call_trace_process_sample());
    if (position % kTraceIfaceEvery == 0)
        record->interfaces.Push(call_trace_interfaces());
}

} // namespace sipua
