#include "StreamTrace.h"

#include <sys/time.h>

#include <algorithm>

namespace sipua
{

namespace
{

uint32_t Read32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The middle 32 bits of the current NTP time (units of 1/65536 s), as LSR and DLSR count.
uint32_t NtpMiddleNow()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    uint64_t seconds = static_cast<uint64_t>(now.tv_sec) + 2208988800ULL;
    uint64_t fraction = (static_cast<uint64_t>(now.tv_usec) << 32) / 1000000ULL;
    return static_cast<uint32_t>(((seconds & 0xffff) << 16) | (fraction >> 16));
}

int OnSend(RtpTransportModifier* modifier, mblk_t* packet)
{
    static_cast<StreamTrace*>(modifier->data)->OnRtp(kTraceEncode, packet);
    return static_cast<int>(msgdsize(packet));
}

int OnReceiveRtp(RtpTransportModifier* modifier, mblk_t* packet)
{
    static_cast<StreamTrace*>(modifier->data)->OnRtp(kTraceDecode, packet);
    return static_cast<int>(msgdsize(packet));
}

int OnReceiveRtcp(RtpTransportModifier* modifier, mblk_t* packet)
{
    static_cast<StreamTrace*>(modifier->data)->OnRtcp(packet);
    return static_cast<int>(msgdsize(packet));
}

int PassOn(RtpTransportModifier*, mblk_t* packet)
{
    return static_cast<int>(msgdsize(packet));
}

// The transports are detached before they are destroyed, so oRTP never frees our modifiers; the
// entry is still mandatory.
void KeepModifier(RtpTransportModifier*) {}

RtpTransportModifier* NewModifier(StreamTrace* trace, int (*send)(RtpTransportModifier*, mblk_t*),
                                  int (*receive)(RtpTransportModifier*, mblk_t*))
{
    auto* modifier = new RtpTransportModifier{};
    modifier->data = trace;
    modifier->t_process_on_send = send;
    modifier->t_process_on_receive = receive;
    modifier->t_destroy = &KeepModifier;
    return modifier;
}

} // namespace

void StreamTrace::Attach(RtpSession* session, int clockRate)
{
    Detach();
    if (!function_ || !session)
        return;
    session_ = session;
    activeFunction_ = function_;
    activeUserData_ = userData_;
    clockRate_ = clockRate > 0 ? clockRate : 8000;
    stats_ = RtcpStatistics{};
    call_trace_now(&stats_.startSec, &stats_.startMsec);
    lastLoss_ = 0;
    rtp_session_get_transports(session, &rtpTransport_, &rtcpTransport_);
    rtpModifier_ = NewModifier(this, &OnSend, &OnReceiveRtp);
    rtcpModifier_ = NewModifier(this, &PassOn, &OnReceiveRtcp);
    meta_rtp_transport_append_modifier(rtpTransport_, rtpModifier_);
    meta_rtp_transport_append_modifier(rtcpTransport_, rtcpModifier_);
}

void StreamTrace::Detach()
{
    if (!session_)
        return;
    meta_rtp_transport_remove_modifier(rtpTransport_, rtpModifier_);
    meta_rtp_transport_remove_modifier(rtcpTransport_, rtcpModifier_);
    delete rtpModifier_;
    delete rtcpModifier_;
    rtpModifier_ = rtcpModifier_ = nullptr;
    rtpTransport_ = rtcpTransport_ = nullptr;
    session_ = nullptr;
}

void StreamTrace::OnRtp(int direction, const mblk_t* packet)
{
    const auto* data = packet->b_rptr;
    if (packet->b_wptr - data < 12 || (data[0] >> 6) != 2)
        return;
    TraceRtp record{};
    record.direction = direction;
    call_trace_now(&record.sec, &record.msec);
    record.sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
    record.timestamp = Read32(data + 4);
    if (direction == kTraceEncode)
    {
        stats_.lastTxRtpTimestamp = record.timestamp;
        stats_.lastTxRtpSequence = record.sequence;
    }
    else
    {
        // What oRTP keeps of its jitter buffer; it keeps no frame size, no minimum, maximum or
        // deviation of the delay, no burst length and no count of empty reads: those are 0.
        const JitterControl& jitter = session_->rtp.jittctl;
        const jitter_stats_t* jitterStats = rtp_session_get_jitter_stats(session_);
        const rtp_stats_t* counters = rtp_session_get_stats(session_);
        auto toMs = [this](double ts)
        { return static_cast<uint32_t>(std::max(0.0, ts * 1000.0 / clockRate_)); };
        record.jb.minPrefetch = static_cast<uint32_t>(std::max(0, jitter.params.min_size));
        record.jb.maxPrefetch = static_cast<uint32_t>(std::max(0, jitter.params.max_size));
        record.jb.prefetch = toMs(jitter.adapt_jitt_comp_ts);
        record.jb.size = toMs(jitter.jitter_buffer_mean_size);
        record.jb.avgDelay = static_cast<uint32_t>(std::max(0.0f, jitterStats->jitter_buffer_size_ms));
        record.jb.lost = static_cast<uint32_t>(std::max<int64_t>(0, counters->cum_packet_loss));
        record.jb.discarded = static_cast<uint32_t>(counters->discarded);
    }
    activeFunction_(activeUserData_, kTraceKindRtp, &record);
}

// The report blocks of a received SR or RR tell how our stream arrives at the far end.
void StreamTrace::ReadReportBlocks(const uint8_t* data, std::size_t size)
{
    while (size >= 8)
    {
        unsigned count = data[0] & 0x1f;
        unsigned type = data[1];
        std::size_t length = (std::size_t{data[2]} << 8 | data[3]) * 4 + 4;
        if (length > size)
            return;
        std::size_t blocks = type == 200 ? 28 : type == 201 ? 8 : length;
        for (unsigned i = 0; i < count && blocks + 24 <= length; ++i, blocks += 24)
        {
            const uint8_t* block = data + blocks;
            if (Read32(block) != rtp_session_get_send_ssrc(session_))
                continue;
            RtcpStreamStat& tx = stats_.tx;
            int64_t sec = 0;
            int64_t msec = 0;
            call_trace_now(&sec, &msec);
            tx.updateSec = sec;
            tx.updateMsec = msec;
            ++tx.updateCount;
            uint32_t cumulative = Read32(block + 4) & 0xffffff;
            tx.loss = cumulative;
            if (cumulative > lastLoss_)
            {
                tx.lossPeriod.Add(static_cast<int>(cumulative - lastLoss_));
                tx.lossBurst = cumulative - lastLoss_ > 1;
                tx.lossRandom = cumulative - lastLoss_ == 1;
            }
            lastLoss_ = cumulative;
            tx.jitter.Add(static_cast<int>(Read32(block + 12) * 1000ULL / static_cast<unsigned>(clockRate_)));
            uint32_t lsr = Read32(block + 16);
            uint32_t dlsr = Read32(block + 20);
            if (lsr != 0)
            {
                uint32_t rtt = NtpMiddleNow() - lsr - dlsr; // 1/65536 s
                stats_.rtt.Add(static_cast<int>(static_cast<uint64_t>(rtt) * 1000 / 65536));
            }
        }
        data += length;
        size -= length;
    }
}

void StreamTrace::OnRtcp(const mblk_t* packet)
{
    ReadReportBlocks(packet->b_rptr, static_cast<std::size_t>(packet->b_wptr - packet->b_rptr));
    const rtp_stats_t* counters = rtp_session_get_stats(session_);
    const jitter_stats_t* jitterStats = rtp_session_get_jitter_stats(session_);
    TraceRtcp record{};
    call_trace_now(&record.sec, &record.msec);
    record.interval = session_->rtcp.send_algo.T_rr;
    stats_.tx.packets = static_cast<uint32_t>(counters->packet_sent);
    stats_.tx.bytes = static_cast<uint32_t>(counters->sent);
    stats_.tx.dup = static_cast<uint32_t>(counters->packet_dup_sent);
    RtcpStreamStat& rx = stats_.rx;
    rx.updateSec = record.sec;
    rx.updateMsec = record.msec;
    ++rx.updateCount;
    rx.packets = static_cast<uint32_t>(counters->packet_recv);
    rx.bytes = static_cast<uint32_t>(counters->hw_recv);
    rx.discarded = static_cast<uint32_t>(counters->discarded + counters->outoftime);
    uint32_t loss = static_cast<uint32_t>(std::max<int64_t>(0, counters->cum_packet_loss));
    if (loss > rx.loss)
        rx.lossPeriod.Add(static_cast<int>(loss - rx.loss));
    rx.loss = loss;
    rx.dup = static_cast<uint32_t>(counters->packet_dup_recv);
    // oRTP counts no reordered packets: REORDERD stays 0.
    rx.jitter.Add(static_cast<int>(static_cast<uint64_t>(jitterStats->jitter) * 1000 /
                                   static_cast<unsigned>(clockRate_)));
    record.stats = stats_;
    activeFunction_(activeUserData_, kTraceKindRtcp, &record);
}

} // namespace sipua
