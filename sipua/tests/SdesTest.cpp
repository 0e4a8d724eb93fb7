// SDES in SDP: which "a=crypto" lines this agent can use, the line it answers, the keys an offer
// and its answer agree on, which offers suit a call with and without SRTP, and the hiding of keys
// in log text.
#include <belle-sip/belle-sip.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sdes.h"
#include "SdpNegotiator.h"

namespace
{

using sipua::SdpCrypto;
using sipua::SrtpSuite;

// 30 bytes: "0123456789abcdefghijklmnopqrst".
constexpr const char* kKey = "MDEyMzQ1Njc4OWFiY2RlZmdoaWprbG1ub3BxcnN0";
constexpr const char* kOtherKey = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVowMTIz";

// belle-sip's SDP objects made on this thread belong to a pool, as on the stack thread.
class SdesTest : public ::testing::Test
{
protected:
    void SetUp() override { pool_ = belle_sip_object_pool_push(); }
    void TearDown() override { belle_sip_object_unref(pool_); }

    belle_sip_object_pool_t* pool_ = nullptr;
};

SdpCrypto Parsed(const std::string& value)
{
    SdpCrypto crypto;
    EXPECT_TRUE(sipua::ParseCryptoAttribute(value, &crypto)) << value;
    return crypto;
}

TEST_F(SdesTest, LinesThisAgentCanUse)
{
    struct Case
    {
        std::string value;
        bool usable;
        SrtpSuite suite;
    };
    const std::string key = kKey;
    const Case cases[] = {
        {"1 AES_CM_128_HMAC_SHA1_80 inline:" + key, true, SrtpSuite::AesCm128HmacSha1_80},
        {"2 AES_CM_128_HMAC_SHA1_32 inline:" + key, true, SrtpSuite::AesCm128HmacSha1_32},
        {"3 AES_CM_128_HMAC_SHA1_80 inline:" + key + "|2^31", true, SrtpSuite::AesCm128HmacSha1_80},
        {"4 AES_CM_128_HMAC_SHA1_80 inline:" + key + "|1048576", true, SrtpSuite::AesCm128HmacSha1_80},
        {"5 AES_CM_128_HMAC_SHA1_80 inline:" + key + " WSH=128", true, SrtpSuite::AesCm128HmacSha1_80},
        // A master key identifier, or several keys (told apart by it).
        {"6 AES_CM_128_HMAC_SHA1_80 inline:" + key + "|2^20|1:4", false, SrtpSuite::AesCm128HmacSha1_80},
        {"7 AES_CM_128_HMAC_SHA1_80 inline:" + key + "|1:4", false, SrtpSuite::AesCm128HmacSha1_80},
        {"8 AES_CM_128_HMAC_SHA1_80 inline:" + key + ";inline:" + kOtherKey, false,
         SrtpSuite::AesCm128HmacSha1_80},
        // Session parameters that would change the protection.
        {"9 AES_CM_128_HMAC_SHA1_80 inline:" + key + " UNENCRYPTED_SRTP", false,
         SrtpSuite::AesCm128HmacSha1_80},
        {"10 AES_CM_128_HMAC_SHA1_80 inline:" + key + " KDR=1", false, SrtpSuite::AesCm128HmacSha1_80},
        // Keys of another length, or no base64 at all.
        {"11 AES_CM_128_HMAC_SHA1_80 inline:MDEyMzQ1Njc4OWFiY2RlZg==", false, SrtpSuite::AesCm128HmacSha1_80},
        {"12 AES_CM_128_HMAC_SHA1_80 inline:%%%%%%%%", false, SrtpSuite::AesCm128HmacSha1_80},
        {"13 AES_CM_128_HMAC_SHA1_80 uri:https://example.invalid/key", false, SrtpSuite::AesCm128HmacSha1_80},
        // Suites of other lengths and kinds.
        {"14 AEAD_AES_256_GCM inline:" + key, false, SrtpSuite::None},
        {"15 AES_256_CM_HMAC_SHA1_80 inline:" + key, false, SrtpSuite::None},
        {"16 aes_cm_128_hmac_sha1_80 inline:" + key, false, SrtpSuite::None},
    };
    for (const Case& c : cases)
    {
        SrtpSuite suite = SrtpSuite::None;
        std::string master;
        EXPECT_EQ(c.usable, sipua::UsableCrypto(Parsed(c.value), &suite, &master)) << c.value;
        EXPECT_EQ(c.suite, suite) << c.value;
        if (c.usable)
        {
            EXPECT_EQ("0123456789abcdefghijklmnopqrst", master) << c.value;
        }
    }
}

TEST_F(SdesTest, AttributesThatAreNoCryptoLines)
{
    for (const std::string value :
         {"", "1", "1 AES_CM_128_HMAC_SHA1_80", "0 AES_CM_128_HMAC_SHA1_80 inline:x",
          "1234567890 AES_CM_128_HMAC_SHA1_80 inline:x", "x AES inline:x",
          "-1 AES_CM_128_HMAC_SHA1_80 inline:x"})
    {
        SdpCrypto crypto;
        EXPECT_FALSE(sipua::ParseCryptoAttribute(value, &crypto)) << value;
    }
    SdpCrypto crypto = Parsed("123456789 AES_CM_128_HMAC_SHA1_32 inline:abc|2^20 WSH=64 ");
    EXPECT_EQ(123456789u, crypto.tag);
    EXPECT_EQ("AES_CM_128_HMAC_SHA1_32", crypto.suite);
    EXPECT_EQ("inline:abc|2^20", crypto.keyParams);
    EXPECT_EQ("WSH=64", crypto.sessionParams);
}

TEST_F(SdesTest, OfferAnswerAndAgreedKeys)
{
    sipua::SdesKeys ours;
    ASSERT_EQ(sipua::kSuccess, ours.Generate());
    sipua::SdesKeys again;
    ASSERT_EQ(sipua::kSuccess, again.Generate());
    std::vector<SdpCrypto> offer = ours.OfferLines();
    ASSERT_EQ(2u, offer.size());
    EXPECT_EQ(1u, offer[0].tag);
    EXPECT_EQ("AES_CM_128_HMAC_SHA1_80", offer[0].suite);
    EXPECT_EQ(2u, offer[1].tag);
    EXPECT_EQ("AES_CM_128_HMAC_SHA1_32", offer[1].suite);
    EXPECT_NE(offer[0].keyParams, offer[1].keyParams);
    EXPECT_NE(offer[0].keyParams, again.OfferLines()[0].keyParams);

    // The far end's offer: a suite this agent does not speak first, then the 32-bit one.
    const std::vector<SdpCrypto> theirs = {
        Parsed(std::string("5 AEAD_AES_256_GCM inline:") + kKey),
        Parsed(std::string("7 AES_CM_128_HMAC_SHA1_32 inline:") + kOtherKey),
        Parsed(std::string("9 AES_CM_128_HMAC_SHA1_80 inline:") + kKey)};
    SdpCrypto answer;
    ASSERT_TRUE(ours.AnswerLine(theirs, &answer));
    EXPECT_EQ(7u, answer.tag);
    EXPECT_EQ("AES_CM_128_HMAC_SHA1_32", answer.suite);
    EXPECT_EQ(offer[1].keyParams, answer.keyParams); // the call's key of that suite
    EXPECT_FALSE(ours.AnswerLine({theirs[0]}, &answer));
    EXPECT_FALSE(ours.AnswerLine({}, &answer));

    SrtpSuite suite;
    std::string ourKey;
    ASSERT_TRUE(sipua::UsableCrypto(offer[1], &suite, &ourKey));
    sipua::SrtpKeys keys;
    ASSERT_TRUE(sipua::AgreedSrtpKeys({answer}, theirs, false, &keys));
    EXPECT_EQ(SrtpSuite::AesCm128HmacSha1_32, keys.suite);
    EXPECT_EQ(ourKey, keys.sendKey);
    EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", keys.recvKey);

    // As the offerer: the answer's line pairs with the offered line of its tag and suite.
    ASSERT_TRUE(sipua::UsableCrypto(offer[0], &suite, &ourKey));
    ASSERT_TRUE(sipua::AgreedSrtpKeys(
        offer, {Parsed(std::string("1 AES_CM_128_HMAC_SHA1_80 inline:") + kKey)}, true, &keys));
    EXPECT_EQ(SrtpSuite::AesCm128HmacSha1_80, keys.suite);
    EXPECT_EQ(ourKey, keys.sendKey);
    EXPECT_EQ("0123456789abcdefghijklmnopqrst", keys.recvKey);
    // An answer of a tag never offered, of another suite under an offered tag, or of an unusable
    // key agrees on nothing.
    for (const std::string& line : {std::string("3 AES_CM_128_HMAC_SHA1_80 inline:") + kKey,
                                    std::string("1 AES_CM_128_HMAC_SHA1_32 inline:") + kKey,
                                    std::string("1 AES_CM_128_HMAC_SHA1_80 inline:MDEyMzQ1Njc4OWFiY2RlZg==")})
        EXPECT_FALSE(sipua::AgreedSrtpKeys(offer, {Parsed(line)}, true, &keys)) << line;
    EXPECT_FALSE(sipua::AgreedSrtpKeys(offer, {}, true, &keys));
}

TEST_F(SdesTest, OffersSuitCallsWithAndWithoutSrtp)
{
    const std::string key = kKey;
    auto sdp = [&](const std::string& profile, const std::string& crypto)
    {
        return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 4000 " +
               profile + " 0\r\na=rtpmap:0 PCMU/8000\r\n" + crypto;
    };
    const std::string usable = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + key + "\r\n";
    const std::string gcm = "a=crypto:1 AEAD_AES_128_GCM inline:" + key + "\r\n";
    struct Offer
    {
        std::string sdp;
        bool suitsSecure;
        bool suitsPlain;
    };
    const Offer offers[] = {
        {sdp("RTP/SAVP", usable), true, false},   {sdp("RTP/SAVP", gcm + usable), true, false},
        {sdp("RTP/SAVP", gcm), false, false},     {sdp("RTP/SAVP", ""), false, false},
        {sdp("RTP/AVP", usable), false, true},    {sdp("RTP/AVP", ""), false, true},
        {sdp("RTP/SAVPF", usable), false, false}, {sdp("UDP/TLS/RTP/SAVP", usable), false, false},
    };
    for (const Offer& offer : offers)
    {
        sipua::SdpAudio audio;
        ASSERT_EQ(sipua::kSuccess, sipua::ParseSdp(offer.sdp, &audio)) << offer.sdp;
        EXPECT_EQ(offer.suitsSecure, sipua::OfferSuits(audio, true)) << offer.sdp;
        EXPECT_EQ(offer.suitsPlain, sipua::OfferSuits(audio, false)) << offer.sdp;
    }
}

// A secure offer of this agent and the far end's answer give a stream with the agreed keys; an
// answer without SDES, or a plain profile, gives none.
TEST_F(SdesTest, NegotiatedStreamCarriesTheAgreedKeys)
{
    sipua::SdesKeys ours;
    ASSERT_EQ(sipua::kSuccess, ours.Generate());
    const std::string head = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
    std::string offer = head + "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n";
    sipua::WriteSdes(ours.OfferLines(), &offer);
    EXPECT_NE(std::string::npos, offer.find("m=audio 4000 RTP/SAVP 0\r\n"));
    sipua::SdpAudio local;
    ASSERT_EQ(sipua::kSuccess, sipua::ParseSdp(offer, &local));
    EXPECT_EQ("RTP/SAVP", local.profile);
    ASSERT_EQ(2u, local.crypto.size());
    struct Case
    {
        std::string answer;
        bool agreed;
    };
    const std::string key = kKey;
    const Case cases[] = {
        {"m=audio 5000 RTP/SAVP 0\r\na=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:" + key + "\r\n", true},
        {"m=audio 5000 RTP/SAVP 0\r\n", false},
        {"m=audio 5000 RTP/AVP 0\r\na=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:" + key + "\r\n", false},
    };
    for (const Case& c : cases)
    {
        sipua::SdpAudio remote;
        ASSERT_EQ(sipua::kSuccess, sipua::ParseSdp(head + c.answer, &remote));
        sipua::StreamParams params;
        EXPECT_EQ(c.agreed ? sipua::kSuccess : sipua::kNotFound,
                  sipua::NegotiatedStream(local, remote, true, &params))
            << c.answer;
        EXPECT_EQ(c.agreed, params.srtp.Enabled()) << c.answer;
        if (c.agreed)
        {
            EXPECT_EQ("0123456789abcdefghijklmnopqrst", params.srtp.recvKey);
        }
    }
    // A plain stream stays plain whatever the far end writes.
    sipua::SdpAudio plain;
    ASSERT_EQ(sipua::kSuccess, sipua::ParseSdp(head + "m=audio 4000 RTP/AVP 0\r\n", &plain));
    sipua::SdpAudio remote;
    ASSERT_EQ(sipua::kSuccess, sipua::ParseSdp(head + cases[0].answer, &remote));
    sipua::StreamParams params;
    EXPECT_EQ(sipua::kSuccess, sipua::NegotiatedStream(plain, remote, true, &params));
    EXPECT_FALSE(params.srtp.Enabled());
}

TEST_F(SdesTest, KeysAreHiddenInLogText)
{
    const std::string text =
        std::string("m=audio 1 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") + kKey +
        "|2^20\r\na=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:" + kOtherKey + "\r\n";
    EXPECT_EQ("m=audio 1 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:<hidden>|2^20\r\n"
              "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:<hidden>\r\n",
              sipua::HideSdesKeys(text));
    EXPECT_EQ("no keys here", sipua::HideSdesKeys("no keys here"));
    EXPECT_EQ("inline:<hidden>", sipua::HideSdesKeys("inline:"));
}

} // namespace
