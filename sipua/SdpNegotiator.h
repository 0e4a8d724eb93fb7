// SDP offer and answer of a call's single audio stream, over belle-sip's SDP parser.
#pragma once

#include <string>
#include <vector>

#include "CallStream.h"
#include "CodecManager.h"
#include "Sdes.h"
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
    std::string profile;                             // the transport of the m-line, "RTP/AVP"
    std::vector<SdpCrypto> crypto;                   // its SDES lines (at most kMaxCryptoLines)
};

constexpr std::size_t kMaxCryptoLines = 16;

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

// Whether an offer suits a call that protects its media (|secure|: the profile "RTP/SAVP" with an
// SDES line this agent can use) or one that does not (no secure profile). Refused offers get 488.
bool OfferSuits(const SdpAudio& offer, bool secure);

// The stream that runs once |local| and |remote| are agreed: the first format of the answer
// that both know, protected with the agreed SDES keys when |local| has SDES lines; kNotFound when
// no format is shared or no keys are agreed for such a stream.
Status NegotiatedStream(const SdpAudio& local, const SdpAudio& remote, bool localIsOffer,
                        StreamParams* params);

} // namespace sipua
