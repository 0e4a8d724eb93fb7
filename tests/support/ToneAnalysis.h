// Reading tones back from 8000 Hz mono 16-bit WAV recordings: the samples of the data chunk and
// the Goertzel power of one frequency over a stretch of them.
#pragma once

#include "SoxAudio.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tone_analysis
{

constexpr int kRate = 8000;
constexpr int kFrame = 160; // 20 ms

// The samples of a 16-bit mono WAV file's data chunk (empty when there is none).
inline std::vector<short> Samples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](std::size_t at)
    {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24);
    };
    std::vector<short> samples;
    auto take = [&](std::size_t begin, std::size_t end)
    {
        for (std::size_t i = begin; i + 1 < end; i += 2)
            samples.push_back(static_cast<short>((static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                                 static_cast<unsigned char>(bytes[i])));
    };
    // A writer still recording has not written its header yet: the data follows 44 bytes.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
    {
        take(44, bytes.size());
        return samples;
    }
    std::size_t at = 12; // "RIFF", size, "WAVE"
    while (at + 8 <= bytes.size())
    {
        std::uint32_t size = word(at + 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0)
        {
            take(at + 8, size == 0 || at + 8 + size > bytes.size() ? bytes.size() : at + 8 + size);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

// Goertzel power of |frequency| in samples [begin, begin + count), normalised by the count.
inline double Power(const std::vector<short>& samples, std::size_t begin, std::size_t count, double frequency)
{
    double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / kRate);
    double previous = 0.0;
    double before = 0.0;
    for (std::size_t i = begin; i < begin + count && i < samples.size(); ++i)
    {
        double current = samples[i] + coefficient * previous - before;
        before = previous;
        previous = current;
    }
    double power = previous * previous + before * before - coefficient * previous * before;
    return power / (static_cast<double>(count) * count);
}

// Whether |frequency| sounds in samples [begin, begin + count).
inline bool Sounds(const std::vector<short>& samples, std::size_t begin, std::size_t count, double frequency)
{
    return Power(samples, begin, count, frequency) > 1.0e5;
}

// Number of 20 ms frames in which |frequency| sounds.
inline int FramesWith(const std::vector<short>& samples, double frequency)
{
    int frames = 0;
    for (std::size_t begin = 0; begin + kFrame <= samples.size(); begin += kFrame)
        frames += Sounds(samples, begin, kFrame, frequency) ? 1 : 0;
    return frames;
}

// Number of 20 ms frames in which |frequency| sounds over every recording of a test sound card.
inline int FramesOnCard(const std::string& recordFile, double frequency)
{
    int frames = 0;
    for (const std::string& file : CardRecordings(recordFile))
        frames += FramesWith(Samples(file), frequency);
    return frames;
}

} // namespace tone_analysis
