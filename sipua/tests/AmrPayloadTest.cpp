// The AMR and AMR-WB RTP payload: both layouts bit for bit, frames of every type there and back,
// and received payloads that lie about their length or content, each read from a buffer of
// exactly its size (the sanitized run sees any read past it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AmrPayload.h"

namespace
{

using namespace sipua::amr;

// A storage frame of |type| whose speech bits follow a pattern that shows any shift.
std::vector<std::uint8_t> Storage(Band band, int type, bool good = true)
{
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(StorageSize(band, type)));
    frame[0] = static_cast<std::uint8_t>((type << 3) | (good ? 0x04 : 0));
    const int bits = FrameBits(band, type);
    for (int i = 0; i < bits; ++i)
    {
        if ((i * 7 + i / 3) % 5 < 2)
            frame[1 + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return frame;
}

// Octets from a text of '0' and '1' (other characters ignored), the last one padded with zeros.
std::vector<std::uint8_t> FromBits(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    int count = 0;
    for (char c : text)
    {
        if (c != '0' && c != '1')
            continue;
        if (count % 8 == 0)
            bytes.push_back(0);
        if (c == '1')
            bytes.back() |= static_cast<std::uint8_t>(0x80 >> (count % 8));
        ++count;
    }
    return bytes;
}

std::string Bits(unsigned value, int count)
{
    std::string text;
    for (int i = count - 1; i >= 0; --i)
        text += ((value >> i) & 1u) ? '1' : '0';
    return text;
}

// The speech bits of a storage frame as text.
std::string SpeechBits(Band band, const std::vector<std::uint8_t>& storage)
{
    std::string text;
    const int type = storage[0] >> 3;
    for (int i = 0; i < FrameBits(band, type); ++i)
        text += (storage[1 + i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
    return text;
}

std::vector<std::uint8_t> Pack(Band band, bool octetAligned, int cmr,
                               const std::vector<std::uint8_t>& storage)
{
    std::vector<std::uint8_t> out(kMaxStorageSize + 2);
    std::size_t size =
        PackPayload(band, octetAligned, cmr, storage.data(), storage.size(), out.data(), out.size());
    out.resize(size);
    return out;
}

// Parses a heap copy of exactly |bytes|.
ParseResult Parse(Band band, bool octetAligned, const std::vector<std::uint8_t>& bytes,
                  ReceivedPayload* payload)
{
    std::vector<std::uint8_t> exact(bytes);
    exact.shrink_to_fit();
    return ParsePayload(band, octetAligned, exact.empty() ? nullptr : exact.data(), exact.size(), payload);
}

TEST(AmrPayload, BandwidthEfficientLayoutIsBitExact)
{
    for (Band band : {Band::Narrow, Band::Wide})
    {
        const int type = band == Band::Narrow ? 7 : 8;
        std::vector<std::uint8_t> storage = Storage(band, type);
        // CMR, F, FT, Q, then the speech bits with no gap, padded at the end only.
        std::vector<std::uint8_t> expected = FromBits(
            Bits(3, 4) + "0" + Bits(static_cast<unsigned>(type), 4) + "1" + SpeechBits(band, storage));
        EXPECT_EQ(expected, Pack(band, false, 3, storage));
    }
}

TEST(AmrPayload, OctetAlignedLayoutIsBitExact)
{
    std::vector<std::uint8_t> storage = Storage(Band::Narrow, 7);
    std::vector<std::uint8_t> expected{0xF0, 0x3C};
    expected.insert(expected.end(), storage.begin() + 1, storage.end());
    EXPECT_EQ(expected, Pack(Band::Narrow, true, kNoRequest, storage));
    EXPECT_EQ(33u, expected.size());
}

// Every frame type of either band, good and bad, both layouts: the same storage frame comes back.
TEST(AmrPayload, EveryFrameTypeRoundTrips)
{
    for (Band band : {Band::Narrow, Band::Wide})
    {
        for (bool octetAligned : {true, false})
        {
            for (int type = 0; type < 16; ++type)
            {
                if (FrameBits(band, type) < 0)
                    continue;
                for (bool good : {true, false})
                {
                    std::vector<std::uint8_t> storage = Storage(band, type, good);
                    std::vector<std::uint8_t> payload = Pack(band, octetAligned, 5, storage);
                    ASSERT_FALSE(payload.empty()) << type;
                    ReceivedPayload received;
                    ASSERT_EQ(ParseResult::Ok, Parse(band, octetAligned, payload, &received)) << type;
                    ASSERT_EQ(1, received.frameCount);
                    EXPECT_EQ(5, received.cmr);
                    const StorageFrame& frame = received.frames[0];
                    EXPECT_EQ(type, frame.Type());
                    EXPECT_EQ(good, frame.Good());
                    ASSERT_EQ(static_cast<int>(storage.size()), frame.size);
                    EXPECT_EQ(storage, std::vector<std::uint8_t>(frame.bytes.begin(),
                                                                 frame.bytes.begin() + frame.size))
                        << "band " << static_cast<int>(band) << " type " << type << " aligned "
                        << octetAligned;
                }
            }
        }
    }
}

// A far end may send several frames in one packet: all of them are read, in order.
TEST(AmrPayload, SeveralFramesInOnePacket)
{
    const std::vector<int> types{7, 8, 2};
    std::vector<std::vector<std::uint8_t>> frames;
    for (int type : types)
        frames.push_back(Storage(Band::Narrow, type));
    // Octet-aligned: CMR octet, a ToC octet per frame (F set but on the last), the frames.
    std::vector<std::uint8_t> aligned{0x20};
    for (std::size_t i = 0; i < types.size(); ++i)
        aligned.push_back(
            static_cast<std::uint8_t>((i + 1 < types.size() ? 0x80 : 0) | (types[i] << 3) | 0x04));
    for (const auto& frame : frames)
        aligned.insert(aligned.end(), frame.begin() + 1, frame.end());
    // Bandwidth-efficient: the same as one run of bits.
    std::string bits = Bits(2, 4);
    for (std::size_t i = 0; i < types.size(); ++i)
        bits += (i + 1 < types.size() ? "1" : "0") + Bits(static_cast<unsigned>(types[i]), 4) + "1";
    for (const auto& frame : frames)
        bits += SpeechBits(Band::Narrow, frame);
    for (auto [octetAligned, payload] :
         {std::make_pair(true, aligned), std::make_pair(false, FromBits(bits))})
    {
        ReceivedPayload received;
        ASSERT_EQ(ParseResult::Ok, Parse(Band::Narrow, octetAligned, payload, &received));
        EXPECT_EQ(2, received.cmr);
        ASSERT_EQ(3, received.frameCount);
        for (std::size_t i = 0; i < types.size(); ++i)
            EXPECT_EQ(frames[i],
                      std::vector<std::uint8_t>(received.frames[i].bytes.begin(),
                                                received.frames[i].bytes.begin() + received.frames[i].size));
    }
}

struct HostileCase
{
    const char* name;
    Band band;
    bool octetAligned;
    std::vector<std::uint8_t> payload;
    ParseResult expected;
};

std::vector<std::uint8_t> Repeated(std::vector<std::uint8_t> head, std::uint8_t value, std::size_t count)
{
    head.insert(head.end(), count, value);
    return head;
}

TEST(AmrPayload, MalformedPayloadsAreRefusedWithinTheirSize)
{
    const std::vector<HostileCase> cases = {
        {"empty", Band::Narrow, true, {}, ParseResult::NoFrame},
        {"CMR 15 and nothing else", Band::Narrow, true, {0xF0}, ParseResult::NoFrame},
        {"CMR 15 and nothing else, bandwidth-efficient", Band::Narrow, false, {0xF0}, ParseResult::NoFrame},
        {"entry says more follow, then the end", Band::Narrow, true, {0xF0, 0xBC}, ParseResult::TocPastEnd},
        {"entries all say more follow", Band::Wide, true, Repeated({0xF0}, 0xF4, 5), ParseResult::TocPastEnd},
        // Three entries that say more follow, then two bits.
        {"bandwidth-efficient entries run out", Band::Narrow, false, FromBits("1111 111111 111111 111111 11"),
         ParseResult::TocPastEnd},
        {"AMR frame type 9 (another system's SID)",
         Band::Narrow,
         true,
         {0xF0, 0x4C, 0, 0, 0, 0, 0},
         ParseResult::BadFrameType},
        {"AMR frame type 14", Band::Narrow, true, {0xF0, 0x74}, ParseResult::BadFrameType},
        {"AMR-WB frame type 12", Band::Wide, true, {0xF0, 0x64}, ParseResult::BadFrameType},
        {"AMR-WB frame type 13, bandwidth-efficient", Band::Wide, false, FromBits("1111 0 1101 1"),
         ParseResult::BadFrameType},
        {"12.2 frame with 10 of its 31 octets", Band::Narrow, true, Repeated({0xF0, 0x3C}, 0x55, 10),
         ParseResult::SpeechPastEnd},
        {"12.2 frame one octet short", Band::Narrow, true, Repeated({0xF0, 0x3C}, 0x55, 30),
         ParseResult::SpeechPastEnd},
        {"23.85 frame one octet short, bandwidth-efficient", Band::Wide, false,
         Repeated(FromBits("1111 0 1000 1 11"), 0xAA, 58), ParseResult::SpeechPastEnd},
        {"second frame's bits missing", Band::Narrow, true, Repeated({0xF0, 0xBC, 0x3C}, 0x11, 31),
         ParseResult::SpeechPastEnd},
        {"thirteen no-data entries", Band::Narrow, true, Repeated(Repeated({0xF0}, 0xFC, 12), 0x7C, 1),
         ParseResult::TooManyFrames},
    };
    for (const HostileCase& c : cases)
    {
        ReceivedPayload received;
        EXPECT_EQ(c.expected, Parse(c.band, c.octetAligned, c.payload, &received)) << c.name;
    }
}

// What is valid though it carries no speech: a mode request with a no-data frame, a lost frame.
TEST(AmrPayload, RequestsAndEmptyFramesAreRead)
{
    ReceivedPayload received;
    ASSERT_EQ(ParseResult::Ok, Parse(Band::Narrow, true, {0x40, 0x7C}, &received));
    EXPECT_EQ(4, received.cmr);
    ASSERT_EQ(1, received.frameCount);
    EXPECT_EQ(kNoData, received.frames[0].Type());
    ASSERT_EQ(ParseResult::Ok, Parse(Band::Wide, false, FromBits("0010 0 1110 0"), &received));
    EXPECT_EQ(2, received.cmr);
    EXPECT_EQ(kSpeechLost, received.frames[0].Type());
    EXPECT_FALSE(received.frames[0].Good());
}

TEST(AmrPayload, PackingRefusesWhatIsNoFrameOfTheBand)
{
    std::vector<std::uint8_t> out(kMaxStorageSize + 2);
    const std::uint8_t reserved[] = {0x64};
    EXPECT_EQ(0u, PackPayload(Band::Narrow, true, kNoRequest, reserved, 1, out.data(), out.size()));
    std::vector<std::uint8_t> storage = Storage(Band::Wide, 8);
    EXPECT_EQ(0u, PackPayload(Band::Wide, true, kNoRequest, storage.data(), storage.size() - 1, out.data(),
                              out.size()));
    EXPECT_EQ(0u, PackPayload(Band::Wide, true, kNoRequest, storage.data(), storage.size(), out.data(), 20));
}

} // namespace
