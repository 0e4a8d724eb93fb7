#include "CallStream.h"

#include <mediastreamer2/msrtp.h>

#include <cstdlib>
#include <string>

#include "AmrCodecFilters.h"

namespace sipua
{

int FirstDirectRtpPort()
{
    constexpr int kDefault = 15350;
    const char* given = std::getenv("BREVON_FIRST_RTP_PORT");
    if (given == nullptr || *given == '\0')
        return kDefault;
    char* end = nullptr;
    const long port = std::strtol(given, &end, 10);
    if (*end != '\0' || port < 1024 || port > 65000 || port % 2 != 0)
        return kDefault;
    return static_cast<int>(port);
}

namespace
{

PayloadType* StaticPayload(const std::string& encoding)
{
    if (encoding == "PCMU")
        return &payload_type_pcmu8000;
    if (encoding == "PCMA")
        return &payload_type_pcma8000;
    if (encoding == "G729")
        return &payload_type_g729;
    if (encoding == "AMR")
        return &payload_type_amr;
    if (encoding == "AMR-WB")
        return &payload_type_amrwb;
    return nullptr;
}

void SetRate(MSFilter* filter, int rate)
{
    if (filter)
        ms_filter_call_method(filter, MS_FILTER_SET_SAMPLE_RATE, &rate);
}

void AddFmtp(MSFilter* filter, const std::string& fmtp)
{
    if (!fmtp.empty())
        ms_filter_call_method(filter, MS_FILTER_ADD_FMTP, const_cast<char*>(fmtp.c_str()));
}

// A resampler from |from| Hz to |to| Hz.
MSFilter* CreateResampler(MSFactory* factory, int from, int to)
{
    MSFilter* resampler = ms_factory_create_filter(factory, MS_RESAMPLE_ID);
    if (resampler)
    {
        ms_filter_call_method(resampler, MS_FILTER_SET_SAMPLE_RATE, &from);
        ms_filter_call_method(resampler, MS_FILTER_SET_OUTPUT_SAMPLE_RATE, &to);
    }
    return resampler;
}

} // namespace

CallStream* CallStream::Create(MSFactory* factory, ConferenceBridge* bridge, int* nextPort,
                               MediaTransportHook hook, void* hookData, Status* status)
{
    auto* stream = new CallStream();
    stream->factory_ = factory;
    stream->bridge_ = bridge;
    stream->session_ = rtp_session_new(RTP_SESSION_SENDRECV);
    // Another process may hold the port: each slot binds its own pair exclusively.
    rtp_session_set_reuseaddr(stream->session_, FALSE);
    for (int attempt = 0; attempt < kPortAttempts; ++attempt, *nextPort += 2)
    {
        if (rtp_session_set_local_addr(stream->session_, "0.0.0.0", *nextPort, *nextPort + 1) == 0)
        {
            stream->rtpPort_ = *nextPort;
            *nextPort += 2;
            break;
        }
    }
    if (stream->rtpPort_ == 0)
    {
        delete stream;
        *status = kSystemErrorBase + 98; // EADDRINUSE
        return nullptr;
    }
    rtp_session_set_dscp(stream->session_, 46); // voice class: expedited forwarding
    rtp_session_enable_adaptive_jitter_compensation(stream->session_, TRUE);
    rtp_session_set_jitter_compensation(stream->session_, 60);
    rtp_session_set_symmetric_rtp(stream->session_, FALSE);
    stream->profile_ = rtp_profile_new("zsua call");
    rtp_session_set_profile(stream->session_, stream->profile_);
    if (hook)
    {
        Status made = hook(stream->session_, stream->rtpPort_, &stream->transport_, hookData);
        if (made != kSuccess)
        {
            delete stream;
            *status = made;
            return nullptr;
        }
    }
    *status = kSuccess;
    return stream;
}

CallStream::~CallStream()
{
    Stop();
    delete transport_;
    if (session_)
        rtp_session_destroy(session_);
    if (profile_)
        rtp_profile_destroy(profile_);
}

Status CallStream::Start(const StreamParams& params)
{
    if (Running() && params.remoteAddress == params_.remoteAddress &&
        params.remotePort == params_.remotePort && params.payloadType == params_.payloadType &&
        params.srtp == params_.srtp)
    {
        // Same stream: only the direction may have changed (hold, resume, inactive).
        params_ = params;
        ApplyDirection();
        return kSuccess;
    }
    Stop();
    PayloadType* payload = StaticPayload(params.encoding);
    if (!payload)
        return kInvalidArgument;
    rtp_profile_clear_all(profile_);
    rtp_profile_set_payload(profile_, params.payloadType, payload);
    if (params.telephoneEventPayload >= 0)
        rtp_profile_set_payload(profile_, params.telephoneEventPayload, &payload_type_telephone_event);
    rtp_session_set_payload_type(session_, params.payloadType);
    rtp_session_set_remote_addr_full(session_, params.remoteAddress.c_str(), params.remotePort,
                                     params.remoteAddress.c_str(),
                                     params.remoteRtcpPort ? params.remoteRtcpPort : params.remotePort + 1);
    rtp_session_resync(session_);

    rtpRecv_ = ms_factory_create_filter(factory_, MS_RTP_RECV_ID);
    rtpSend_ = ms_factory_create_filter(factory_, MS_RTP_SEND_ID);
    decoder_ = ms_factory_create_decoder(factory_, params.encoding.c_str());
    encoder_ = ms_factory_create_encoder(factory_, params.encoding.c_str());
    if (!rtpRecv_ || !rtpSend_ || !decoder_ || !encoder_)
    {
        Stop();
        return kNoMemory;
    }
    ms_filter_call_method(rtpRecv_, MS_RTP_RECV_SET_SESSION, session_);
    ms_filter_call_method(rtpSend_, MS_RTP_SEND_SET_SESSION, session_);
    SetRate(decoder_, params.clockRate);
    SetRate(encoder_, params.clockRate);
    AddFmtp(encoder_, params.encoderFmtp);
    AddFmtp(decoder_, params.decoderFmtp);
    LinkAmrFilters(decoder_, encoder_);
    // The bridge mixes at its own rate: a codec of another rate gets resamplers both ways.
    if (params.clockRate != ConferenceBridge::kSampleRate)
    {
        toBridge_ = CreateResampler(factory_, params.clockRate, ConferenceBridge::kSampleRate);
        fromBridge_ = CreateResampler(factory_, ConferenceBridge::kSampleRate, params.clockRate);
        if (!toBridge_ || !fromBridge_)
        {
            Stop();
            return kNoMemory;
        }
    }
    int decoderConceals = 0; // the method writes an int
    ms_filter_call_method(decoder_, MS_AUDIO_DECODER_HAVE_PLC, &decoderConceals);
    if (!decoderConceals)
    {
        plc_ = ms_factory_create_filter(factory_, MS_GENERIC_PLC_ID);
        SetRate(plc_, params.clockRate);
    }
    ms_filter_link(rtpRecv_, 0, decoder_, 0);
    if (plc_)
        ms_filter_link(decoder_, 0, plc_, 0);
    MSFilter* source = plc_ ? plc_ : decoder_;
    MSFilter* sink = encoder_;
    if (toBridge_)
    {
        ms_filter_link(source, 0, toBridge_, 0);
        source = toBridge_;
        ms_filter_link(fromBridge_, 0, encoder_, 0);
        sink = fromBridge_;
    }
    ms_filter_link(encoder_, 0, rtpSend_, 0);
    linked_ = true;
    params_ = params;
    ApplyDirection();
    if (transport_)
        transport_->MediaStart();
    trace_.Attach(session_, params.clockRate);
    // After the trace's modifiers: what arrives is decrypted before the trace records it.
    if (params.srtp.Enabled())
    {
        Status status = srtp_.Attach(session_, params.srtp);
        if (status != kSuccess)
        {
            Stop();
            return status;
        }
    }
    Status status = bridge_->pjsua_conf_add_port(source, sink, false, &slot_);
    if (status != kSuccess)
    {
        slot_ = -1;
        Stop();
    }
    return status;
}

// Sends RTP only when the agreed direction includes sending.
void CallStream::ApplyDirection()
{
    bool sends = params_.direction == MediaDirection::Encoding || params_.direction == MediaDirection::Both;
    ms_filter_call_method_noarg(rtpSend_, sends ? MS_RTP_SEND_UNMUTE : MS_RTP_SEND_MUTE);
}

void CallStream::Stop()
{
    if (slot_ >= 0)
        bridge_->pjsua_conf_remove_port(slot_);
    if (transport_ && linked_)
        transport_->MediaStop();
    slot_ = -1;
    if (linked_)
    {
        ms_filter_unlink(rtpRecv_, 0, decoder_, 0);
        if (plc_)
            ms_filter_unlink(decoder_, 0, plc_, 0);
        if (toBridge_)
        {
            ms_filter_unlink(plc_ ? plc_ : decoder_, 0, toBridge_, 0);
            ms_filter_unlink(fromBridge_, 0, encoder_, 0);
        }
        ms_filter_unlink(encoder_, 0, rtpSend_, 0);
    }
    linked_ = false;
    for (MSFilter** filter : {&rtpRecv_, &decoder_, &plc_, &toBridge_, &fromBridge_, &encoder_, &rtpSend_})
    {
        if (*filter)
            ms_filter_destroy(*filter);
        *filter = nullptr;
    }
    trace_.Detach();
    srtp_.Detach();
}

Status CallStream::SendDtmf(char digit, int durationMs)
{
    if (!rtpSend_ || params_.telephoneEventPayload < 0)
        return kInvalidOperation;
    int duration = durationMs * params_.clockRate / 1000;
    ms_filter_call_method(rtpSend_, MS_RTP_SEND_SET_DTMF_DURATION, &duration);
    if (ms_filter_call_method(rtpSend_, MS_RTP_SEND_SEND_DTMF, &digit) != 0)
        return kInvalidOperation;
    return kSuccess;
}

} // namespace sipua
