#include "SrtpProtection.h"

#include <cstring>

namespace sipua
{

namespace
{

constexpr int kRtpHeaderSize = 12;
constexpr int kRtcpHeaderSize = 8;

// The crypto policies of |suite|: SRTCP always carries the 80-bit tag (RFC 4568, 6.2.2).
void SetPolicy(SrtpSuite suite, srtp_policy_t* policy)
{
    if (suite == SrtpSuite::AesCm128HmacSha1_32)
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy->rtp);
    else
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy->rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy->rtcp);
}

srtp_t CreateContext(SrtpSuite suite, const std::string& key, bool outbound)
{
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    SetPolicy(suite, &policy);
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    unsigned char master[kSrtpMasterKeyLength];
    std::memcpy(master, key.data(), kSrtpMasterKeyLength);
    policy.key = master;
    // The end of a telephone event is sent three times alike.
    policy.allow_repeat_tx = outbound ? 1 : 0;
    srtp_t context = nullptr;
    if (srtp_create(&context, &policy) != srtp_err_status_ok)
        context = nullptr;
    std::memset(master, 0, sizeof master);
    return context;
}

// Whether |packet| can be RTP (|rtp|) or RTCP: version 2 and at least a header.
bool Plausible(const mblk_t* packet, int size, bool rtp)
{
    if (size < (rtp ? kRtpHeaderSize + 1 : kRtcpHeaderSize))
        return false;
    return (packet->b_rptr[0] >> 6) == 2;
}

} // namespace

bool SrtpCryptoReady()
{
    static const bool ready = srtp_init() == srtp_err_status_ok;
    return ready;
}

Status SrtpProtection::Attach(RtpSession* session, const SrtpKeys& keys)
{
    Detach();
    if (!keys.Enabled() || keys.sendKey.size() != kSrtpMasterKeyLength ||
        keys.recvKey.size() != kSrtpMasterKeyLength || !SrtpCryptoReady())
        return kInvalidArgument;
    outbound_ = CreateContext(keys.suite, keys.sendKey, true);
    inbound_ = CreateContext(keys.suite, keys.recvKey, false);
    if (!outbound_ || !inbound_)
    {
        Detach();
        return kInvalidArgument;
    }
    session_ = session;
    rtp_session_get_transports(session, &rtpTransport_, &rtcpTransport_);
    rtpModifier_ = RtpTransportModifier{};
    rtpModifier_.data = this;
    rtpModifier_.t_process_on_send = &SrtpProtection::ProtectRtp;
    rtpModifier_.t_process_on_receive = &SrtpProtection::UnprotectRtp;
    rtpModifier_.t_destroy = &SrtpProtection::KeepModifier;
    rtcpModifier_ = rtpModifier_;
    rtcpModifier_.t_process_on_send = &SrtpProtection::ProtectRtcp;
    rtcpModifier_.t_process_on_receive = &SrtpProtection::UnprotectRtcp;
    // The last modifier sees what arrives first and what leaves last.
    meta_rtp_transport_append_modifier(rtpTransport_, &rtpModifier_);
    meta_rtp_transport_append_modifier(rtcpTransport_, &rtcpModifier_);
    return kSuccess;
}

void SrtpProtection::Detach()
{
    if (session_)
    {
        meta_rtp_transport_remove_modifier(rtpTransport_, &rtpModifier_);
        meta_rtp_transport_remove_modifier(rtcpTransport_, &rtcpModifier_);
    }
    session_ = nullptr;
    rtpTransport_ = nullptr;
    rtcpTransport_ = nullptr;
    for (srtp_t* context : {&outbound_, &inbound_})
    {
        if (*context)
            srtp_dealloc(*context);
        *context = nullptr;
    }
}

int SrtpProtection::ProtectRtp(RtpTransportModifier* modifier, mblk_t* packet)
{
    return static_cast<SrtpProtection*>(modifier->data)->Protect(packet, true);
}

int SrtpProtection::UnprotectRtp(RtpTransportModifier* modifier, mblk_t* packet)
{
    return static_cast<SrtpProtection*>(modifier->data)->Unprotect(packet, true);
}

int SrtpProtection::ProtectRtcp(RtpTransportModifier* modifier, mblk_t* packet)
{
    return static_cast<SrtpProtection*>(modifier->data)->Protect(packet, false);
}

int SrtpProtection::UnprotectRtcp(RtpTransportModifier* modifier, mblk_t* packet)
{
    return static_cast<SrtpProtection*>(modifier->data)->Unprotect(packet, false);
}

// Media thread: the modifier answers the packet's new size; 0 sends nothing.
int SrtpProtection::Protect(mblk_t* packet, bool rtp)
{
    int size = static_cast<int>(msgdsize(packet));
    // One block with room for the tag (and SRTCP's index).
    msgpullup(packet, static_cast<std::size_t>(size) + SRTP_MAX_TRAILER_LEN + 4);
    if (!Plausible(packet, size, rtp))
        return 0;
    srtp_err_status_t status = rtp ? srtp_protect(outbound_, packet->b_rptr, &size)
                                   : srtp_protect_rtcp(outbound_, packet->b_rptr, &size);
    return status == srtp_err_status_ok ? size : 0;
}

// Media thread: what fails is counted and leaves as nothing (the session reads no packet then).
int SrtpProtection::Unprotect(mblk_t* packet, bool rtp)
{
    int size = static_cast<int>(msgdsize(packet));
    if (packet->b_cont)
        msgpullup(packet, static_cast<std::size_t>(-1));
    srtp_err_status_t status = srtp_err_status_fail;
    if (Plausible(packet, size, rtp))
        status = rtp ? srtp_unprotect(inbound_, packet->b_rptr, &size)
                     : srtp_unprotect_rtcp(inbound_, packet->b_rptr, &size);
    if (status == srtp_err_status_ok)
        return size;
    ++(rtp ? refusedRtp_ : refusedRtcp_);
    return 0;
}

} // namespace sipua
