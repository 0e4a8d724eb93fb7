// A codec set: the codecs the media stack offers, each with its priority (0 disables it).
// The media endpoint holds two independent sets: the normal one and the feature-access-code one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "StackStatus.h"

namespace sipua
{

struct CodecInfo
{
    std::string encodingName; // "PCMU"
    unsigned clockRate = 8000;
    unsigned channels = 1;
    int payloadType = 0;
    unsigned priority = 128;
    // The decoder's fmtp entries as (name, value); an empty name writes the value alone.
    std::vector<std::pair<std::string, std::string>> decoderFmtp;

    // The codec id: encoding name, clock rate and channel count ("PCMU/8000/1").
    std::string Id() const;
};

class CodecManager
{
public:
    static constexpr unsigned kMaxCodecs = 64;
    static constexpr unsigned kNormalPriority = 128;

    // Adds a codec after the ones of equal priority.
    void Register(const CodecInfo& codec);
    // Codecs ordered by priority (highest first), codecs of equal priority in registration order.
    const std::vector<CodecInfo>& Codecs() const { return codecs_; }
    // Gives |priority| to every codec whose id begins with |idPrefix| (case-insensitive; the empty
    // prefix matches all). kNotFound when none matches.
    Status SetPriority(const std::string& idPrefix, unsigned priority);

    // Replaces the decoder fmtp entries of the codecs with |payloadType|.
    void SetDecoderFmtp(int payloadType, const std::vector<std::pair<std::string, std::string>>& fmtp);

private:
    void Sort();
    std::vector<CodecInfo> codecs_;
};

} // namespace sipua
