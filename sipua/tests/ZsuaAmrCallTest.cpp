// AMR and AMR-WB calls through kamailio with baresip (its amr module, a codec list naming the one
// codec alone), placed and received: a 1 kHz tone played into our side of the call is heard at
// baresip's recording, baresip's 1 kHz tone at our speaker (a recording test sound card), each
// over nearly all of the call; the SDP of both sides carries the codec's rtpmap and fmtp lines.
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#include "BaresipPeer.h"
#include "CallTap.h"
#include "HeadsetCallFixture.h"
#include "SoxAudio.h"
#include "TestSoundCards.h"
#include "ToneShare.h"

namespace
{

constexpr int kCallMs = 5000;
constexpr int kSkipMs = 400; // set-up and tear-down of the audio at either end of a recording
constexpr double kMinShare = 0.95;

struct AmrCase
{
    const char* name;
    const wchar_t* ourCodecs;  // the codec list alice registers with
    const char* baresipCodecs; // baresip's audio_codecs
    const char* rtpmap;        // encoding and clock rate of the rtpmap line
    bool outgoing;             // alice calls bob, else bob calls alice
};

std::ostream& operator<<(std::ostream& out, const AmrCase& c)
{
    return out << c.name;
}

class ZsuaAmrCallTest : public HeadsetCallFixture, public ::testing::WithParamInterface<AmrCase>
{
};

TEST_P(ZsuaAmrCallTest, ToneIsHeardBothWays)
{
    const AmrCase& c = GetParam();
    BaresipPeer bob;
    BaresipPeer::Options options;
    options.proxyPort = kamailio_.UdpPort();
    options.toneSeconds = 30;
    options.audioCodecs = c.baresipCodecs;
    ASSERT_TRUE(bob.Start(options, environment_.MakeDirectory("baresip"))) << bob.LogText();
    RegisterAlice(nullptr, c.ourCodecs);
    const std::string stackLog = environment_.File("stack.log");
    ASSERT_EQ(ZSUA_SUCCESS,
              zsua_set_sip_stack_log(std::wstring(stackLog.begin(), stackLog.end()).c_str(), 4));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_and_micro_devices(L"Headset", L"Headset"));
    std::string tone = environment_.File("tone1000.wav");
    ASSERT_TRUE(MakeToneWav(tone, 1000, 10));

    ASSERT_NO_FATAL_FAILURE(ConnectWithBob(bob, c.outgoing));
    auto connected = std::chrono::steady_clock::now();
    CallTap tap;
    ASSERT_TRUE(tap.Attach(0, tone, environment_.File("received.wav")));
    usleep(kCallMs * 1000);
    tap.Detach();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_TRUE(bob.WaitForEvent("CALL_CLOSED", kWaitMs));
    // The shut-down closes the speaker's recording.
    zsua_disconnect();
    ASSERT_TRUE(WaitUntil(ApiClosed, kWaitMs));
    const int connectedFrames =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(ended - connected).count()) /
        20;
    const int minFrames = (connectedFrames - 2 * kSkipMs / 20) * 9 / 10;

    std::vector<std::string> speaker = CardRecordings(speaker_);
    ASSERT_FALSE(speaker.empty());
    ToneShare heard = MeasureTone(speaker.back(), 1000, kSkipMs);
    EXPECT_GE(heard.frames, minFrames);
    EXPECT_GE(heard.Share(), kMinShare) << heard.withTone << " of " << heard.frames;

    std::vector<std::string> bobs = bob.Recordings();
    ASSERT_FALSE(bobs.empty()) << bob.LogText();
    ToneShare sent = MeasureTone(bobs.back(), 1000, kSkipMs);
    EXPECT_GE(sent.frames, minFrames);
    EXPECT_GE(sent.Share(), kMinShare) << sent.withTone << " of " << sent.frames;
    auto frequency = RoughFrequency(bobs.back());
    ASSERT_TRUE(frequency.has_value());
    EXPECT_NEAR(1000.0, *frequency, 40.0);

    // Offer and answer: the codec alone besides telephone events, octet-aligned. Our offer takes
    // the dynamic payload type 96 (AMR) or 97 (AMR-WB), our answer the offer's.
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    for (const std::string& body : SdpBodies(ReadAll(stackLog)))
        (body.find("s=zel_media") != std::string::npos ? ours : theirs).push_back(body);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    const std::regex format(std::string("m=audio [0-9]+ RTP/AVP ([0-9]+) 101\r?\n[\\s\\S]*a=rtpmap:\\1 ") +
                            c.rtpmap + "\r?\na=fmtp:\\1 octet-align=1\r?\n");
    std::smatch offered;
    ASSERT_TRUE(std::regex_search(c.outgoing ? ours[0] : theirs[0], offered, format))
        << (c.outgoing ? ours[0] : theirs[0]);
    std::smatch answered;
    ASSERT_TRUE(std::regex_search(c.outgoing ? theirs[0] : ours[0], answered, format))
        << (c.outgoing ? theirs[0] : ours[0]);
    const std::string ourOfferPt = std::string(c.rtpmap).rfind("AMR-WB", 0) == 0 ? "97" : "96";
    EXPECT_EQ(c.outgoing ? ourOfferPt : offered[1].str(), c.outgoing ? offered[1].str() : answered[1].str());
}

class ZsuaAmrRegistrationTest : public ZsuaCallFixture
{
};

// An operator's list that names the AMR codecs is taken whole: the registration goes out.
TEST_F(ZsuaAmrRegistrationTest, ACodecListNamingAmrRegisters)
{
    RegisterAlice(nullptr, L"AMR\tAMR-WB\tPCMA");
    wchar_t* list = nullptr;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_codecs(&list));
    EXPECT_EQ(std::wstring(L"AMR/8000/1\tAMR-WB/16000/1\tPCMA/8000/1"), list);
    zsua_free_codecs(list);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ZsuaAmrCallTest,
    ::testing::Values(AmrCase{"AmrOutgoing", L"AMR/8000", "AMR/8000/1", "AMR/8000", true},
                      AmrCase{"AmrIncoming", L"AMR/8000", "AMR/8000/1", "AMR/8000", false},
                      AmrCase{"AmrWbOutgoing", L"AMR-WB/16000", "AMR-WB/16000/1", "AMR-WB/16000", true},
                      AmrCase{"AmrWbIncoming", L"AMR-WB/16000", "AMR-WB/16000/1", "AMR-WB/16000", false}),
    [](const ::testing::TestParamInfo<AmrCase>& info) { return std::string(info.param.name); });

} // namespace
