// The RTP payload of AMR and AMR-WB (RFC 4867, single channel, no interleaving, no CRC): the
// codec mode request, the table of contents and the speech bits, in the octet-aligned or the
// bandwidth-efficient layout. Frames are handed to and from the codec libraries in their storage
// format: a header octet (frame type << 3 | quality << 2) followed by the speech bits, padded to
// whole octets. A received payload is outside input: it is read only within its size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sipua::amr
{

enum class Band
{
    Narrow, // AMR, 8000 Hz, 160 samples a frame
    Wide    // AMR-WB, 16000 Hz, 320 samples a frame
};

constexpr int kNoRequest = 15;      // the CMR of a sender that asks for no mode
constexpr int kNoData = 15;         // frame type of a frame that carries nothing
constexpr int kSpeechLost = 14;     // AMR-WB frame type of a frame lost on the way
constexpr int kMaxFrames = 12;      // frames one received payload may carry (240 ms)
constexpr int kMaxStorageSize = 61; // the largest storage frame: AMR-WB 23.85 kbit/s
constexpr int kFrameMs = 20;

// Speech bits of |frameType| in |band|; -1 when the band has no such frame type (the SID types of
// other systems and the reserved ones).
int FrameBits(Band band, int frameType);
// Octets of a storage frame of |frameType| (header included); 0 when the type is unknown.
int StorageSize(Band band, int frameType);
// The speech modes of a band: 0..7 for AMR, 0..8 for AMR-WB.
int ModeCount(Band band);
int SampleRate(Band band);
int FrameSamples(Band band);

// One frame in storage format.
struct StorageFrame
{
    std::array<std::uint8_t, kMaxStorageSize> bytes{};
    int size = 0; // octets used, header included
    int Type() const { return (bytes[0] >> 3) & 0x0F; }
    bool Good() const { return (bytes[0] & 0x04) != 0; }
};

enum class ParseResult
{
    Ok,
    NoFrame,       // the payload ends before its first table-of-contents entry
    BadFrameType,  // a frame type the band does not have
    TocPastEnd,    // the table of contents runs past the payload
    SpeechPastEnd, // the speech bits of the frames run past the payload
    TooManyFrames  // more than kMaxFrames entries
};
const char* ParseResultText(ParseResult result);

struct ReceivedPayload
{
    int cmr = kNoRequest;
    int frameCount = 0;
    std::array<StorageFrame, kMaxFrames> frames;
};

// Reads the payload of |size| octets at |data|.
ParseResult ParsePayload(Band band, bool octetAligned, const std::uint8_t* data, std::size_t size,
                         ReceivedPayload* payload);

// Writes one storage frame (as the encoders give it) with the mode request |cmr| as a payload
// into |out| (|capacity| octets). Answers the payload's size, 0 when the frame is not one of the
// band or does not fit.
std::size_t PackPayload(Band band, bool octetAligned, int cmr, const std::uint8_t* storage,
                        std::size_t storageSize, std::uint8_t* out, std::size_t capacity);

} // namespace sipua::amr
