// The report hooks of a call stream: modifiers on the RTP and RTCP transports of its session that
// build an RTP record for every packet sent and received and an RTCP record (with the stream's
// RTCP statistics) for every RTCP packet received, and hand them to the stream's report function.
// Attached while the stream runs; the media threads call the hooks.
#pragma once

#include <ortp/ortp.h>

#include "CallTrace.h"

namespace sipua
{

// kind: kTraceKindRtp with a TraceRtp, kTraceKindRtcp with a TraceRtcp.
using StreamReportFn = void (*)(void* userData, int kind, const void* entry);

class StreamTrace
{
public:
    StreamTrace() = default;
    ~StreamTrace() { Detach(); }
    StreamTrace(const StreamTrace&) = delete;
    StreamTrace& operator=(const StreamTrace&) = delete;

    void SetReportCallback(StreamReportFn function, void* userData)
    {
        function_ = function;
        userData_ = userData;
    }
    bool HasReportCallback() const { return function_ != nullptr; }
    // Library lock held, media not yet flowing: installs the modifiers when a function is set.
    void Attach(RtpSession* session, int clockRate);
    // Library lock held, after the stream's filters are gone: no hook runs any more.
    void Detach();

    // The modifiers' bodies (media threads).
    void OnRtp(int direction, const mblk_t* packet);
    void OnRtcp(const mblk_t* packet);

private:
    void ReadReportBlocks(const uint8_t* data, std::size_t size);
    // Set at any time; taken over by the hooks at the next attach.
    StreamReportFn function_ = nullptr;
    void* userData_ = nullptr;
    // What the attached hooks report to.
    StreamReportFn activeFunction_ = nullptr;
    void* activeUserData_ = nullptr;
    RtpSession* session_ = nullptr;
    RtpTransport* rtpTransport_ = nullptr;
    RtpTransport* rtcpTransport_ = nullptr;
    RtpTransportModifier* rtpModifier_ = nullptr;
    RtpTransportModifier* rtcpModifier_ = nullptr;
    int clockRate_ = 8000;
    RtcpStatistics stats_{};
    uint32_t lastLoss_ = 0;
};

} // namespace sipua
