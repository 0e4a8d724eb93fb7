// AMR on the wire against sipp peers whose RTP end is the test's own socket: an offer names the
// octet-aligned layout, the bandwidth-efficient one, or a mix of which only some can be carried,
// and the packets the user agent then sends have the layout (and mode) the answer gave. Hostile
// payloads in place of the far end's packets are dropped and concealed while the call goes on.
#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "AmrPayload.h"
#include "CallTap.h"
#include "RtpEchoPeer.h"
#include "SoxAudio.h"
#include "ToneShare.h"
#include "ZsuaCallFixture.h"

namespace
{

using sipua::amr::Band;
using sipua::amr::FrameBits;

// The packets of |packets| that carry one AMR speech frame of |mode| in the given layout.
int PacketsOfLayout(const std::vector<std::vector<std::uint8_t>>& packets, bool octetAligned, int mode)
{
    const int bits = FrameBits(Band::Narrow, mode);
    int count = 0;
    for (const std::vector<std::uint8_t>& p : packets)
    {
        if (octetAligned)
        {
            // CMR 15 and the reserved bits, one entry (F 0, the mode, Q 1), the frame's octets.
            count += p.size() == static_cast<std::size_t>(2 + (bits + 7) / 8) && p[0] == 0xF0 &&
                     p[1] == ((mode << 3) | 0x04);
        }
        else
        {
            // CMR 15, F 0, the mode, Q 1: ten bits, then the frame's bits without a gap.
            const unsigned head = (static_cast<unsigned>(p.size() > 1 ? p[0] : 0) << 2) |
                                  (p.size() > 1 ? static_cast<unsigned>(p[1] >> 6) : 0u);
            count += p.size() == static_cast<std::size_t>((10 + bits + 7) / 8) &&
                     head == ((0xFu << 6) | (static_cast<unsigned>(mode) << 1) | 1u);
        }
    }
    return count;
}

class ZsuaAmrPayloadModeTest : public ZsuaCallFixture
{
protected:
    static constexpr int kPackets = 60;

    // Plays a 1 kHz tone into line 0 until the RTP peer has |count| packets, recording what the
    // line receives into |recording|; then ends the call.
    void ToneUntil(RtpEchoPeer& peer, std::size_t count, const std::string& recording)
    {
        std::string tone = environment_.File("tone1000.wav");
        ASSERT_TRUE(MakeToneWav(tone, 1000, 20));
        CallTap tap;
        ASSERT_TRUE(tap.Attach(0, tone, recording));
        EXPECT_TRUE(WaitUntil([&] { return peer.Received().size() >= count; }, 15000));
        tap.Detach();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    }

    // Registers alice with AMR alone and calls a sipp callee that answers with the format line
    // |answerFmtp| and media at the RTP peer.
    void CallCallee(SippProcess& callee, const std::string& answerFmtp)
    {
        callee.SetTimeoutSeconds(30);
        ASSERT_TRUE(callee.Start(
            CallDataFile("uas-amr.xml"),
            {"-m", "1", "-key", "sink_port", std::to_string(peer_.Port()), "-key", "answer_fmtp", answerFmtp},
            environment_.MakeDirectory("callee")));
        ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
        RegisterAlice(nullptr, L"AMR/8000");
        ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.LogText();
    }

    RtpEchoPeer peer_;
};

struct OfferCase
{
    const char* name;
    const char* formats;
    std::vector<std::string> attributes; // up to four
    const char* answerLine;              // the m-line of our answer
    const char* answerFmtp;              // a line our answer carries, "" for no fmtp
    bool octetAligned;                   // the layout of what we send
    int mode;                            // the mode of what we send
};

TEST_F(ZsuaAmrPayloadModeTest, AnOfferedLayoutIsAnsweredAndSent)
{
    const std::vector<OfferCase> cases = {
        {"octet-aligned",
         "96",
         {"a=rtpmap:96 AMR/8000", "a=fmtp:96 octet-align=1"},
         "RTP/AVP 96\r\n",
         "a=fmtp:96 octet-align=1\r\n",
         true,
         7},
        {"bandwidth-efficient", "97", {"a=rtpmap:97 AMR/8000"}, "RTP/AVP 97\r\n", "", false, 7},
        {"a mix that names ours",
         "98 97 96",
         {"a=rtpmap:98 AMR/8000", "a=fmtp:98 octet-align=1;crc=1", "a=rtpmap:97 AMR/8000",
          "a=rtpmap:96 AMR/8000\r\na=fmtp:96 octet-align=1"},
         "RTP/AVP 96\r\n",
         "a=fmtp:96 octet-align=1\r\n",
         true,
         7},
        {"a mix that falls back to bandwidth-efficient",
         "98 97",
         {"a=rtpmap:98 AMR/8000", "a=fmtp:98 octet-align=1;robust-sorting=1", "a=rtpmap:97 AMR/8000",
          "a=fmtp:97 mode-set=0,2"},
         "RTP/AVP 97\r\n",
         "a=fmtp:97 mode-set=0,2\r\n",
         false,
         2},
    };
    RegisterAlice(nullptr, L"AMR/8000");
    for (const OfferCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RtpEchoPeer peer;
        SippProcess caller;
        caller.SetTimeoutSeconds(30);
        std::vector<std::string> args = {"127.0.0.1:" + std::to_string(kamailio_.UdpPort()),
                                         "-m",
                                         "1",
                                         "-s",
                                         "carol",
                                         "-key",
                                         "callee",
                                         "alice",
                                         "-key",
                                         "sink_port",
                                         std::to_string(peer.Port()),
                                         "-key",
                                         "formats",
                                         c.formats};
        for (std::size_t i = 0; i < 4; ++i)
        {
            args.insert(args.end(), {"-key", "attr" + std::to_string(i + 1),
                                     i < c.attributes.size() ? c.attributes[i] : "a=x-none"});
        }
        ZsuaRecorder::Instance().Reset();
        ASSERT_TRUE(caller.Start(CallDataFile("uac-amr.xml"), args, environment_.MakeDirectory(c.name)));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_RINGING)) << caller.LogText();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_answer(0));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED));
        ToneUntil(peer, kPackets, environment_.File(std::string(c.name) + ".wav"));
        EXPECT_EQ(0, caller.Wait(kWaitMs)) << caller.ErrorTrace();

        const std::string trace = caller.MessageTrace();
        const std::size_t answer = trace.find("s=zel_media");
        ASSERT_NE(std::string::npos, answer) << trace;
        const std::string body = trace.substr(answer, 400);
        EXPECT_NE(std::string::npos, body.find(c.answerLine)) << body;
        EXPECT_NE(std::string::npos, body.find(*c.answerFmtp ? c.answerFmtp : "a=sendrecv")) << body;
        EXPECT_EQ(*c.answerFmtp != '\0', body.find("a=fmtp:") != std::string::npos) << body;
        const std::vector<std::vector<std::uint8_t>> received = peer.Received();
        EXPECT_GE(PacketsOfLayout(received, c.octetAligned, c.mode), kPackets / 2)
            << received.size() << " packets";
        EXPECT_EQ(0, PacketsOfLayout(received, !c.octetAligned, c.mode));
    }
}

// Our octet-aligned offer answered bandwidth-efficient with a mode set: both directions use the
// answer's layout, the encoder the highest mode of the set.
TEST_F(ZsuaAmrPayloadModeTest, TheAnswerDecidesTheLayoutOfOurOffer)
{
    SippProcess callee;
    ASSERT_NO_FATAL_FAILURE(CallCallee(callee, "a=fmtp:96 mode-set=1,4"));
    const std::string recording = environment_.File("echo.wav");
    ToneUntil(peer_, kPackets * 2, recording);
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    const std::string trace = callee.MessageTrace();
    EXPECT_NE(std::string::npos, trace.find("a=rtpmap:96 AMR/8000\r\na=fmtp:96 octet-align=1\r\n")) << trace;
    const std::vector<std::vector<std::uint8_t>> received = peer_.Received();
    EXPECT_GE(PacketsOfLayout(received, false, 4), kPackets);
    EXPECT_EQ(0, PacketsOfLayout(received, true, 4));
    // The echo comes back in that layout too, and is heard.
    ToneShare heard = MeasureTone(recording, 1000, 500);
    EXPECT_GE(heard.Share(), 0.9) << heard.withTone << " of " << heard.frames;
}

// The far end's mode requests are followed when its mode set allows them.
TEST_F(ZsuaAmrPayloadModeTest, TheFarEndsModeRequestIsFollowedWithinItsModeSet)
{
    SippProcess callee;
    ASSERT_NO_FATAL_FAILURE(CallCallee(callee, "a=fmtp:96 octet-align=1;mode-set=2,7"));
    std::string tone = environment_.File("tone1000.wav");
    ASSERT_TRUE(MakeToneWav(tone, 1000, 20));
    CallTap tap;
    ASSERT_TRUE(tap.Attach(0, tone, environment_.File("echo.wav")));
    // Mode 5 is outside the set: the encoder stays at the set's highest, 7.
    peer_.RequestMode(5);
    ASSERT_TRUE(WaitUntil([&] { return PacketsOfLayout(peer_.Received(), true, 7) >= kPackets; }, kWaitMs));
    EXPECT_EQ(0, PacketsOfLayout(peer_.Received(), true, 5));
    peer_.RequestMode(2);
    EXPECT_TRUE(
        WaitUntil([&] { return PacketsOfLayout(peer_.Received(), true, 2) >= kPackets / 2; }, kWaitMs));
    tap.Detach();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
}

// Silence: with voice activity detection on (the default) comfort-noise frames go out now and then
// after the first few; with it off, a speech frame every 20 ms.
TEST_F(ZsuaAmrPayloadModeTest, SilenceFollowsTheVadSetting)
{
    for (int vad : {1, 0})
    {
        SCOPED_TRACE(vad);
        zsua_set_g729_vad(vad);
        RtpEchoPeer peer;
        SippProcess callee;
        callee.SetTimeoutSeconds(30);
        ASSERT_TRUE(callee.Start(CallDataFile("uas-amr.xml"),
                                 {"-m", "1", "-key", "sink_port", std::to_string(peer.Port()), "-key",
                                  "answer_fmtp", "a=fmtp:96 octet-align=1"},
                                 environment_.MakeDirectory("callee" + std::to_string(vad))));
        ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
        if (vad == 1)
            RegisterAlice(nullptr, L"AMR/8000");
        ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED, 2 - vad)) << callee.LogText();
        // Two seconds of the call: 100 frames.
        const auto start = std::chrono::steady_clock::now();
        WaitUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(2); }, 3000);
        ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED, 2 - vad));
        EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
        const std::vector<std::vector<std::uint8_t>> received = peer.Received();
        int sid = 0;
        for (const auto& p : received)
            sid += p.size() == 7 && p[1] == ((8 << 3) | 0x04); // CMR, entry, the 39 bits of a SID
        if (vad == 1)
        {
            // The encoder's hangover sends a few speech frames before its first SID.
            EXPECT_GE(sid, 2);
            EXPECT_LE(PacketsOfLayout(received, true, 7), 8);
            EXPECT_LE(received.size(), 40u);
        }
        else
        {
            EXPECT_EQ(0, sid);
            EXPECT_GE(PacketsOfLayout(received, true, 7), 80);
        }
    }
    zsua_set_g729_vad(1);
}

// A table of payloads that lie, each in place of one echoed packet in five: every one is dropped
// and counted, the frames are concealed, and the call goes on with its sound.
TEST_F(ZsuaAmrPayloadModeTest, HostilePayloadsAreDroppedWhileTheCallGoesOn)
{
    auto padded = [](std::vector<std::uint8_t> head, std::size_t count)
    {
        head.insert(head.end(), count, 0x5A);
        return head;
    };
    const std::vector<std::vector<std::uint8_t>> hostile = {
        {0xF0},                         // a mode request and no frame
        {0xF0, 0xBC},                   // an entry that says more follow, then the end
        padded({0xF0, 0xFC}, 0),        // the same with no data
        padded({0xF0, 0x4C}, 6),        // another system's SID
        padded({0xF0, 0x74}, 20),       // a reserved frame type
        padded({0xF0, 0x3C}, 10),       // 12.2 kbit/s with 10 of its 31 octets
        padded({0xF0, 0xBC, 0x3C}, 31), // the second frame's bits missing
        padded({0xF0}, 40),             // frame type 11, another system's SID
        []
        {
            // thirteen entries, twelve saying more follow
            std::vector<std::uint8_t> toc{0xF0};
            toc.insert(toc.end(), 12, 0xFC);
            toc.push_back(0x7C);
            return toc;
        }(),
        padded({0x70, 0x3C}, 5), // a valid request (mode 7) with its frame cut
    };
    SippProcess callee;
    ASSERT_NO_FATAL_FAILURE(CallCallee(callee, "a=fmtp:96 octet-align=1"));
    // Once the stream runs: a jitter buffer that is still settling may skip a packet of its own.
    ASSERT_TRUE(WaitUntil([&] { return peer_.Received().size() >= 25; }, kWaitMs));
    peer_.Inject(hostile, 5);
    const std::string recording = environment_.File("echo.wav");
    ToneUntil(peer_, 5 * hostile.size() + kPackets, recording);
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
    ASSERT_EQ(hostile.size(), peer_.Injected());

    // Connected until we ended it.
    std::vector<int> states;
    for (const RecordedEvent& event : ZsuaRecorder::Instance().Events("call"))
        states.push_back(event.state);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(ZSUA_CALL_DISCONNECTED, states.back());
    EXPECT_EQ(1, std::count(states.begin(), states.end(), ZSUA_CALL_DISCONNECTED));
    ToneShare heard = MeasureTone(recording, 1000, 500);
    EXPECT_GE(heard.Share(), 0.8) << heard.withTone << " of " << heard.frames;
    std::vector<std::wstring> told;
    for (const auto& [level, text] : ZsuaRecorder::Instance().Logs())
    {
        if (text.rfind(L"AMR decoder: ", 0) == 0)
        {
            told.push_back(text);
            EXPECT_EQ(ZSUA_LOG_DEBUG, level);
        }
    }
    // Told once, at the end of the stream, with the count (a packet that came too late for the
    // jitter buffer under load never reaches the decoder).
    ASSERT_EQ(1u, told.size());
    std::wistringstream line(told[0]);
    std::wstring amr;
    std::wstring decoder;
    std::size_t dropped = 0;
    line >> amr >> decoder >> dropped;
    EXPECT_GE(dropped, hostile.size() / 2) << told[0];
    EXPECT_LE(dropped, hostile.size()) << told[0];
    EXPECT_NE(std::wstring::npos, told[0].find(L" malformed packets dropped (the first: ")) << told[0];
}

} // namespace
