// The SDP side of AMR and AMR-WB: reading fmtp parameters, the formats an answer takes from an
// offer that names several (or layouts this agent cannot carry), and the layout both directions
// of a stream use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AmrParameters.h"
#include "SdpNegotiator.h"

namespace
{

using namespace sipua;

TEST(AmrParameters, FmtpIsRead)
{
    struct Case
    {
        amr::Band band;
        const char* fmtp;
        bool octetAligned;
        unsigned modeSet;
        bool unsupported;
        int highest;
    };
    const Case cases[] = {
        {amr::Band::Narrow, "", false, 0, false, 7},
        {amr::Band::Narrow, "octet-align=1", true, 0, false, 7},
        {amr::Band::Narrow, " Octet-Align = 1 ; mode-set=0,2,5 ", true, 0x25, false, 5},
        {amr::Band::Narrow, "octet-align=0;mode-change-period=2", false, 0, false, 7},
        {amr::Band::Narrow, "mode-set=0", false, 0x01, false, 0},
        {amr::Band::Narrow, "mode-set=8,9", false, 0, true, 0},
        {amr::Band::Wide, "mode-set=2,8;octet-align=1", true, 0x104, false, 8},
        {amr::Band::Wide, "", false, 0, false, 8},
        {amr::Band::Narrow, "octet-align=1;crc=1", true, 0, true, 7},
        {amr::Band::Narrow, "octet-align=1;robust-sorting=1", true, 0, true, 7},
        {amr::Band::Narrow, "octet-align=1;interleaving=4", true, 0, true, 7},
        {amr::Band::Narrow, "octet-align=1;crc=0;robust-sorting=0", true, 0, false, 7},
        {amr::Band::Wide, "channels=2;octet-align=1", true, 0, true, 8},
    };
    for (const Case& c : cases)
    {
        amr::FormatParameters parameters = amr::ParseFormatParameters(c.band, c.fmtp);
        EXPECT_EQ(c.octetAligned, parameters.octetAligned) << c.fmtp;
        EXPECT_EQ(c.modeSet, parameters.modeSet) << c.fmtp;
        EXPECT_EQ(c.unsupported, parameters.unsupported) << c.fmtp;
        if (!c.unsupported)
        {
            EXPECT_EQ(c.highest, amr::HighestMode(c.band, parameters)) << c.fmtp;
        }
    }
}

std::string OfferOf(const std::string& media)
{
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\n" + media;
}

CodecManager AmrSet()
{
    CodecManager codecs;
    codecs.Register({"PCMA", 8000, 1, 8, CodecManager::kNormalPriority, {}});
    codecs.Register({"AMR", 8000, 1, 96, CodecManager::kNormalPriority, {{"octet-align", "1"}}});
    codecs.Register({"AMR-WB", 16000, 1, 97, CodecManager::kNormalPriority, {{"octet-align", "1"}}});
    return codecs;
}

// The answer takes one layout of each codec: ours (octet-aligned) when offered, else one it can
// carry, with the offer's mode set; and the stream that runs uses what the answer says.
TEST(AmrParameters, AnswerTakesTheLayoutBothSidesName)
{
    struct Case
    {
        const char* name;
        const char* media;
        const char* answerFormats; // the answer's m-line formats
        const char* answerFmtp;    // the fmtp line of the answered format, "" for none
        const char* streamFmtp;    // what both sides of the stream are given
    };
    const Case cases[] = {
        {"octet-aligned", "m=audio 5000 RTP/AVP 100\r\na=rtpmap:100 AMR/8000\r\na=fmtp:100 octet-align=1\r\n",
         "100", "a=fmtp:100 octet-align=1\r\n", "octet-align=1"},
        {"bandwidth-efficient", "m=audio 5000 RTP/AVP 100\r\na=rtpmap:100 AMR/8000\r\n", "100", "",
         "octet-align=0"},
        {"ours after another",
         "m=audio 5000 RTP/AVP 98 99 8\r\na=rtpmap:98 AMR/8000\r\na=rtpmap:99 AMR/8000\r\n"
         "a=fmtp:99 octet-align=1;mode-set=0,7\r\n",
         "99 8", "a=fmtp:99 octet-align=1;mode-set=0,7\r\n", "octet-align=1"},
        {"only a layout we cannot carry beside bandwidth-efficient",
         "m=audio 5000 RTP/AVP 98 99\r\na=rtpmap:98 AMR/8000\r\na=fmtp:98 octet-align=1;crc=1\r\n"
         "a=rtpmap:99 AMR/8000\r\na=fmtp:99 mode-set=2\r\n",
         "99", "a=fmtp:99 mode-set=2\r\n", "octet-align=0"},
        {"wideband", "m=audio 5000 RTP/AVP 110\r\na=rtpmap:110 AMR-WB/16000\r\na=fmtp:110 octet-align=1\r\n",
         "110", "a=fmtp:110 octet-align=1\r\n", "octet-align=1"},
    };
    for (const Case& c : cases)
    {
        SdpAudio offer;
        ASSERT_EQ(kSuccess, ParseSdp(OfferOf(c.media), &offer)) << c.name;
        MediaSocketInfo socket;
        socket.address = "127.0.0.1";
        socket.rtpPort = 4000;
        std::string answer;
        int code = 0;
        ASSERT_EQ(kSuccess, CreateSdpAnswer(offer, AmrSet(), socket, &answer, &code)) << c.name;
        EXPECT_NE(std::string::npos,
                  answer.find(std::string("m=audio 4000 RTP/AVP ") + c.answerFormats + "\r\n"))
            << c.name << "\n"
            << answer;
        const std::string pt = std::string(c.answerFormats).substr(0, std::string(c.answerFormats).find(' '));
        const bool fmtpFound = answer.find(*c.answerFmtp ? std::string(c.answerFmtp)
                                                         : "a=fmtp:" + pt + " ") != std::string::npos;
        EXPECT_EQ(*c.answerFmtp != '\0', fmtpFound) << c.name << "\n" << answer;

        SdpAudio local;
        ASSERT_EQ(kSuccess, ParseSdp(answer, &local));
        StreamParams params;
        ASSERT_EQ(kSuccess, NegotiatedStream(local, offer, false, &params)) << c.name;
        EXPECT_EQ(std::stoi(pt), params.payloadType) << c.name;
        EXPECT_NE(std::string::npos, params.encoderFmtp.find(c.streamFmtp))
            << c.name << ": " << params.encoderFmtp;
        EXPECT_NE(std::string::npos, params.decoderFmtp.find(c.streamFmtp))
            << c.name << ": " << params.decoderFmtp;
    }
}

TEST(AmrParameters, AnOfferOfLayoutsNoneCanCarryIsRefused)
{
    SdpAudio offer;
    ASSERT_EQ(kSuccess, ParseSdp(OfferOf("m=audio 5000 RTP/AVP 98\r\na=rtpmap:98 AMR/8000\r\n"
                                         "a=fmtp:98 octet-align=1;interleaving=4\r\n"),
                                 &offer));
    MediaSocketInfo socket;
    socket.address = "127.0.0.1";
    std::string answer;
    int code = 0;
    EXPECT_EQ(kNotFound, CreateSdpAnswer(offer, AmrSet(), socket, &answer, &code));
    EXPECT_EQ(488, code);
}

// Our octet-aligned offer answered bandwidth-efficient: both directions follow the answer.
TEST(AmrParameters, TheAnswerDecidesTheLayoutOfOurOffer)
{
    SdpAudio local;
    ASSERT_EQ(kSuccess, ParseSdp(OfferOf("m=audio 4000 RTP/AVP 96\r\na=rtpmap:96 AMR/8000\r\n"
                                         "a=fmtp:96 octet-align=1\r\n"),
                                 &local));
    SdpAudio remote;
    ASSERT_EQ(kSuccess,
              ParseSdp(OfferOf("m=audio 5000 RTP/AVP 96\r\na=rtpmap:96 AMR/8000\r\na=fmtp:96 mode-set=4\r\n"),
                       &remote));
    StreamParams params;
    ASSERT_EQ(kSuccess, NegotiatedStream(local, remote, true, &params));
    EXPECT_EQ("mode-set=4;octet-align=0", params.encoderFmtp);
    EXPECT_EQ("octet-align=0", params.decoderFmtp);
}

} // namespace
