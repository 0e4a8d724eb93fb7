// The SDP format parameters of AMR and AMR-WB (RFC 4867 section 8): what an fmtp line says about
// the payload layout and the modes, which offered formats this agent can carry, and what it
// answers to them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "AmrPayload.h"
#include "CodecManager.h"

namespace sipua
{

struct SdpFormat;

namespace amr
{

struct FormatParameters
{
    bool octetAligned = false; // "octet-align=1"; absent or 0: bandwidth-efficient
    unsigned modeSet = 0;      // bit n: mode n allowed; 0 when the line names no mode set
    bool modeSetGiven = false;
    // CRC, robust sorting, interleaving or several channels: layouts this agent does not carry.
    bool unsupported = false;
};

// Reads an fmtp parameter list ("octet-align=1;mode-set=0,2,5,7"); names in any case.
FormatParameters ParseFormatParameters(Band band, const std::string& fmtp);

// The band of an encoding name ("AMR", "AMR-WB", any case); false for other codecs.
bool BandOf(const std::string& encoding, Band* band);

// The highest mode that |parameters| allow a sender to use.
int HighestMode(Band band, const FormatParameters& parameters);

// Of the formats of |offered| that are the codec |ours|, the one an answer takes: the first this
// agent can carry whose layout is the one |ours| names, else the first it can carry at all. Null
// when it can carry none, or |ours| is neither AMR nor AMR-WB.
const SdpFormat* PreferredFormat(const std::vector<SdpFormat>& offered, const CodecInfo& ours);

// The fmtp entries an answer gives to the offered format |fmtp|: the same layout and mode set.
std::vector<std::pair<std::string, std::string>> AnswerFmtp(Band band, const std::string& fmtp);

// Both directions of a stream use the layout the answer gives (|answerFmtp|): |fmtp| with its
// octet-align parameter set to that.
std::string WithAnswerLayout(Band band, const std::string& fmtp, const std::string& answerFmtp);

} // namespace amr
} // namespace sipua
