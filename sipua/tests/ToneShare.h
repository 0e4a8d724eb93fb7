// How much of a recording carries a tone: the recording is brought to 8000 Hz mono by sox (a
// wideband far end may record at 16000 Hz), then each 20 ms frame is tested by Goertzel.
#pragma once

#include <string>
#include <vector>

#include "PeerFiles.h"
#include "ToneAnalysis.h"

struct ToneShare
{
    int frames = 0;   // 20 ms frames looked at
    int withTone = 0; // of which carry the tone
    double Share() const { return frames > 0 ? static_cast<double>(withTone) / frames : 0.0; }
};

// The frames of |wavPath| from |skipMs| after its start to |skipMs| before its end (the call's
// set-up and tear-down) in which |frequency| sounds.
inline ToneShare MeasureTone(const std::string& wavPath, double frequency, int skipMs)
{
    ToneShare share;
    const std::string narrow = wavPath + ".8k.wav";
    if (!RunToCompletion({"sox", wavPath, "-r", "8000", "-c", "1", "-b", "16", narrow}, narrow + ".log"))
        return share;
    std::vector<short> samples = tone_analysis::Samples(narrow);
    const std::size_t skip = static_cast<std::size_t>(skipMs) * tone_analysis::kRate / 1000;
    if (samples.size() <= 2 * skip)
        return share;
    for (std::size_t begin = skip; begin + tone_analysis::kFrame <= samples.size() - skip;
         begin += tone_analysis::kFrame)
    {
        ++share.frames;
        share.withTone += tone_analysis::Sounds(samples, begin, tone_analysis::kFrame, frequency) ? 1 : 0;
    }
    return share;
}
