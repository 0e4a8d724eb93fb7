#include "ConferenceBridge.h"

#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfileplayer.h>
#include <mediastreamer2/msfilerec.h>
#include <mediastreamer2/mssndcard.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "NullSoundCard.h"
#include "ToneGenerator.h"

namespace sipua
{

namespace
{

constexpr int kMaxBufferedMs = 120;

void Process(MSFilter* filter)
{
    if (auto* bridge = static_cast<ConferenceBridge*>(filter->data))
        bridge->Mix(filter);
}

// A pump: mixes every tick, since waiting for input data would pace the calls by the far ends'
// packets whenever no card captures.
MSFilterDesc bridgeDesc = {MS_FILTER_PLUGIN_ID,
                           "ZsuaConfBridge",
                           "Conference bridge with a connection matrix",
                           MS_FILTER_OTHER,
                           nullptr,
                           ConferenceBridge::kMaxPorts,
                           ConferenceBridge::kMaxPorts + 1,
                           nullptr,
                           nullptr,
                           Process,
                           nullptr,
                           nullptr,
                           nullptr,
                           MS_FILTER_IS_PUMP};

// The level of a frame as 0 to 255 (mean absolute value, scaled as 16-bit audio).
unsigned SignalLevel(const short* samples, int count)
{
    long sum = 0;
    for (int i = 0; i < count; ++i)
        sum += std::abs(static_cast<int>(samples[i]));
    long mean = count ? sum / count : 0;
    return static_cast<unsigned>(std::min<long>(255, mean * 255 / 32768 * 4));
}

void SetAudioFormat(MSFilter* filter)
{
    int rate = ConferenceBridge::kSampleRate;
    int channels = 1;
    ms_filter_call_method(filter, MS_FILTER_SET_SAMPLE_RATE, &rate);
    ms_filter_call_method(filter, MS_FILTER_SET_NCHANNELS, &channels);
}

// The card for one side of slot 0: |named| when it has |capability|, else the default card
// with it, else the null card.
MSSndCard* CardFor(MSFactory* factory, MSSndCard* named, unsigned capability)
{
    if (named && (ms_snd_card_get_capabilities(named) & capability))
        return named;
    MSSndCardManager* cards = ms_factory_get_snd_card_manager(factory);
    MSSndCard* card = capability == MS_SND_CARD_CAP_CAPTURE
                          ? ms_snd_card_manager_get_default_capture_card(cards)
                          : ms_snd_card_manager_get_default_playback_card(cards);
    return card ? card : FindNullSoundCard(factory);
}

// A reader or writer of |card|, or null when it cannot be opened.
MSFilter* OpenCard(MSSndCard* card, bool reader)
{
    MSFilter* filter =
        card ? (reader ? ms_snd_card_create_reader(card) : ms_snd_card_create_writer(card)) : nullptr;
    if (filter)
        SetAudioFormat(filter);
    return filter;
}

// A reader or writer of |card|; the null card's when |card| cannot give one. |opened| becomes
// the card opened (null when none could be) and |name| its name.
MSFilter* CardFilter(MSFactory* factory, MSSndCard* card, bool reader, MSSndCard** opened, std::string* name)
{
    MSFilter* filter = OpenCard(card, reader);
    if (!filter && card != FindNullSoundCard(factory))
    {
        card = FindNullSoundCard(factory);
        filter = OpenCard(card, reader);
    }
    *opened = filter ? card : nullptr;
    *name = filter ? ms_snd_card_get_name(card) : "";
    return filter;
}

// A microphone hears its speaker, and what it hears is to be cancelled, unless either side is
// the null card (no sound) or a card that cancels the echo itself.
bool NeedsEchoCanceller(MSFactory* factory, MSSndCard* capture, MSSndCard* playback)
{
    MSSndCard* null = FindNullSoundCard(factory);
    for (MSSndCard* card : {capture, playback})
    {
        if (!card || card == null ||
            (ms_snd_card_get_capabilities(card) & MS_SND_CARD_CAP_BUILTIN_ECHO_CANCELLER))
            return false;
    }
    return true;
}

// Whether a source plays: a tone generator only while it has a tone, anything else always.
bool SourcePlays(MSFilter* source)
{
    int busy = 1;
    if (ms_filter_has_method(source, kToneGeneratorIsBusy))
        ms_filter_call_method(source, kToneGeneratorIsBusy, &busy);
    return busy != 0;
}

} // namespace

ConferenceBridge* ConferenceBridge::Create(MSFactory* factory, const std::string& cardName, bool cancelEcho,
                                           Status* status)
{
    auto* bridge = new ConferenceBridge();
    bridge->factory_ = factory;
    bridge->cancelEcho_ = cancelEcho;
    bridge->bridge_ = ms_factory_create_filter_from_desc(factory, &bridgeDesc);
    if (!bridge->bridge_)
    {
        delete bridge;
        *status = kNoMemory;
        return nullptr;
    }
    bridge->bridge_->data = bridge;
    bridge->voidSink_ = ms_factory_create_filter(factory, MS_VOID_SINK_ID);
    ms_filter_link(bridge->bridge_, kMaxPorts, bridge->voidSink_, 0);

    MSSndCardManager* cards = ms_factory_get_snd_card_manager(factory);
    MSSndCard* card = cardName.empty() ? nullptr : ms_snd_card_manager_get_card(cards, cardName.c_str());
    MSSndCard* capture = nullptr;
    MSSndCard* playback = nullptr;
    MSFilter* reader = CardFilter(factory, CardFor(factory, card, MS_SND_CARD_CAP_CAPTURE), true, &capture,
                                  &bridge->captureName_);
    MSFilter* writer = CardFilter(factory, CardFor(factory, card, MS_SND_CARD_CAP_PLAYBACK), false, &playback,
                                  &bridge->playbackName_);
    if (reader && writer)
        bridge->echoCanceller_ = bridge->EchoCancellerFor(capture, playback);
    int slot = -1;
    *status = bridge->pjsua_conf_add_port(reader, writer, true, &slot);
    if (*status != kSuccess)
    {
        delete bridge;
        return nullptr;
    }
    return bridge;
}

ConferenceBridge::~ConferenceBridge()
{
    for (int slot = kMaxPorts - 1; slot >= 0; --slot)
    {
        if (ports_[slot].used)
            pjsua_conf_remove_port(slot);
    }
    if (attached_)
        ms_ticker_detach(ticker_, bridge_);
    if (ticker_)
        ms_ticker_destroy(ticker_);
    if (echoCanceller_)
        ms_filter_destroy(echoCanceller_);
    if (voidSink_)
    {
        ms_filter_unlink(bridge_, kMaxPorts, voidSink_, 0);
        ms_filter_destroy(voidSink_);
    }
    if (bridge_)
        ms_filter_destroy(bridge_);
}

void ConferenceBridge::LinkPort(int slot, bool link)
{
    auto pin = link ? ms_filter_link : ms_filter_unlink;
    Port& port = ports_[slot];
    // The canceller's first pair carries what the speaker plays (its reference), the second what
    // the microphone hears, the echo of the reference taken out.
    MSFilter* echo = slot == 0 ? echoCanceller_ : nullptr;
    if (port.source && echo)
    {
        pin(port.source, 0, echo, 1);
        pin(echo, 1, bridge_, slot);
    }
    else if (port.source)
        pin(port.source, 0, bridge_, slot);
    if (port.sink && echo)
    {
        pin(bridge_, slot, echo, 0);
        pin(echo, 0, port.sink, 0);
    }
    else if (port.sink)
        pin(bridge_, slot, port.sink, 0);
}

MSFilter* ConferenceBridge::EchoCancellerFor(MSSndCard* capture, MSSndCard* playback) const
{
    if (!cancelEcho_ || !NeedsEchoCanceller(factory_, capture, playback))
        return nullptr;
    MSFilter* echo = ms_factory_create_filter(factory_, MS_SPEEX_EC_ID);
    if (echo)
    {
        int rate = kSampleRate;
        ms_filter_call_method(echo, MS_FILTER_SET_SAMPLE_RATE, &rate);
    }
    return echo;
}

template <typename Change> void ConferenceBridge::Rewire(Change change)
{
    if (attached_)
        ms_ticker_detach(ticker_, bridge_);
    attached_ = false;
    change();
    UpdateClock();
}

// A call stream (source and sink) always needs the clock, for its RTP both ways. Any other
// port only while audio flows through it: a source that plays into a port, or a sink that a
// playing source feeds (a ring device with no player connected needs no clock).
bool ConferenceBridge::Live() const
{
    // The sound device heard on itself: the microphone loopback.
    if (ports_[0].used && ports_[0].source && ports_[0].sink && matrix_[0][0])
        return true;
    auto plays = [this](int slot)
    {
        const Port& port = ports_[slot];
        return port.used && port.source && (slot == 0 || SourcePlays(port.source));
    };
    for (int slot = 1; slot < kMaxPorts; ++slot)
    {
        const Port& port = ports_[slot];
        if (!port.used)
            continue;
        if (port.source && port.sink)
            return true;
        for (int other = 0; other < kMaxPorts; ++other)
        {
            if (port.source && matrix_[slot][other] && ports_[other].used && plays(slot))
                return true;
            if (port.sink && matrix_[other][slot] && plays(other))
                return true;
        }
    }
    return false;
}

void ConferenceBridge::UpdateClock()
{
    bool live;
    bool hasSource = false;
    idleReported_ = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        live = Live();
        for (const Port& port : ports_)
            hasSource = hasSource || (port.used && port.source);
    }
    // The ticker runs a graph from its sources: attach only when one is linked.
    if (live && hasSource)
    {
        if (!ticker_)
        {
            MSTickerParams params = {MS_TICKER_PRIO_NORMAL, "zsua_conf_ticker"};
            ticker_ = ms_ticker_new_with_params(&params);
        }
        if (ticker_ && !attached_)
            attached_ = ms_ticker_attach(ticker_, bridge_) == 0;
        return;
    }
    if (attached_)
        ms_ticker_detach(ticker_, bridge_);
    attached_ = false;
    if (ticker_)
        ms_ticker_destroy(ticker_);
    ticker_ = nullptr;
    // Without the clock no signal flows: no level stays from the last tick.
    std::lock_guard<std::mutex> guard(mutex_);
    for (Port& port : ports_)
        port.rxSignal = port.txSignal = 0;
}

Status ConferenceBridge::pjsua_conf_add_port(MSFilter* source, MSFilter* sink, bool owned, int* slot)
{
    int free = 0;
    while (free < kMaxPorts && ports_[free].used)
        ++free;
    if (free == kMaxPorts)
        return kTooMany;
    Rewire(
        [&]
        {
            std::lock_guard<std::mutex> guard(mutex_);
            Port& port = ports_[free];
            port = Port{};
            port.used = true;
            port.source = source;
            port.sink = sink;
            port.owned = owned;
            port.input = ms_bufferizer_new();
            for (int other = 0; other < kMaxPorts; ++other)
                matrix_[free][other] = matrix_[other][free] = false;
            LinkPort(free, true);
        });
    *slot = free;
    return kSuccess;
}

Status ConferenceBridge::pjsua_conf_remove_port(int slot)
{
    if (!ValidSlot(slot))
        return kInvalidArgument;
    Port removed;
    Rewire(
        [&]
        {
            std::lock_guard<std::mutex> guard(mutex_);
            Port& port = ports_[slot];
            LinkPort(slot, false);
            for (int other = 0; other < kMaxPorts; ++other)
                matrix_[slot][other] = matrix_[other][slot] = false;
            removed = port;
            port = Port{};
        });
    ms_bufferizer_destroy(removed.input);
    if (removed.owned)
    {
        if (removed.sink && ms_filter_get_id(removed.sink) == MS_FILE_REC_ID)
            ms_filter_call_method_noarg(removed.sink, MS_FILE_REC_CLOSE);
        if (removed.source)
            ms_filter_destroy(removed.source);
        if (removed.sink)
            ms_filter_destroy(removed.sink);
    }
    return kSuccess;
}

Status ConferenceBridge::pjsua_conf_connect(int source, int sink)
{
    if (!ValidSlot(source) || !ValidSlot(sink))
        return kInvalidArgument;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        matrix_[source][sink] = true;
    }
    UpdateClock();
    return kSuccess;
}

Status ConferenceBridge::pjsua_conf_disconnect(int source, int sink)
{
    if (!ValidSlot(source) || !ValidSlot(sink))
        return kInvalidArgument;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        matrix_[source][sink] = false;
    }
    UpdateClock();
    return kSuccess;
}

bool ConferenceBridge::IsConnected(int source, int sink)
{
    if (!ValidSlot(source) || !ValidSlot(sink))
        return false;
    std::lock_guard<std::mutex> guard(mutex_);
    return matrix_[source][sink];
}

Status ConferenceBridge::pjsua_conf_adjust_tx_level(int slot, float level)
{
    if (!ValidSlot(slot) || level < 0.0f)
        return kInvalidArgument;
    std::lock_guard<std::mutex> guard(mutex_);
    ports_[slot].txLevel = level;
    return kSuccess;
}

Status ConferenceBridge::pjsua_conf_adjust_rx_level(int slot, float level)
{
    if (!ValidSlot(slot) || level < 0.0f)
        return kInvalidArgument;
    std::lock_guard<std::mutex> guard(mutex_);
    ports_[slot].rxLevel = level;
    return kSuccess;
}

Status ConferenceBridge::pjsua_conf_get_port_info(int slot, ConfPortInfo* info)
{
    if (!ValidSlot(slot) || !info)
        return kInvalidArgument;
    std::lock_guard<std::mutex> guard(mutex_);
    const Port& port = ports_[slot];
    info->slot = slot;
    info->txLevel = port.txLevel;
    info->rxLevel = port.rxLevel;
    info->txSignal = port.txSignal;
    info->rxSignal = port.rxSignal;
    return kSuccess;
}

Status ConferenceBridge::pjsua_conf_get_signal_level(int slot, unsigned* tx, unsigned* rx)
{
    ConfPortInfo info;
    Status status = pjsua_conf_get_port_info(slot, &info);
    if (status == kSuccess)
    {
        *tx = info.txSignal;
        *rx = info.rxSignal;
    }
    return status;
}

void ConferenceBridge::pjsua_get_snd_dev(std::string* capture, std::string* playback)
{
    *capture = captureName_;
    *playback = playbackName_;
}

Status ConferenceBridge::pjsua_set_snd_dev(MSSndCard* capture, MSSndCard* playback)
{
    MSFilter* reader = OpenCard(capture, true);
    MSFilter* writer = OpenCard(playback, false);
    if (!reader || !writer)
    {
        if (reader)
            ms_filter_destroy(reader);
        if (writer)
            ms_filter_destroy(writer);
        return kNotFound;
    }
    Port old;
    MSFilter* oldEcho = echoCanceller_;
    MSFilter* echo = EchoCancellerFor(capture, playback);
    Rewire(
        [&]
        {
            std::lock_guard<std::mutex> guard(mutex_);
            Port& port = ports_[0];
            old = port;
            LinkPort(0, false);
            port.source = reader;
            port.sink = writer;
            echoCanceller_ = echo;
            LinkPort(0, true);
        });
    if (oldEcho)
        ms_filter_destroy(oldEcho);
    if (old.source)
        ms_filter_destroy(old.source);
    if (old.sink && ms_filter_get_id(old.sink) == MS_FILE_REC_ID)
        ms_filter_call_method_noarg(old.sink, MS_FILE_REC_CLOSE);
    if (old.sink)
        ms_filter_destroy(old.sink);
    captureName_ = ms_snd_card_get_name(capture);
    playbackName_ = ms_snd_card_get_name(playback);
    return kSuccess;
}

Status ConferenceBridge::pjsua_player_create(const std::string& path, bool loop, int* slot)
{
    MSFilter* player = ms_factory_create_filter(factory_, MS_FILE_PLAYER_ID);
    if (!player)
        return kNoMemory;
    if (ms_filter_call_method(player, MS_FILE_PLAYER_OPEN, const_cast<char*>(path.c_str())) != 0)
    {
        ms_filter_destroy(player);
        return kNotFound;
    }
    int loopInterval = loop ? 0 : -1; // 0: restart at once at the end
    ms_filter_call_method(player, MS_FILE_PLAYER_LOOP, &loopInterval);
    ms_filter_call_method_noarg(player, MS_FILE_PLAYER_START);
    Status status = pjsua_conf_add_port(player, nullptr, true, slot);
    if (status != kSuccess)
        ms_filter_destroy(player);
    return status;
}

Status ConferenceBridge::pjsua_recorder_create(const std::string& path, int* slot)
{
    MSFilter* recorder = ms_factory_create_filter(factory_, MS_FILE_REC_ID);
    if (!recorder)
        return kNoMemory;
    SetAudioFormat(recorder);
    if (ms_filter_call_method(recorder, MS_FILE_REC_OPEN, const_cast<char*>(path.c_str())) != 0)
    {
        ms_filter_destroy(recorder);
        return kNotFound;
    }
    ms_filter_call_method_noarg(recorder, MS_FILE_REC_START);
    Status status = pjsua_conf_add_port(nullptr, recorder, true, slot);
    if (status != kSuccess)
        ms_filter_destroy(recorder);
    return status;
}

// Ticker thread: every port's input is cut into one tick of samples; each output gets the sum
// of the inputs connected to it, with the receive level of the source and the transmit level
// of the sink.
void ConferenceBridge::Mix(MSFilter* filter)
{
    const int count = static_cast<int>(filter->ticker->interval) * kSampleRate / 1000;
    const int bytes = count * 2;
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<short> frames(static_cast<std::size_t>(kMaxPorts) * count, 0);
    std::array<bool, kMaxPorts> hasFrame{};
    for (int slot = 0; slot < kMaxPorts; ++slot)
    {
        Port& port = ports_[slot];
        MSQueue* queue = filter->inputs[slot];
        if (!port.used || !queue)
            continue;
        ms_bufferizer_put_from_queue(port.input, queue);
        std::size_t max = static_cast<std::size_t>(kMaxBufferedMs) * kSampleRate / 1000 * 2;
        while (ms_bufferizer_get_avail(port.input) > max)
            ms_bufferizer_skip_bytes(port.input, bytes);
        if (ms_bufferizer_get_avail(port.input) < static_cast<std::size_t>(bytes))
        {
            port.rxSignal = 0;
            continue;
        }
        short* frame = &frames[static_cast<std::size_t>(slot) * count];
        ms_bufferizer_read(port.input, reinterpret_cast<uint8_t*>(frame), bytes);
        port.rxSignal = SignalLevel(frame, count);
        hasFrame[slot] = true;
    }
    std::vector<int> mixed(count);
    for (int sink = 0; sink < kMaxPorts; ++sink)
    {
        Port& port = ports_[sink];
        MSQueue* queue = filter->outputs[sink];
        if (!port.used || !queue)
            continue;
        std::fill(mixed.begin(), mixed.end(), 0);
        for (int source = 0; source < kMaxPorts; ++source)
        {
            if (!hasFrame[source] || !matrix_[source][sink])
                continue;
            const short* frame = &frames[static_cast<std::size_t>(source) * count];
            float level = ports_[source].rxLevel;
            for (int i = 0; i < count; ++i)
                mixed[i] += static_cast<int>(frame[i] * level);
        }
        mblk_t* block = allocb(bytes, 0);
        auto* out = reinterpret_cast<short*>(block->b_wptr);
        for (int i = 0; i < count; ++i)
        {
            int value = static_cast<int>(mixed[i] * port.txLevel);
            out[i] = static_cast<short>(std::clamp(value, -32768, 32767));
        }
        port.txSignal = SignalLevel(out, count);
        block->b_wptr += bytes;
        ms_queue_put(queue, block);
    }
    // A tone that has played out leaves nothing to clock: the owner stops the ticker.
    if (idle_ && !idleReported_ && !Live())
    {
        idleReported_ = true;
        idle_();
    }
}

} // namespace sipua
