#include "ToneGenerator.h"

#include <mediastreamer2/msticker.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace sipua
{

namespace
{

void Process(MSFilter* filter)
{
    auto* generator = static_cast<ToneGenerator*>(filter->data);
    // An idle generator costs the running graph no block.
    if (!generator || !generator->pjmedia_tonegen_is_busy())
        return;
    int count = static_cast<int>(filter->ticker->interval) * ToneGenerator::kSampleRate / 1000;
    mblk_t* block = allocb(count * 2, 0);
    if (!generator->Generate(reinterpret_cast<short*>(block->b_wptr), count))
    {
        freemsg(block);
        return;
    }
    block->b_wptr += count * 2;
    ms_queue_put(filter->outputs[0], block);
}

int IsBusy(MSFilter* filter, void* arg)
{
    auto* generator = static_cast<ToneGenerator*>(filter->data);
    *static_cast<int*>(arg) = generator && generator->pjmedia_tonegen_is_busy() ? 1 : 0;
    return 0;
}

MSFilterMethod toneMethods[] = {{kToneGeneratorIsBusy, IsBusy}, {0, nullptr}};

MSFilterDesc toneDesc = {MS_FILTER_PLUGIN_ID,
                         "ZsuaToneGen",
                         "Tone generator with on and off segments",
                         MS_FILTER_OTHER,
                         nullptr,
                         0,
                         1,
                         nullptr,
                         nullptr,
                         Process,
                         nullptr,
                         nullptr,
                         toneMethods,
                         0};

} // namespace

bool DtmfFrequencies(wchar_t key, short* low, short* high)
{
    static const wchar_t keys[] = L"123A456B789C*0#D";
    static const short rows[] = {697, 770, 852, 941};
    static const short columns[] = {1209, 1336, 1477, 1633};
    const wchar_t* found = key ? std::wcschr(keys, static_cast<wchar_t>(std::towupper(key))) : nullptr;
    if (!found)
        return false;
    const long index = found - keys;
    *low = rows[index / 4];
    *high = columns[index % 4];
    return true;
}

ToneGenerator* ToneGenerator::pjmedia_tonegen_create2(MSFactory* factory, Status* status)
{
    auto* generator = new ToneGenerator();
    generator->filter_ = ms_factory_create_filter_from_desc(factory, &toneDesc);
    if (!generator->filter_)
    {
        delete generator;
        *status = kNoMemory;
        return nullptr;
    }
    generator->filter_->data = generator;
    *status = kSuccess;
    return generator;
}

ToneGenerator::~ToneGenerator()
{
    if (filter_)
    {
        filter_->data = nullptr;
        ms_filter_destroy(filter_);
    }
}

Status ToneGenerator::pjmedia_tonegen_play(const std::vector<pjmedia_tone_desc>& tones, unsigned options)
{
    if (tones.empty())
        return kInvalidArgument;
    std::lock_guard<std::mutex> guard(mutex_);
    tones_ = tones;
    loop_ = (options & PJMEDIA_TONEGEN_LOOP) != 0;
    playing_ = true;
    tone_ = 0;
    position_ = 0;
    return kSuccess;
}

Status ToneGenerator::pjmedia_tonegen_stop()
{
    std::lock_guard<std::mutex> guard(mutex_);
    playing_ = false;
    return kSuccess;
}

bool ToneGenerator::pjmedia_tonegen_is_busy()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return playing_;
}

bool ToneGenerator::Generate(short* samples, int count)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!playing_)
        return false;
    constexpr double kTwoPi = 6.283185307179586;
    for (int i = 0; i < count; ++i)
    {
        if (!playing_)
        {
            samples[i] = 0;
            continue;
        }
        const pjmedia_tone_desc& tone = tones_[tone_];
        long on = tone.on_msec * kSampleRate / 1000;
        long off = tone.off_msec * kSampleRate / 1000;
        double value = 0;
        if (position_ < on)
        {
            double t = static_cast<double>(position_) / kSampleRate;
            double volume = tone.volume ? tone.volume : kDefaultVolume;
            value = std::sin(kTwoPi * tone.freq1 * t);
            if (tone.freq2)
                value = (value + std::sin(kTwoPi * tone.freq2 * t)) / 2;
            value *= volume;
        }
        samples[i] = static_cast<short>(value);
        if (++position_ >= on + off)
        {
            position_ = 0;
            if (++tone_ >= tones_.size())
            {
                tone_ = 0;
                playing_ = loop_;
            }
        }
    }
    return true;
}

} // namespace sipua
