// A tone generator filter of the media graph: plays a list of tones, each one or two
// frequencies for an on time followed by an off time of silence, once or in a loop.
// 8000 Hz, mono, 16-bit samples. It has no input and one output (a source of the graph).
#pragma once

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>

#include <mutex>
#include <vector>

#include "StackStatus.h"

namespace sipua
{

// One tone: freq2 0 plays freq1 alone; volume 0 is the generator's default level.
struct pjmedia_tone_desc
{
    short freq1 = 0;
    short freq2 = 0;
    short on_msec = 0;
    short off_msec = 0;
    short volume = 0;
};

constexpr unsigned PJMEDIA_TONEGEN_LOOP = 1;

// The row and column frequencies of a keypad key (0-9, *, #, A-D in either case); false for
// other characters.
bool DtmfFrequencies(wchar_t key, short* low, short* high);

// Filter method of the generator's filter: *int gets 1 while a tone plays, else 0.
constexpr unsigned kToneGeneratorIsBusy = MS_FILTER_METHOD(MS_FILTER_PLUGIN_ID, 0, int);

class ToneGenerator
{
public:
    static constexpr int kSampleRate = 8000;
    static constexpr short kDefaultVolume = 12288;

    // Creates the filter; the generator owns it (any thread).
    static ToneGenerator* pjmedia_tonegen_create2(MSFactory* factory, Status* status);
    ~ToneGenerator();

    MSFilter* Filter() const { return filter_; }

    // Any thread: replaces what plays with |tones|; options PJMEDIA_TONEGEN_LOOP repeats them.
    Status pjmedia_tonegen_play(const std::vector<pjmedia_tone_desc>& tones, unsigned options);
    Status pjmedia_tonegen_stop();
    bool pjmedia_tonegen_is_busy();

    // Ticker thread: the next |count| samples, false when nothing plays.
    bool Generate(short* samples, int count);

private:
    ToneGenerator() = default;
    MSFilter* filter_ = nullptr;
    std::mutex mutex_; // guards everything below; the ticker reads while other threads play
    std::vector<pjmedia_tone_desc> tones_;
    bool loop_ = false;
    bool playing_ = false;
    std::size_t tone_ = 0;
    long position_ = 0; // samples into the current tone
};

} // namespace sipua
