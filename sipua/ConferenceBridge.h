// The conference bridge of the calls: one filter of the media graph with a port per source
// and sink (slot 0 is the sound card's reader and writer; then call streams, tone generators
// and players), a connection matrix, receive and transmit levels (0.0 to 2.0, 1.0 unchanged)
// and measured signal levels. The whole graph runs on one ticker "zsua_conf_ticker", which
// exists only while a port other than the sound card's is live (a call stream; a player or a
// tone that plays into a port; a recorder or device that such a source feeds): an idle agent
// runs no media thread, however many unfed output ports it keeps. A tone that ends by itself
// leaves the graph idle; the ticker then tells the bridge's owner, which stops the clock. The
// bridge mixes once every tick whatever its inputs hold, so it keeps its own clock even when
// nothing captures.
// 8000 Hz, mono, 16-bit samples.
#pragma once

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "StackStatus.h"

namespace sipua
{

struct ConfPortInfo
{
    int slot = -1;
    float txLevel = 1.0f;  // applied to what the port receives from the bridge
    float rxLevel = 1.0f;  // applied to what the port sends into the bridge
    unsigned txSignal = 0; // last measured levels 0 to 255
    unsigned rxSignal = 0;
};

class ConferenceBridge
{
public:
    static constexpr int kMaxPorts = 48;
    static constexpr int kSampleRate = 8000;

    // Creates the bridge with the sound card |cardName| (empty: the default cards) at slot 0; a
    // side whose card cannot capture or play takes the null card instead. With |cancelEcho|,
    // slot 0 puts the Speex echo canceller between the bridge and a card with a microphone and
    // a speaker that hear each other (see NeedsEchoCanceller).
    static ConferenceBridge* Create(MSFactory* factory, const std::string& cardName, bool cancelEcho,
                                    Status* status);
    ~ConferenceBridge();

    // Library lock held for the functions below (they change the graph or the matrix).
    // |idle| runs on the ticker thread once each time the running graph has nothing left to
    // play; it must not block, and is to make UpdateClock run soon under the library lock. Set
    // before any port other than slot 0 is added.
    void SetIdleHandler(std::function<void()> idle) { idle_ = std::move(idle); }
    // Starts the ticker with the graph attached while a port is live, ends it otherwise. Ports,
    // connections and removals call it; a tone that starts playing on a port that is already
    // connected needs it too.
    void UpdateClock();
    // Adds a port fed by |source| (output 0) and feeding |sink| (input 0); either may be null.
    // With |owned| the bridge destroys both filters when the port is removed.
    Status pjsua_conf_add_port(MSFilter* source, MSFilter* sink, bool owned, int* slot);
    Status pjsua_conf_remove_port(int slot);
    Status pjsua_conf_connect(int source, int sink);
    Status pjsua_conf_disconnect(int source, int sink);
    bool IsConnected(int source, int sink);
    Status pjsua_conf_adjust_tx_level(int slot, float level);
    Status pjsua_conf_adjust_rx_level(int slot, float level);
    Status pjsua_conf_get_port_info(int slot, ConfPortInfo* info);
    Status pjsua_conf_get_signal_level(int slot, unsigned* tx, unsigned* rx);

    // The names of the sound cards that slot 0 reads from and plays to.
    void pjsua_get_snd_dev(std::string* capture, std::string* playback);
    // Whether slot 0 cancels the echo of its cards.
    bool CancelsEcho() const { return echoCanceller_ != nullptr; }
    // Slot 0 reads from |capture| and plays to |playback| instead; when either card cannot be
    // opened the cards in use stay and the answer is kNotFound.
    Status pjsua_set_snd_dev(MSSndCard* capture, MSSndCard* playback);

    // A port that plays a WAV file (loop or once) into the bridge.
    Status pjsua_player_create(const std::string& path, bool loop, int* slot);
    // A port that records what the bridge sends it into a WAV file (closed when removed).
    Status pjsua_recorder_create(const std::string& path, int* slot);

    // Ticker thread: one tick of mixing.
    void Mix(MSFilter* filter);

private:
    struct Port
    {
        bool used = false;
        MSFilter* source = nullptr;
        MSFilter* sink = nullptr;
        bool owned = false;
        float txLevel = 1.0f;
        float rxLevel = 1.0f;
        unsigned txSignal = 0;
        unsigned rxSignal = 0;
        MSBufferizer* input = nullptr;
    };

    ConferenceBridge() = default;
    bool ValidSlot(int slot) const { return slot >= 0 && slot < kMaxPorts && ports_[slot].used; }
    // Detaches the graph, runs |change|, attaches it again when a port is live.
    template <typename Change> void Rewire(Change change);
    // Whether a port other than slot 0 needs the clock (mutex_ held).
    bool Live() const;
    // Links (or unlinks) a port's filters to the bridge; slot 0 through the echo canceller when
    // it has one (mutex_ held, graph detached).
    void LinkPort(int slot, bool link);
    // The echo canceller for slot 0 reading |capture| and playing to |playback|: null when
    // echo is not cancelled here or the cards need none.
    MSFilter* EchoCancellerFor(MSSndCard* capture, MSSndCard* playback) const;

    MSFactory* factory_ = nullptr;
    MSFilter* bridge_ = nullptr;
    // Keeps one output of the bridge linked, as the media graph requires, whatever ports exist.
    MSFilter* voidSink_ = nullptr;
    MSTicker* ticker_ = nullptr;
    bool attached_ = false;
    std::function<void()> idle_;
    std::atomic<bool> idleReported_{false}; // idle_ ran and UpdateClock has not run since
    bool cancelEcho_ = false;
    MSFilter* echoCanceller_ = nullptr; // between slot 0's cards and the bridge, when they need one
    std::string captureName_;
    std::string playbackName_;
    std::mutex mutex_; // guards the ports' levels and the matrix against the ticker
    std::array<Port, kMaxPorts> ports_{};
    std::array<std::array<bool, kMaxPorts>, kMaxPorts> matrix_{};
};

} // namespace sipua
