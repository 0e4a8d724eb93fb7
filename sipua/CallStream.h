// The audio stream of one call slot: its RTP and RTCP sockets and the media transport over them
// (kept for the slot's lifetime), and while media runs: RTP receive, decoder and packet-loss concealment into
// a bridge port, and that port into the encoder and RTP send. Library lock held for every function.
#pragma once

#include <mediastreamer2/msfactory.h>
#include <ortp/ortp.h>

#include <string>

#include "ConferenceBridge.h"
#include "MediaTransport.h"
#include "Sdes.h"
#include "SrtpProtection.h"
#include "StackStatus.h"
#include "StreamTrace.h"

namespace sipua
{

enum class MediaDirection
{
    None = 0,     // inactive
    Encoding = 1, // send only
    Decoding = 2, // receive only
    Both = 3
};

struct StreamParams
{
    std::string remoteAddress;
    int remotePort = 0;
    int remoteRtcpPort = 0;
    int payloadType = 0;
    std::string encoding; // "PCMU"
    int clockRate = 8000;
    int telephoneEventPayload = -1;
    MediaDirection direction = MediaDirection::Both;
    std::string encoderFmtp; // the far end's fmtp parameters of the format (what we send)
    std::string decoderFmtp; // ours (what we receive)
    SrtpKeys srtp;           // none: plain RTP
};

class CallStream
{
public:
    static constexpr int kPortAttempts = 100;

    // Binds the slot's RTP and RTCP sockets from |*nextPort| on, moving by 2 per attempt, and
    // leaves |*nextPort| after the pair taken; then |hook|, when given, makes the media transport
    // over them (its failure fails the creation).
    static CallStream* Create(MSFactory* factory, ConferenceBridge* bridge, int* nextPort,
                              MediaTransportHook hook, void* hookData, Status* status);
    ~CallStream();

    int RtpPort() const { return rtpPort_; }
    // Starts the stream or, when it runs, applies the new parameters.
    Status Start(const StreamParams& params);
    void Stop();
    bool Running() const { return slot_ >= 0; }
    // The stream's bridge port, -1 while stopped.
    int ConfSlot() const { return slot_; }
    // The stream's report function (null: none), given the RTP and RTCP records of the running
    // stream from the next start on.
    void zel_pjmedia_stream_set_report_cb(StreamReportFn function, void* userData)
    {
        trace_.SetReportCallback(function, userData);
    }
    uint32_t Ssrc() const { return rtp_session_get_send_ssrc(session_); }
    RtpSession* Session() const { return session_; }
    // Whether the running stream protects its packets with SRTP.
    bool Secured() const { return srtp_.Attached(); }
    // RTP and RTCP packets SRTP refused since the slot's stream was made (any thread).
    std::uint64_t SrtpRefusedRtp() const { return srtp_.RefusedRtp(); }
    std::uint64_t SrtpRefusedRtcp() const { return srtp_.RefusedRtcp(); }
    // Sends |digit| as an RFC 2833 telephone event of |durationMs|; fails while stopped, when the
    // peer took no telephone events, or while the previous event is still being sent.
    Status SendDtmf(char digit, int durationMs);

private:
    CallStream() = default;
    void ApplyDirection();
    MSFactory* factory_ = nullptr;
    ConferenceBridge* bridge_ = nullptr;
    RtpSession* session_ = nullptr;
    RtpProfile* profile_ = nullptr;
    int rtpPort_ = 0;
    int slot_ = -1;
    StreamParams params_;
    MSFilter* rtpRecv_ = nullptr;
    MSFilter* decoder_ = nullptr;
    MSFilter* plc_ = nullptr;
    MSFilter* toBridge_ = nullptr; // resamplers of a codec whose rate is not the bridge's
    MSFilter* fromBridge_ = nullptr;
    MSFilter* encoder_ = nullptr;
    MSFilter* rtpSend_ = nullptr;
    bool linked_ = false;
    MediaTransport* transport_ = nullptr; // owned; destroyed before the session
    StreamTrace trace_;
    SrtpProtection srtp_;
};

} // namespace sipua
