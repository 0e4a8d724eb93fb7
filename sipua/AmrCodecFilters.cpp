#include "AmrCodecFilters.h"

#include <mediastreamer2/mscodecutils.h>
#include <mediastreamer2/msticker.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "AmrParameters.h"
#include "MediaEndpoint.h"
#include "ZsuaInternal.h"

namespace sipua
{

namespace
{

using amr::Band;

constexpr int kMaxFrameSamples = 320;
constexpr std::uint32_t kMaxConcealMs = 1000; // after a second without packets, silence
constexpr int kBadFrame = 1;                  // the decoders' "bad frame" indicator

// The mode the far end last asked this stream to send (-1: none yet). Written by the decoder and
// read by the encoder, both on the stream's ticker.
struct ModeRequest
{
    std::atomic<int> mode{-1};
};

struct EncoderState
{
    Band band = Band::Narrow;
    void* codec = nullptr;
    MSBufferizer* input = nullptr;
    amr::FormatParameters peer; // what the far end receives
    int mode = 0;
    bool dtx = true;
    bool sentLast = false; // the previous frame went out (a frame after a pause carries the marker)
    std::uint32_t timestamp = 0;
    std::shared_ptr<ModeRequest> request = std::make_shared<ModeRequest>();
};

struct DecoderState
{
    Band band = Band::Narrow;
    void* codec = nullptr;
    bool octetAligned = false;
    MSConcealerContext* concealer = nullptr;
    bool silent = false; // the last frame was comfort noise or nothing: a gap is no lost speech
    unsigned dropped = 0;
    amr::ParseResult firstDrop = amr::ParseResult::Ok;
    std::shared_ptr<ModeRequest> request = std::make_shared<ModeRequest>();
};

// The storage frame the decoder conceals a missing frame with: a lost speech frame or, during a
// pause, no data (the comfort noise goes on).
std::uint8_t ConcealmentHeader(Band band, bool silent)
{
    int type = band == Band::Wide && !silent ? amr::kSpeechLost : amr::kNoData;
    return static_cast<std::uint8_t>((type << 3) | 0x04);
}

bool IsSpeech(Band band, int frameType)
{
    return frameType < amr::ModeCount(band);
}

// --- encoder -------------------------------------------------------------------------------

template <Band B> void EncoderInit(MSFilter* f)
{
    auto* state = new EncoderState();
    state->band = B;
    state->dtx = zel_use_vad_with_g729;
    state->codec = B == Band::Narrow ? Encoder_Interface_init(state->dtx ? 1 : 0) : E_IF_init();
    state->input = ms_bufferizer_new();
    state->mode = amr::HighestMode(B, state->peer);
    f->data = state;
}

void EncoderUninit(MSFilter* f)
{
    auto* state = static_cast<EncoderState*>(f->data);
    if (state->band == Band::Narrow)
        Encoder_Interface_exit(state->codec);
    else
        E_IF_exit(state->codec);
    ms_bufferizer_destroy(state->input);
    delete state;
}

// The mode of the next frame: the far end's request when its mode set allows it.
int NextMode(EncoderState& state)
{
    int requested = state.request->mode.exchange(-1);
    if (requested >= 0 && requested < amr::ModeCount(state.band) &&
        (!state.peer.modeSetGiven || (state.peer.modeSet & (1u << requested))))
        state.mode = requested;
    return state.mode;
}

void EncoderProcess(MSFilter* f)
{
    auto* state = static_cast<EncoderState*>(f->data);
    ms_bufferizer_put_from_queue(state->input, f->inputs[0]);
    const int samples = amr::FrameSamples(state->band);
    const std::size_t frameBytes = static_cast<std::size_t>(samples) * 2;
    while (ms_bufferizer_get_avail(state->input) >= frameBytes)
    {
        // The codecs may change the samples they are given.
        short pcm[kMaxFrameSamples];
        ms_bufferizer_read(state->input, reinterpret_cast<std::uint8_t*>(pcm), frameBytes);
        std::uint8_t storage[amr::kMaxStorageSize + 3] = {};
        const int mode = NextMode(*state);
        int size = state->band == Band::Narrow
                       ? Encoder_Interface_Encode(state->codec, static_cast<enum Mode>(mode), pcm, storage, 0)
                       : E_IF_encode(state->codec, mode, pcm, storage, state->dtx ? 1 : 0);
        const std::uint32_t timestamp = state->timestamp;
        state->timestamp += static_cast<std::uint32_t>(samples);
        // A pause sends nothing between its comfort-noise frames.
        if (size <= 0 || ((storage[0] >> 3) & 0x0F) == amr::kNoData)
        {
            state->sentLast = false;
            continue;
        }
        mblk_t* packet = allocb(amr::kMaxStorageSize + 2, 0);
        std::size_t written =
            amr::PackPayload(state->band, state->peer.octetAligned, amr::kNoRequest, storage,
                             static_cast<std::size_t>(size), packet->b_wptr, amr::kMaxStorageSize + 2);
        if (written == 0)
        {
            freemsg(packet);
            continue;
        }
        packet->b_wptr += written;
        mblk_set_timestamp_info(packet, timestamp);
        mblk_set_marker_info(packet, state->sentLast ? 0 : 1);
        state->sentLast = true;
        ms_queue_put(f->outputs[0], packet);
    }
}

int EncoderAddFmtp(MSFilter* f, void* arg)
{
    auto* state = static_cast<EncoderState*>(f->data);
    state->peer = amr::ParseFormatParameters(state->band, static_cast<const char*>(arg));
    state->mode = amr::HighestMode(state->band, state->peer);
    return 0;
}

int EncoderGetPtime(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = amr::kFrameMs;
    return 0;
}

// --- decoder -------------------------------------------------------------------------------

template <Band B> void DecoderInit(MSFilter* f)
{
    auto* state = new DecoderState();
    state->band = B;
    state->codec = B == Band::Narrow ? Decoder_Interface_init() : D_IF_init();
    state->concealer = ms_concealer_context_new(kMaxConcealMs);
    f->data = state;
}

void DecoderUninit(MSFilter* f)
{
    auto* state = static_cast<DecoderState*>(f->data);
    if (state->dropped > 0)
        log_debug("%s decoder: %u malformed packets dropped (the first: %s)",
                  state->band == Band::Narrow ? "AMR" : "AMR-WB", state->dropped,
                  amr::ParseResultText(state->firstDrop));
    if (state->band == Band::Narrow)
        Decoder_Interface_exit(state->codec);
    else
        D_IF_exit(state->codec);
    ms_concealer_context_destroy(state->concealer);
    delete state;
}

// Decodes one storage frame into the decoder's output.
void DecodeFrame(MSFilter* f, DecoderState& state, const std::uint8_t* storage, bool bad, bool concealed)
{
    const int samples = amr::FrameSamples(state.band);
    mblk_t* out = allocb(static_cast<std::size_t>(samples) * 2, 0);
    auto* pcm = reinterpret_cast<short*>(out->b_wptr);
    if (state.band == Band::Narrow)
        Decoder_Interface_Decode(state.codec, storage, pcm, bad ? kBadFrame : 0);
    else
        D_IF_decode(state.codec, storage, pcm, bad ? kBadFrame : _good_frame);
    out->b_wptr += samples * 2;
    if (concealed)
        mblk_set_plc_flag(out, 1);
    ms_queue_put(f->outputs[0], out);
    ms_concealer_inc_sample_time(state.concealer, f->ticker->time, amr::kFrameMs, concealed ? 0 : 1);
}

void DecoderProcess(MSFilter* f)
{
    auto* state = static_cast<DecoderState*>(f->data);
    amr::ReceivedPayload payload;
    while (mblk_t* packet = ms_queue_get(f->inputs[0]))
    {
        if (packet->b_cont)
            msgpullup(packet, static_cast<std::size_t>(-1));
        amr::ParseResult result =
            amr::ParsePayload(state->band, state->octetAligned, packet->b_rptr,
                              static_cast<std::size_t>(packet->b_wptr - packet->b_rptr), &payload);
        freemsg(packet);
        if (result != amr::ParseResult::Ok)
        {
            // The concealer fills the frames this packet would have carried.
            if (state->dropped++ == 0)
                state->firstDrop = result;
            continue;
        }
        if (payload.cmr < amr::ModeCount(state->band))
            state->request->mode = payload.cmr;
        for (int i = 0; i < payload.frameCount; ++i)
        {
            const amr::StorageFrame& frame = payload.frames[i];
            state->silent = !IsSpeech(state->band, frame.Type());
            DecodeFrame(f, *state, frame.bytes.data(), !frame.Good(), false);
        }
    }
    if (ms_concealer_context_is_concealement_required(state->concealer, f->ticker->time))
    {
        // Room for the largest frame, though a concealment frame carries only its header.
        std::uint8_t storage[amr::kMaxStorageSize] = {};
        storage[0] = ConcealmentHeader(state->band, state->silent);
        DecodeFrame(f, *state, storage, false, true);
    }
}

int DecoderAddFmtp(MSFilter* f, void* arg)
{
    auto* state = static_cast<DecoderState*>(f->data);
    state->octetAligned = amr::ParseFormatParameters(state->band, static_cast<const char*>(arg)).octetAligned;
    return 0;
}

int DecoderHavePlc(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 1;
    return 0;
}

// --- both ----------------------------------------------------------------------------------

template <Band B> int SetSampleRate(MSFilter*, void* arg)
{
    return *static_cast<int*>(arg) == amr::SampleRate(B) ? 0 : -1;
}

template <Band B> int GetSampleRate(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = amr::SampleRate(B);
    return 0;
}

int GetChannels(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 1;
    return 0;
}

template <Band B> struct Methods
{
    static inline MSFilterMethod encoder[] = {
        {MS_FILTER_ADD_FMTP, EncoderAddFmtp},          {MS_FILTER_SET_SAMPLE_RATE, SetSampleRate<B>},
        {MS_FILTER_GET_SAMPLE_RATE, GetSampleRate<B>}, {MS_FILTER_GET_NCHANNELS, GetChannels},
        {MS_AUDIO_ENCODER_GET_PTIME, EncoderGetPtime}, {0, nullptr}};
    static inline MSFilterMethod decoder[] = {
        {MS_FILTER_ADD_FMTP, DecoderAddFmtp},          {MS_FILTER_SET_SAMPLE_RATE, SetSampleRate<B>},
        {MS_FILTER_GET_SAMPLE_RATE, GetSampleRate<B>}, {MS_FILTER_GET_NCHANNELS, GetChannels},
        {MS_AUDIO_DECODER_HAVE_PLC, DecoderHavePlc},   {0, nullptr}};
};

MSFilterDesc Describe(MSFilterCategory category, const char* name, const char* text, const char* encoding,
                      MSFilterFunc init, MSFilterFunc process, MSFilterFunc uninit, MSFilterMethod* methods)
{
    MSFilterDesc desc{};
    desc.id = MS_FILTER_PLUGIN_ID;
    desc.name = name;
    desc.text = text;
    desc.category = category;
    desc.enc_fmt = encoding;
    desc.ninputs = 1;
    desc.noutputs = 1;
    desc.init = init;
    desc.process = process;
    desc.uninit = uninit;
    desc.methods = methods;
    // A decoder runs every tick, so that it conceals when no packet came.
    desc.flags = category == MS_FILTER_DECODER ? MS_FILTER_IS_PUMP : 0;
    return desc;
}

// The factory keeps pointers to the descriptions for its lifetime: they live as long as the process.
MSFilterDesc narrowEncoder =
    Describe(MS_FILTER_ENCODER, "ZsuaAmrEnc", "AMR encoder", "AMR", EncoderInit<Band::Narrow>, EncoderProcess,
             EncoderUninit, Methods<Band::Narrow>::encoder);
MSFilterDesc narrowDecoder =
    Describe(MS_FILTER_DECODER, "ZsuaAmrDec", "AMR decoder", "AMR", DecoderInit<Band::Narrow>, DecoderProcess,
             DecoderUninit, Methods<Band::Narrow>::decoder);
MSFilterDesc wideEncoder =
    Describe(MS_FILTER_ENCODER, "ZsuaAmrWbEnc", "AMR-WB encoder", "AMR-WB", EncoderInit<Band::Wide>,
             EncoderProcess, EncoderUninit, Methods<Band::Wide>::encoder);
MSFilterDesc wideDecoder =
    Describe(MS_FILTER_DECODER, "ZsuaAmrWbDec", "AMR-WB decoder", "AMR-WB", DecoderInit<Band::Wide>,
             DecoderProcess, DecoderUninit, Methods<Band::Wide>::decoder);

} // namespace

void RegisterAmrFilters(MSFactory* factory)
{
    for (MSFilterDesc* desc : {&narrowEncoder, &narrowDecoder, &wideEncoder, &wideDecoder})
        ms_factory_register_filter(factory, desc);
}

void LinkAmrFilters(MSFilter* decoder, MSFilter* encoder)
{
    if (!decoder || !encoder)
        return;
    const bool narrow = decoder->desc == &narrowDecoder && encoder->desc == &narrowEncoder;
    const bool wide = decoder->desc == &wideDecoder && encoder->desc == &wideEncoder;
    if (narrow || wide)
        static_cast<DecoderState*>(decoder->data)->request =
            static_cast<EncoderState*>(encoder->data)->request;
}

} // namespace sipua
