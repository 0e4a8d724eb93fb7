// Each SDES suite end to end: alice (SRTP mandatory) calls a sipp far end whose answer takes one
// line of her offer, AES_CM_128_HMAC_SHA1_80 or AES_CM_128_HMAC_SHA1_32, with a key of the test's;
// the far end's media is an SRTP echo over libsrtp that authenticates and decrypts what alice
// sends with the key of her offer's line, and sends it back protected with its own key. Alice's
// packets carry the suite's tag, every one authenticates, and her own tone comes back to her
// speaker over nearly all of the call.
#include <bctoolbox/crypto.h>
#include <poll.h>
#include <srtp.h>

#include <atomic>
#include <cstring>
#include <random>
#include <regex>
#include <thread>

#include "CallTap.h"
#include "HeadsetCallFixture.h"
#include "SoxAudio.h"
#include "SrtpProtection.h"
#include "TestSoundCards.h"
#include "ToneShare.h"

namespace
{

constexpr int kCallMs = 3000;
constexpr int kSkipMs = 400;
constexpr double kMinShare = 0.95;
constexpr std::size_t kMasterKey = 30;

std::string Base64(const std::string& bytes)
{
    unsigned char text[64] = {};
    std::size_t length = sizeof text;
    bctbx_base64_encode(text, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return std::string(reinterpret_cast<char*>(text), length);
}

std::string FromBase64(const std::string& text)
{
    unsigned char bytes[64] = {};
    std::size_t length = sizeof bytes;
    if (bctbx_base64_decode(bytes, &length, reinterpret_cast<const unsigned char*>(text.data()),
                            text.size()) != 0)
        return std::string();
    return std::string(reinterpret_cast<char*>(bytes), length);
}

srtp_t Context(bool tag32, const std::string& key, bool outbound)
{
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    if (tag32)
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    else
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    std::string master = key;
    policy.key = reinterpret_cast<unsigned char*>(&master[0]);
    srtp_t context = nullptr;
    if (!sipua::SrtpCryptoReady())
        return nullptr;
    return srtp_create(&context, &policy) == srtp_err_status_ok ? context : nullptr;
}

// The far end's RTP: every SRTP packet that arrives is authenticated and decrypted with the
// caller's key, given an SSRC of its own, protected with the far end's key and sent back.
class SrtpEchoPeer
{
public:
    SrtpEchoPeer(bool tag32, const std::string& farKey) : tag32_(tag32), farKey_(farKey)
    {
        fd_ = BoundUdpPair(&port_);
    }
    ~SrtpEchoPeer()
    {
        Stop();
        if (port_)
            close(fd_);
    }

    // Ends the echo and frees its contexts.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (srtp_t* context : {&inbound_, &outbound_})
        {
            if (*context)
                srtp_dealloc(*context);
            *context = nullptr;
        }
    }

    int Port() const { return port_; }
    // Starts echoing with |callerKey|, the key of the caller's offered line.
    bool Start(const std::string& callerKey)
    {
        inbound_ = Context(tag32_, callerKey, false);
        outbound_ = Context(tag32_, farKey_, true);
        if (!inbound_ || !outbound_ || !port_)
            return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    std::atomic<int> authenticated{0};
    std::atomic<int> refused{0};
    std::atomic<int> trailer{-1}; // bytes of the last authenticated packet's tag

private:
    void Run()
    {
        unsigned char buffer[2048];
        while (!stop_)
        {
            pollfd entry{fd_, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t size = recvfrom(fd_, buffer, sizeof buffer - SRTP_MAX_TRAILER_LEN, 0,
                                    reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 12 || (buffer[0] & 0xC0) != 0x80)
                continue;
            int plain = static_cast<int>(size);
            if (srtp_unprotect(inbound_, buffer, &plain) != srtp_err_status_ok)
            {
                ++refused;
                continue;
            }
            ++authenticated;
            trailer = static_cast<int>(size) - plain;
            const std::uint32_t ssrc = htonl(0x5eed1234);
            std::memcpy(buffer + 8, &ssrc, sizeof ssrc);
            int protectedSize = plain;
            if (srtp_protect(outbound_, buffer, &protectedSize) == srtp_err_status_ok)
                sendto(fd_, buffer, static_cast<std::size_t>(protectedSize), 0,
                       reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    bool tag32_;
    std::string farKey_;
    int fd_ = -1;
    int port_ = 0;
    srtp_t inbound_ = nullptr;
    srtp_t outbound_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct SuiteCase
{
    const char* name;
    const char* tag; // the offered line the answer takes
    const char* suite;
    bool tag32;
    int tagBytes;
};

std::ostream& operator<<(std::ostream& out, const SuiteCase& c)
{
    return out << c.name;
}

class ZsuaSrtpSuiteTest : public HeadsetCallFixture, public ::testing::WithParamInterface<SuiteCase>
{
};

TEST_P(ZsuaSrtpSuiteTest, AnsweredLineProtectsBothWays)
{
    const SuiteCase& c = GetParam();
    std::random_device random;
    std::string farKey;
    for (std::size_t i = 0; i < kMasterKey; ++i)
        farKey += static_cast<char>(random() & 0xff);
    SrtpEchoPeer echo(c.tag32, farKey);
    ASSERT_NE(0, echo.Port());
    SippProcess callee;
    callee.SetTimeoutSeconds(20);
    ASSERT_TRUE(
        callee.Start(CallDataFile("uas-sdes.xml"),
                     {"-m", "1", "-key", "srtp_port", std::to_string(echo.Port()), "-key", "crypto_tag",
                      c.tag, "-key", "crypto_suite", c.suite, "-key", "crypto_key", Base64(farKey)},
                     environment_.MakeDirectory("sipp-callee")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_srtp(1));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_and_micro_devices(L"Headset", L"Headset"));
    std::string tone = environment_.File("tone1000.wav");
    ASSERT_TRUE(MakeToneWav(tone, 1000, 10));

    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.MessageTrace();
    std::smatch offered;
    const std::string trace = callee.MessageTrace();
    ASSERT_TRUE(std::regex_search(
        trace, offered,
        std::regex(std::string("a=crypto:") + c.tag + " " + c.suite + " inline:([A-Za-z0-9+/=]+)\r?\n")))
        << trace;
    ASSERT_TRUE(echo.Start(FromBase64(offered[1].str())));
    ASSERT_NO_FATAL_FAILURE(TalkAndHangUp(tone, kCallMs));
    EXPECT_EQ(0, callee.Wait(10000)) << callee.ErrorTrace();
    echo.Stop();
    zsua_disconnect();
    ASSERT_TRUE(WaitUntil(ApiClosed, kWaitMs));

    EXPECT_GE(echo.authenticated.load(), kCallMs / 20 * 9 / 10);
    EXPECT_EQ(0, echo.refused.load());
    EXPECT_EQ(c.tagBytes, echo.trailer.load());
    std::vector<std::string> speaker = CardRecordings(speaker_);
    ASSERT_FALSE(speaker.empty());
    ToneShare heard = MeasureTone(speaker.back(), 1000, kSkipMs);
    EXPECT_GE(heard.frames, (kCallMs - 2 * kSkipMs) / 20 * 9 / 10);
    EXPECT_GE(heard.Share(), kMinShare) << heard.withTone << " of " << heard.frames;
}

INSTANTIATE_TEST_SUITE_P(
    Suites, ZsuaSrtpSuiteTest,
    ::testing::Values(SuiteCase{"AesCm128HmacSha1_80", "1", "AES_CM_128_HMAC_SHA1_80", false, 10},
                      SuiteCase{"AesCm128HmacSha1_32", "2", "AES_CM_128_HMAC_SHA1_32", true, 4}),
    [](const ::testing::TestParamInfo<SuiteCase>& info) { return std::string(info.param.name); });

} // namespace
