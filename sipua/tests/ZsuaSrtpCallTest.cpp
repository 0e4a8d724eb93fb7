// SRTP on request: alice's account set to mandatory SRTP calls and is called by baresip with its
// srtp module set to "srtp-mand" through kamailio. Both offers and answers carry RTP/SAVP with SDES
// lines (the stack log shows them, their keys hidden), a 1 kHz tone is heard both ways over nearly
// all of the call, the stream and the call report say SRTP is on, and packets tampered with on
// the way are refused, counted and never played. A plain offer to the account is refused with 488
// before it rings; with SRTP off the account refuses a secure offer and calls in plain RTP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#include "BaresipPeer.h"
#include "CallTap.h"
#include "GzipLines.h"
#include "HeadsetCallFixture.h"
#include "PeerFiles.h"
#include "SoxAudio.h"
#include "TestSoundCards.h"
#include "ToneShare.h"

namespace
{

constexpr int kCallMs = 4000;
constexpr int kSkipMs = 400; // set-up and tear-down of the audio at either end of a recording
constexpr double kMinShare = 0.95;
constexpr int kTamperedPackets = 50;

// The network path under one call slot's media as a test double: what the session sends leaves by
// its own sockets; of what arrives, the next |tamper| RTP packets get one payload byte changed on
// the way, as a meddler in the path would.
class TamperingPath : public sipua::MediaTransport
{
public:
    explicit TamperingPath(RtpSession* session) : session_(session)
    {
        RtpTransport* rtp = nullptr;
        RtpTransport* rtcp = nullptr;
        rtp_session_get_transports(session, &rtp, &rtcp);
        for (Endpoint* endpoint : {&rtp_, &rtcp_})
        {
            endpoint->owner = this;
            endpoint->rtp = endpoint == &rtp_;
            endpoint->transport.data = endpoint;
            endpoint->transport.session = session;
            endpoint->transport.t_getsocket = &TamperingPath::Socket;
            endpoint->transport.t_sendto = &TamperingPath::SendTo;
            endpoint->transport.t_recvfrom = &TamperingPath::RecvFrom;
            endpoint->transport.t_close = [](RtpTransport*) {};
            endpoint->transport.t_destroy = [](RtpTransport*) {};
        }
        meta_rtp_transport_set_endpoint(rtp, &rtp_.transport);
        meta_rtp_transport_set_endpoint(rtcp, &rtcp_.transport);
    }
    ~TamperingPath() override
    {
        RtpTransport* rtp = nullptr;
        RtpTransport* rtcp = nullptr;
        rtp_session_get_transports(session_, &rtp, &rtcp);
        meta_rtp_transport_set_endpoint(rtp, nullptr);
        meta_rtp_transport_set_endpoint(rtcp, nullptr);
    }
    sipua::Status MediaStart() override { return sipua::kSuccess; }
    sipua::Status MediaStop() override { return sipua::kSuccess; }

    static std::atomic<int> tamper;   // RTP packets still to change
    static std::atomic<int> tampered; // RTP packets changed

private:
    struct Endpoint
    {
        TamperingPath* owner = nullptr;
        bool rtp = true;
        RtpTransport transport{};
    };

    static ortp_socket_t Socket(RtpTransport* t)
    {
        auto* endpoint = static_cast<Endpoint*>(t->data);
        RtpSession* session = endpoint->owner->session_;
        return endpoint->rtp ? session->rtp.gs.socket : session->rtcp.gs.socket;
    }
    static int SendTo(RtpTransport* t, mblk_t* msg, int flags, const sockaddr* to, socklen_t length)
    {
        auto* endpoint = static_cast<Endpoint*>(t->data);
        return rtp_session_sendto(endpoint->owner->session_, endpoint->rtp, msg, flags, to, length);
    }
    static int RecvFrom(RtpTransport* t, mblk_t* msg, int flags, sockaddr* from, socklen_t* length)
    {
        auto* endpoint = static_cast<Endpoint*>(t->data);
        int got = rtp_session_recvfrom(endpoint->owner->session_, endpoint->rtp, msg, flags, from, length);
        if (endpoint->rtp && got > 40 && tamper.load() > 0)
        {
            --tamper;
            ++tampered;
            msg->b_wptr[24] ^= 0x5a; // inside the encrypted payload
        }
        return got;
    }

    RtpSession* session_;
    Endpoint rtp_;
    Endpoint rtcp_;
};

std::atomic<int> TamperingPath::tamper{0};
std::atomic<int> TamperingPath::tampered{0};

sipua::Status MakeTamperingPath(RtpSession* session, int, sipua::MediaTransport** transport, void*)
{
    *transport = new TamperingPath(session);
    return sipua::kSuccess;
}

struct Direction
{
    const char* name;
    bool outgoing; // alice calls bob, else bob calls alice
};

std::ostream& operator<<(std::ostream& out, const Direction& d)
{
    return out << d.name;
}

class ZsuaSrtpCallTest : public HeadsetCallFixture
{
protected:
    void SetUp() override
    {
        HeadsetCallFixture::SetUp();
        stackLog_ = environment_.File("stack.log");
    }

    // bob in baresip with SRTP as |encryption| ("srtp-mand"; empty: plain RTP), answering at once.
    bool StartBob(BaresipPeer& bob, const std::string& encryption)
    {
        BaresipPeer::Options options;
        options.proxyPort = kamailio_.UdpPort();
        options.toneSeconds = 30;
        options.mediaEncryption = encryption;
        return bob.Start(options, environment_.MakeDirectory("baresip"));
    }

    // alice registered, her calls with SRTP |mandatory|, the stack log on, the test card in use.
    void RegisterWithSrtp(int mandatory)
    {
        ASSERT_NO_FATAL_FAILURE(RegisterAlice());
        ASSERT_EQ(ZSUA_SUCCESS, zsua_set_srtp(mandatory));
        ASSERT_EQ(ZSUA_SUCCESS,
                  zsua_set_sip_stack_log(std::wstring(stackLog_.begin(), stackLog_.end()).c_str(), 4));
        ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_and_micro_devices(L"Headset", L"Headset"));
    }

    // The stream of line 0 (null without a call) and whether it runs SRTP.
    static const sipua::CallStream* Stream(bool* secured = nullptr)
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        const sipua::CallStream* stream = sipua::internal_data.calls->pjsua_call_get_stream(0);
        if (secured)
            *secured = stream && stream->Secured();
        return stream;
    }

    // Plays |tone| into the call for |ms| while recording what it receives; then hangs up.
    void Talk(BaresipPeer& bob, int ms)
    {
        std::string tone = environment_.File("tone1000.wav");
        ASSERT_TRUE(MakeToneWav(tone, 1000, 10));
        ASSERT_NO_FATAL_FAILURE(TalkAndHangUp(tone, ms));
        EXPECT_TRUE(bob.WaitForEvent("CALL_CLOSED", kWaitMs));
    }

    // The shut-down closes the speaker's recording.
    static void Disconnect()
    {
        zsua_disconnect();
        ASSERT_TRUE(WaitUntil(ApiClosed, kWaitMs));
    }

    ToneShare HeardBySpeaker() const
    {
        std::vector<std::string> speaker = CardRecordings(speaker_);
        return speaker.empty() ? ToneShare{} : MeasureTone(speaker.back(), 1000, kSkipMs);
    }

    static ToneShare HeardByBob(const BaresipPeer& bob)
    {
        std::vector<std::string> bobs = bob.Recordings();
        return bobs.empty() ? ToneShare{} : MeasureTone(bobs.back(), 1000, kSkipMs);
    }

    std::string stackLog_;
};

class ZsuaSrtpDirectionTest : public ZsuaSrtpCallTest, public ::testing::WithParamInterface<Direction>
{
};

TEST_P(ZsuaSrtpDirectionTest, ProtectedCallCarriesToneBothWays)
{
    const Direction& d = GetParam();
    BaresipPeer bob;
    ASSERT_TRUE(StartBob(bob, "srtp-mand")) << bob.LogText();
    ASSERT_NO_FATAL_FAILURE(RegisterWithSrtp(1));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"set_srtp: SRTP mandatory"));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_call_diagnostics_set_enabled(1));
    ASSERT_NO_FATAL_FAILURE(ConnectWithBob(bob, d.outgoing));
    bool secured = false;
    const sipua::CallStream* stream = Stream(&secured);
    ASSERT_NE(nullptr, stream);
    EXPECT_TRUE(secured);
    const std::string report = environment_.File("report.txt");
    ASSERT_EQ(ZSUA_SUCCESS,
              zsua_call_diagnostics_start_call_report(0, std::wstring(report.begin(), report.end()).c_str()));
    ASSERT_NO_FATAL_FAILURE(Talk(bob, kCallMs));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("report", 1, kWaitMs));
    std::vector<std::string> summary = GunzipLines(report + ".gz");
    ASSERT_GT(summary.size(), 3u);
    EXPECT_EQ("    SRTP: ON", summary[3]);
    EXPECT_NE(std::string::npos, bob.LogText().find("SRTP is Enabled")) << bob.LogText();
    // Nothing but baresip's first RTCP packets (one or two were seen), sent in plain as its stream
    // starts, before its own SRTP runs.
    EXPECT_EQ(0u, stream->SrtpRefusedRtp());
    EXPECT_LE(stream->SrtpRefusedRtcp(), 3u);
    ASSERT_NO_FATAL_FAILURE(Disconnect());

    ToneShare heard = HeardBySpeaker();
    EXPECT_GE(heard.frames, (kCallMs - 2 * kSkipMs) / 20 * 9 / 10);
    EXPECT_GE(heard.Share(), kMinShare) << heard.withTone << " of " << heard.frames;
    ToneShare sent = HeardByBob(bob);
    EXPECT_GE(sent.frames, (kCallMs - 2 * kSkipMs) / 20 * 9 / 10);
    EXPECT_GE(sent.Share(), kMinShare) << sent.withTone << " of " << sent.frames;

    // Offer and answer: RTP/SAVP with SDES lines; ours offer both suites and answer one of the
    // offered lines; no key reaches the log.
    const std::string log = ReadAll(stackLog_);
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    for (const std::string& body : SdpBodies(log))
        (body.find("s=zel_media") != std::string::npos ? ours : theirs).push_back(body);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    const std::regex secure("m=audio [0-9]+ RTP/SAVP ");
    const std::regex line("a=crypto:([0-9]+) (AES_CM_128_HMAC_SHA1_(80|32)) inline:<hidden>");
    for (const std::string& body : {ours[0], theirs[0]})
        EXPECT_TRUE(std::regex_search(body, secure)) << body;
    if (d.outgoing)
    {
        EXPECT_NE(std::string::npos, ours[0].find("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:<hidden>"))
            << ours[0];
        EXPECT_NE(std::string::npos, ours[0].find("a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:<hidden>"))
            << ours[0];
        EXPECT_TRUE(std::regex_search(theirs[0], line)) << theirs[0];
    }
    else
    {
        std::smatch answered;
        ASSERT_TRUE(std::regex_search(ours[0], answered, line)) << ours[0];
        // The first offered line of a suite this agent speaks, with its tag.
        std::smatch offered;
        ASSERT_TRUE(std::regex_search(theirs[0], offered,
                                      std::regex("a=crypto:([0-9]+) (AES_CM_128_HMAC_SHA1_(80|32)) ")))
            << theirs[0];
        EXPECT_EQ(offered[1].str(), answered[1].str());
        EXPECT_EQ(offered[2].str(), answered[2].str());
    }
    EXPECT_FALSE(std::regex_search(log, std::regex("inline:[A-Za-z0-9+/]{8}")));
}

INSTANTIATE_TEST_SUITE_P(Directions, ZsuaSrtpDirectionTest,
                         ::testing::Values(Direction{"Outgoing", true}, Direction{"Incoming", false}),
                         [](const ::testing::TestParamInfo<Direction>& info)
                         { return std::string(info.param.name); });

// Packets changed on the way fail authentication: each is refused and counted, and none reaches
// the speaker, which stays silent while they arrive.
TEST_F(ZsuaSrtpCallTest, TamperedPacketsAreRefusedNotPlayed)
{
    BaresipPeer bob;
    ASSERT_TRUE(StartBob(bob, "srtp-mand")) << bob.LogText();
    ASSERT_NO_FATAL_FAILURE(RegisterWithSrtp(1));
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        sipua::internal_data.calls->CloseMedia();
        sipua::MediaTransportConfig config;
        config.hook = &MakeTamperingPath;
        ASSERT_EQ(sipua::kSuccess, sipua::internal_data.calls->pjsua_media_subsys_start_with_conf(config));
    }
    ASSERT_NO_FATAL_FAILURE(ConnectWithBob(bob, true));
    const sipua::CallStream* stream = Stream();
    ASSERT_NE(nullptr, stream);
    usleep(1500000);
    TamperingPath::tampered = 0;
    TamperingPath::tamper = kTamperedPackets;
    ASSERT_TRUE(WaitUntil([] { return TamperingPath::tampered.load() == kTamperedPackets; }, kWaitMs));
    usleep(1500000);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(static_cast<std::uint64_t>(kTamperedPackets), stream->SrtpRefusedRtp());
    ASSERT_NO_FATAL_FAILURE(Disconnect());

    // The tone before and after, and a silence of the tampered packets' length (less what the
    // decoder's concealment fills in) between.
    std::vector<std::string> speaker = CardRecordings(speaker_);
    ASSERT_FALSE(speaker.empty());
    std::vector<short> samples = tone_analysis::Samples(speaker.back());
    std::vector<bool> tone;
    for (std::size_t begin = 8000; begin + tone_analysis::kFrame <= samples.size();
         begin += tone_analysis::kFrame)
        tone.push_back(tone_analysis::Sounds(samples, begin, tone_analysis::kFrame, 1000));
    // The silence after the hang-up (until the shut-down closes the recording) is no gap.
    while (!tone.empty() && !tone.back())
        tone.pop_back();
    // The longest run of silent frames, and the tone frames on either side of it.
    std::size_t longestGap = 0;
    std::size_t gapEnd = 0;
    for (std::size_t i = 0, gap = 0; i < tone.size(); ++i)
    {
        gap = tone[i] ? 0 : gap + 1;
        if (gap > longestGap)
        {
            longestGap = gap;
            gapEnd = i + 1;
        }
    }
    auto toneBefore = std::count(tone.begin(), tone.begin() + static_cast<long>(gapEnd - longestGap), true);
    auto toneAfter = std::count(tone.begin() + static_cast<long>(gapEnd), tone.end(), true);
    EXPECT_GE(toneBefore, 20);
    EXPECT_GE(toneAfter, 20);
    EXPECT_GE(longestGap, static_cast<std::size_t>(kTamperedPackets - 15));
}

// A plain offer to an account that requires SRTP is refused with 488 at once: it never rings.
TEST_F(ZsuaSrtpCallTest, PlainOfferToMandatoryAccountIsRefused488)
{
    ASSERT_NO_FATAL_FAILURE(RegisterWithSrtp(1));
    SippProcess caller;
    StartCaller(caller, "X-Test-Mode: ring");
    EXPECT_EQ(0, caller.Wait(15000)) << caller.ErrorTrace();
    EXPECT_NE(std::string::npos, caller.MessageTrace().find("SIP/2.0 488")) << caller.MessageTrace();
    EXPECT_TRUE(ZsuaRecorder::Instance().Events("call").empty());
}

// A call of the account whose answer has no SDES keys cannot run protected: it is hung up at once.
TEST_F(ZsuaSrtpCallTest, PlainAnswerEndsTheCall)
{
    SippProcess callee;
    callee.SetTimeoutSeconds(20);
    ASSERT_TRUE(callee.Start(PeerFile("uas.xml"), {"-m", "1"}, environment_.MakeDirectory("sipp-callee")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
    ASSERT_NO_FATAL_FAILURE(RegisterWithSrtp(1));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED)) << callee.MessageTrace();
    EXPECT_EQ(0, callee.Wait(10000)) << callee.ErrorTrace();
    EXPECT_NE(std::string::npos, callee.MessageTrace().find("BYE sip:")) << callee.MessageTrace();
    std::vector<int> states = ZsuaRecorder::Instance().CallStates(0);
    EXPECT_EQ(states.end(), std::find(states.begin(), states.end(), ZSUA_CALL_CONNECTED));
}

// With SRTP off the account calls in plain RTP and refuses an offer that requires SRTP.
TEST_F(ZsuaSrtpCallTest, WithSrtpOffCallsArePlainAndSecureOffersRefused)
{
    BaresipPeer bob;
    ASSERT_TRUE(StartBob(bob, "")) << bob.LogText();
    ASSERT_NO_FATAL_FAILURE(RegisterWithSrtp(0));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"set_srtp: SRTP disabled"));
    ASSERT_NO_FATAL_FAILURE(ConnectWithBob(bob, true));
    bool secured = true;
    ASSERT_NE(nullptr, Stream(&secured));
    EXPECT_FALSE(secured);
    ASSERT_NO_FATAL_FAILURE(Talk(bob, 1500));
    EXPECT_GE(HeardByBob(bob).Share(), kMinShare);
    const std::string log = ReadAll(stackLog_);
    EXPECT_EQ(std::string::npos, log.find("a=crypto:"));
    EXPECT_EQ(std::string::npos, log.find("RTP/SAVP"));

    BaresipPeer carol;
    BaresipPeer::Options options;
    options.user = "carol";
    options.password = "carolpw";
    options.proxyPort = kamailio_.UdpPort();
    options.mediaEncryption = "srtp-mand";
    ASSERT_TRUE(carol.Start(options, environment_.MakeDirectory("carol"))) << carol.LogText();
    ZsuaRecorder::Instance().Reset();
    ASSERT_TRUE(carol.Dial("sip:alice@sip.test"));
    ASSERT_TRUE(carol.WaitForEvent("CALL_CLOSED", kWaitMs)) << carol.LogText();
    bool refused = false;
    for (const BaresipPeer::Message& event : carol.Events())
        refused = refused || (event.type == "CALL_CLOSED" && event.json.find("488") != std::string::npos);
    EXPECT_TRUE(refused) << carol.LogText();
    EXPECT_TRUE(ZsuaRecorder::Instance().Events("call").empty());
}

} // namespace
