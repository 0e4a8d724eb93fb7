// SRTP and SRTCP of a call stream (RFC 3711) over libsrtp: modifiers on the RTP and RTCP
// transports of the stream's session that protect what leaves and authenticate and decrypt what
// arrives. A packet that fails (forged, tampered with, replayed, or not SRTP at all) is dropped
// before the session sees it, and counted. libsrtp's crypto kernel is started once for the
// process, on first use, and lives as long as the process.
//
// Attached while the stream runs (library lock held, no media flowing); the media ticker runs the
// modifiers.
#pragma once

#include <ortp/ortp.h>
#include <srtp.h>

#include <atomic>
#include <cstdint>

#include "Sdes.h"
#include "StackStatus.h"

namespace sipua
{

// Starts libsrtp's crypto kernel the first time it is called (any thread); whether it runs.
bool SrtpCryptoReady();

class SrtpProtection
{
public:
    SrtpProtection() = default;
    ~SrtpProtection() { Detach(); }
    SrtpProtection(const SrtpProtection&) = delete;
    SrtpProtection& operator=(const SrtpProtection&) = delete;

    // Installs the modifiers on |session|'s transports with |keys|; kInvalidArgument for a key
    // libsrtp refuses (nothing is then installed).
    Status Attach(RtpSession* session, const SrtpKeys& keys);
    // After the stream's filters are gone: no modifier runs any more; the contexts are freed.
    void Detach();
    bool Attached() const { return session_ != nullptr; }
    // RTP and RTCP packets refused since the protection was made (any thread).
    std::uint64_t RefusedRtp() const { return refusedRtp_.load(); }
    std::uint64_t RefusedRtcp() const { return refusedRtcp_.load(); }

private:
    static int ProtectRtp(RtpTransportModifier* modifier, mblk_t* packet);
    static int UnprotectRtp(RtpTransportModifier* modifier, mblk_t* packet);
    static int ProtectRtcp(RtpTransportModifier* modifier, mblk_t* packet);
    static int UnprotectRtcp(RtpTransportModifier* modifier, mblk_t* packet);
    static void KeepModifier(RtpTransportModifier*) {}
    int Protect(mblk_t* packet, bool rtp);
    int Unprotect(mblk_t* packet, bool rtp);

    RtpSession* session_ = nullptr;
    RtpTransport* rtpTransport_ = nullptr;
    RtpTransport* rtcpTransport_ = nullptr;
    RtpTransportModifier rtpModifier_{};
    RtpTransportModifier rtcpModifier_{};
    srtp_t outbound_ = nullptr;
    srtp_t inbound_ = nullptr;
    std::atomic<std::uint64_t> refusedRtp_{0};
    std::atomic<std::uint64_t> refusedRtcp_{0};
};

} // namespace sipua
