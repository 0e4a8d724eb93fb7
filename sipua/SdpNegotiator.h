// SDP offer and answer of a call's single audio stream, over belle-sip's SDP parser.
#pragma once

#include <string>
#include <vector>

#include "CallStream.h"
#include "CodecManager.h"
#include "SdpBuilder.h"
#include "StackStatus.h"

namespace sipua
{

struct SdpFormat
{
    int payloadType = 0;
    std::string encoding; // upper case, "PCMU"
    int clockRate = 8000;
    std::string fmtp; // the format's fmtp parameters as written, empty when none
};

// What one side's SDP says about its audio stream.
struct SdpAudio
{
    std::string address;
    int port = 0;
    int rtcpPort = 0;
    std::vector<SdpFormat> formats; // in the order of the m-line
    int telephoneEventPayload = -1;
    MediaDirection direction = MediaDirection::Both; // the direction its writer wants
};

// Reads the first audio stream of |text|. kInvalidArgument when unreadable or without audio.
Status ParseSdp(const std::string& text, SdpAudio* audio);

// The offer of |codecs| with the media direction |direction|.
Status CreateSdpOffer(const CodecManager& codecs, const MediaSocketInfo& socket, MediaDirection direction,
                      std::string* sdp);

// The answer to |offer|: the offer's formats that |codecs| has enabled, in the offer's order,
// the telephone events when offered, and the direction that matches the offer's. 488 in
// |*sipStatus| when nothing matches.
Status CreateSdpAnswer(const SdpAudio& offer, const CodecManager& codecs, const MediaSocketInfo& socket,
                       std::string* sdp, int* sipStatus);

// The stream that runs once |local| and |remote| are agreed: the first format of the answer
// that both know; kNotFound when there is none.
Status NegotiatedStream(const SdpAudio& local, const SdpAudio& remote, bool localIsOffer,
                        StreamParams* params);

} // namespace sipua
