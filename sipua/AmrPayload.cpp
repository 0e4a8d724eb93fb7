#include "AmrPayload.h"

namespace sipua::amr
{

namespace
{

// Speech bits per frame type (RFC 4867 tables 1a and 1b); -1: not a type of the band.
constexpr int kNarrowBits[16] = {95, 103, 118, 134, 148, 159, 204, 244, 39, -1, -1, -1, -1, -1, -1, 0};
constexpr int kWideBits[16] = {132, 177, 253, 285, 317, 365, 397, 461, 477, 40, -1, -1, -1, -1, 0, 0};

// Reads bits most significant first, never past |size| octets.
class BitReader
{
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}
    bool Has(std::size_t count) const { return position_ + count <= bits_; }
    // Caller checked Has(count); count at most 8.
    unsigned Read(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i, ++position_)
            value = (value << 1) | ((data_[position_ / 8] >> (7 - position_ % 8)) & 1u);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t bits_;
    std::size_t position_ = 0;
};

// Writes bits most significant first into octets the caller zeroed.
class BitWriter
{
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}
    void Write(unsigned value, int count)
    {
        for (int i = count - 1; i >= 0; --i, ++position_)
        {
            if ((value >> i) & 1u)
                out_[position_ / 8] |= static_cast<std::uint8_t>(0x80u >> (position_ % 8));
        }
    }
    std::size_t Octets() const { return (position_ + 7) / 8; }

private:
    std::uint8_t* out_;
    std::size_t position_ = 0;
};

std::uint8_t StorageHeader(int frameType, bool good)
{
    return static_cast<std::uint8_t>((frameType << 3) | (good ? 0x04 : 0));
}

struct TocEntry
{
    int type = 0;
    bool good = true;
};

ParseResult ReadToc(Band band, BitReader& reader, bool octetAligned, ReceivedPayload* payload, TocEntry* toc)
{
    const int entryBits = octetAligned ? 8 : 6;
    for (bool more = true; more;)
    {
        if (!reader.Has(entryBits))
            return payload->frameCount == 0 ? ParseResult::NoFrame : ParseResult::TocPastEnd;
        if (payload->frameCount == kMaxFrames)
            return ParseResult::TooManyFrames;
        more = reader.Read(1) != 0;
        TocEntry& entry = toc[payload->frameCount++];
        entry.type = static_cast<int>(reader.Read(4));
        entry.good = reader.Read(1) != 0;
        if (octetAligned)
            reader.Read(2); // padding
        if (FrameBits(band, entry.type) < 0)
            return ParseResult::BadFrameType;
    }
    return ParseResult::Ok;
}

} // namespace

int FrameBits(Band band, int frameType)
{
    if (frameType < 0 || frameType > 15)
        return -1;
    return band == Band::Narrow ? kNarrowBits[frameType] : kWideBits[frameType];
}

int StorageSize(Band band, int frameType)
{
    int bits = FrameBits(band, frameType);
    return bits < 0 ? 0 : 1 + (bits + 7) / 8;
}

int ModeCount(Band band)
{
    return band == Band::Narrow ? 8 : 9;
}

int SampleRate(Band band)
{
    return band == Band::Narrow ? 8000 : 16000;
}

int FrameSamples(Band band)
{
    return SampleRate(band) * kFrameMs / 1000;
}

const char* ParseResultText(ParseResult result)
{
    switch (result)
    {
    case ParseResult::Ok:
        return "ok";
    case ParseResult::NoFrame:
        return "no frame";
    case ParseResult::BadFrameType:
        return "unknown frame type";
    case ParseResult::TocPastEnd:
        return "table of contents past the end";
    case ParseResult::SpeechPastEnd:
        return "speech bits past the end";
    case ParseResult::TooManyFrames:
        return "too many frames";
    }
    return "unknown";
}

ParseResult ParsePayload(Band band, bool octetAligned, const std::uint8_t* data, std::size_t size,
                         ReceivedPayload* payload)
{
    payload->frameCount = 0;
    payload->cmr = kNoRequest;
    BitReader reader(data, size);
    if (!reader.Has(octetAligned ? 8 : 4))
        return ParseResult::NoFrame;
    payload->cmr = static_cast<int>(reader.Read(4));
    if (octetAligned)
        reader.Read(4); // reserved
    TocEntry toc[kMaxFrames];
    ParseResult result = ReadToc(band, reader, octetAligned, payload, toc);
    if (result != ParseResult::Ok)
        return result;
    for (int i = 0; i < payload->frameCount; ++i)
    {
        StorageFrame& frame = payload->frames[i];
        const int bits = FrameBits(band, toc[i].type);
        // Octet-aligned frames end on an octet boundary.
        const int readBits = octetAligned ? (bits + 7) / 8 * 8 : bits;
        if (!reader.Has(static_cast<std::size_t>(readBits)))
            return ParseResult::SpeechPastEnd;
        frame.bytes.fill(0);
        frame.bytes[0] = StorageHeader(toc[i].type, toc[i].good);
        frame.size = StorageSize(band, toc[i].type);
        for (int at = 0; at < readBits; at += 8)
        {
            const int count = readBits - at < 8 ? readBits - at : 8;
            frame.bytes[1 + at / 8] = static_cast<std::uint8_t>(reader.Read(count) << (8 - count));
        }
    }
    return ParseResult::Ok;
}

std::size_t PackPayload(Band band, bool octetAligned, int cmr, const std::uint8_t* storage,
                        std::size_t storageSize, std::uint8_t* out, std::size_t capacity)
{
    if (storageSize == 0)
        return 0;
    const int type = (storage[0] >> 3) & 0x0F;
    const bool good = (storage[0] & 0x04) != 0;
    const int bits = FrameBits(band, type);
    if (bits < 0 || storageSize < static_cast<std::size_t>(StorageSize(band, type)))
        return 0;
    // The largest payload: CMR and one entry, then the frame's octets.
    const std::size_t needed = 2 + static_cast<std::size_t>(bits + 7) / 8;
    if (capacity < needed)
        return 0;
    for (std::size_t i = 0; i < needed; ++i)
        out[i] = 0;
    BitWriter writer(out);
    writer.Write(static_cast<unsigned>(cmr & 0x0F), 4);
    if (octetAligned)
        writer.Write(0, 4);
    writer.Write(0, 1); // F: the only frame
    writer.Write(static_cast<unsigned>(type), 4);
    writer.Write(good ? 1 : 0, 1);
    if (octetAligned)
        writer.Write(0, 2);
    for (int at = 0; at < bits; at += 8)
    {
        const int count = bits - at < 8 ? bits - at : 8;
        writer.Write(static_cast<unsigned>(storage[1 + at / 8] >> (8 - count)), count);
    }
    return writer.Octets();
}

} // namespace sipua::amr
