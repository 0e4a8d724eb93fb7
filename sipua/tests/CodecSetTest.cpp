// Codec sets: the configured order reaches the SDP offer, "*" disables a set, the FAC set is
// independent of the normal one.
#include <belle-sip/belle-sip.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MediaEndpoint.h"
#include "SdpBuilder.h"
#include "SdpNegotiator.h"
#include "TempEnvironment.h"
#include "zsua.h"

namespace
{

using namespace sipua;

// Payload types of the audio line of an SDP, in order, read back with belle-sip's SDP parser.
std::vector<int> OfferedPayloads(const std::string& sdp)
{
    std::vector<int> payloads;
    belle_sdp_session_description_t* session = belle_sdp_session_description_parse(sdp.c_str());
    if (!session)
        return payloads;
    belle_sip_object_ref(session);
    for (const belle_sip_list_t* m = belle_sdp_session_description_get_media_descriptions(session); m;
         m = m->next)
    {
        belle_sdp_media_t* media =
            belle_sdp_media_description_get_media(BELLE_SDP_MEDIA_DESCRIPTION(m->data));
        for (const belle_sip_list_t* f = belle_sdp_media_get_media_formats(media); f; f = f->next)
            payloads.push_back(static_cast<int>(reinterpret_cast<intptr_t>(f->data)));
    }
    belle_sip_object_unref(session);
    return payloads;
}

std::string Offer(CodecManager& codecs)
{
    MediaSocketInfo socket;
    socket.address = "127.0.0.1";
    socket.rtpPort = 4000;
    socket.rtcpPort = 4001;
    std::string sdp;
    EXPECT_EQ(kSuccess, pjmedia_endpt_create_sdp2(&codecs, 1, &socket, &sdp));
    return sdp;
}

CodecManager SampleSet()
{
    CodecManager codecs;
    codecs.Register({"PCMU", 8000, 1, 0, CodecManager::kNormalPriority, {}});
    codecs.Register({"PCMA", 8000, 1, 8, CodecManager::kNormalPriority, {}});
    codecs.Register({"G729", 8000, 1, 18, CodecManager::kNormalPriority, {}});
    return codecs;
}

TEST(SdpBuilder, OfferListsEnabledCodecsByPriority)
{
    CodecManager codecs = SampleSet();
    ASSERT_EQ(kSuccess, codecs.SetPriority("", 0));
    ASSERT_EQ(kSuccess, codecs.SetPriority("pcma", 255));
    ASSERT_EQ(kSuccess, codecs.SetPriority("G729", 254));
    std::string sdp = Offer(codecs);
    EXPECT_EQ((std::vector<int>{8, 18, 101}), OfferedPayloads(sdp));
    EXPECT_NE(std::string::npos, sdp.find("s=zel_media\r\n"));
    EXPECT_NE(std::string::npos, sdp.find("a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n"));
    EXPECT_NE(std::string::npos, sdp.find("a=sendrecv\r\n"));
    EXPECT_NE(std::string::npos, sdp.find("o=- "));
    EXPECT_EQ(kNotFound, codecs.SetPriority("OPUS", 1));
}

TEST(SdpBuilder, G729AnnexBFollowsTheVadSetting)
{
    CodecManager codecs = SampleSet();
    codecs.SetDecoderFmtp(18, {{"annexb", "no"}});
    EXPECT_NE(std::string::npos, Offer(codecs).find("a=fmtp:18 annexb=no\r\n"));
    codecs.SetDecoderFmtp(18, {});
    EXPECT_EQ(std::string::npos, Offer(codecs).find("a=fmtp:18"));
}

// The agreed stream carries each side's fmtp of the chosen format: the far end's for what we
// send, ours for what we receive.
TEST(SdpNegotiation, StreamKeepsBothSidesFmtp)
{
    auto sdp = [](const std::string& address, const std::string& fmtp)
    {
        return "v=0\r\no=- 1 1 IN IP4 " + address + "\r\ns=-\r\nc=IN IP4 " + address +
               "\r\nt=0 0\r\nm=audio 4000 RTP/AVP 18 0\r\na=fmtp:18 " + fmtp + "\r\n";
    };
    SdpAudio local;
    SdpAudio remote;
    ASSERT_EQ(kSuccess, ParseSdp(sdp("127.0.0.1", "annexb=no"), &local));
    ASSERT_EQ(kSuccess, ParseSdp(sdp("127.0.0.2", "annexb=yes;x"), &remote));
    StreamParams params;
    ASSERT_EQ(kSuccess, NegotiatedStream(local, remote, true, &params));
    EXPECT_EQ("G729", params.encoding);
    EXPECT_EQ("annexb=yes;x", params.encoderFmtp);
    EXPECT_EQ("annexb=no", params.decoderFmtp);
    ASSERT_EQ(kSuccess, NegotiatedStream(local, remote, false, &params));
    EXPECT_EQ("annexb=no", params.decoderFmtp);
    EXPECT_EQ("annexb=yes;x", params.encoderFmtp);
}

TEST(SdpBuilder, RefusesBadArguments)
{
    CodecManager codecs = SampleSet();
    MediaSocketInfo socket;
    socket.address = "127.0.0.1";
    std::string sdp;
    EXPECT_EQ(kInvalidArgument, pjmedia_endpt_create_sdp2(nullptr, 1, &socket, &sdp));
    EXPECT_EQ(kInvalidArgument, pjmedia_endpt_create_sdp2(&codecs, 0, &socket, &sdp));
    socket.family = 5;
    EXPECT_EQ(kAddressFamily, pjmedia_endpt_create_sdp2(&codecs, 1, &socket, &sdp));
    socket.family = 4;
    codecs.SetDecoderFmtp(0, {{"x", std::string(200, 'y')}});
    EXPECT_EQ(kTooBig, pjmedia_endpt_create_sdp2(&codecs, 1, &socket, &sdp));
}

class ZsuaCodecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zsua_callbacks table{};
        ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    }
    void TearDown() override { zsua_disconnect(); }

    static std::wstring Enabled()
    {
        wchar_t* list = nullptr;
        if (zsua_get_codecs(&list) != ZSUA_SUCCESS)
            return L"<none>";
        std::wstring text = list;
        zsua_free_codecs(list);
        return text;
    }
    TempEnvironment environment_;
};

TEST_F(ZsuaCodecTest, ListsEveryCodecWithTabs)
{
    wchar_t* list = nullptr;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_codec_list(&list));
    std::wstring text = list;
    EXPECT_EQ(ZSUA_SUCCESS, zsua_free_codec_list(list));
    EXPECT_NE(std::wstring::npos, text.find(L"PCMU/8000/1"));
    EXPECT_NE(std::wstring::npos, text.find(L"PCMA/8000/1\t"));
    EXPECT_NE(std::wstring::npos, text.find(L"AMR/8000/1\tAMR-WB/16000/1"));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_free_codec_list(nullptr));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_get_codec_list(nullptr));
}

TEST_F(ZsuaCodecTest, OrderFollowsTheListAndBlanksDisableAll)
{
    struct Case
    {
        const wchar_t* list;
        zsua_error result;
        const wchar_t* enabled; // null: none enabled (zsua_get_codecs answers 1)
    };
    const Case cases[] = {
        {L"PCMA PCMU", ZSUA_SUCCESS, L"PCMA/8000/1\tPCMU/8000/1"},
        {L"  pcmu\t\t  PCMA ", ZSUA_SUCCESS, L"PCMU/8000/1\tPCMA/8000/1"},
        {L"PCMU", ZSUA_SUCCESS, L"PCMU/8000/1"},
        {L"AMR/8000\tPCMA/8000", ZSUA_SUCCESS, L"AMR/8000/1\tPCMA/8000/1"},
        {L"amr", ZSUA_SUCCESS, L"AMR/8000/1\tAMR-WB/16000/1"}, // a prefix of both ids
        {L"AMR-WB/16000 AMR/8000", ZSUA_SUCCESS, L"AMR-WB/16000/1\tAMR/8000/1"},
        {L"   \t ", ZSUA_SUCCESS, nullptr},
        {L"PCMA NOSUCH PCMU", ZSUA_ERR_INVALID_PARAMS, L"PCMA/8000/1"}, // PCMU stays disabled
        {L"", ZSUA_ERR_INVALID_PARAMS, L"PCMA/8000/1"},                 // nothing changed
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.result, zsua_set_codecs(c.list));
        wchar_t* list = nullptr;
        if (c.enabled)
        {
            EXPECT_EQ(c.enabled, Enabled());
        }
        else
        {
            EXPECT_EQ(ZSUA_ERR_NOT_FOUND, zsua_get_codecs(&list));
        }
    }
}

TEST_F(ZsuaCodecTest, FacSetIsIndependent)
{
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_codecs(L"PCMU PCMA"));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_fac_codecs(L"PCMA"));
    EXPECT_EQ(L"PCMU/8000/1\tPCMA/8000/1", Enabled());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_fac_codecs(L" ")); // "*" disables the FAC set only
    EXPECT_EQ(L"PCMU/8000/1\tPCMA/8000/1", Enabled());
}

TEST(MediaEndpoint, StartsWithASoundCardAndCopiesTheNormalSet)
{
    Status status = kInvalidArgument;
    MediaEndpoint* media = MediaEndpoint::Create(&status);
    ASSERT_NE(nullptr, media);
    EXPECT_EQ(kSuccess, status);
    EXPECT_FALSE(media->Codecs(false).Codecs().empty());
    ASSERT_EQ(kSuccess, media->pjsua_codec_set_priority2("*", 0, true));
    ASSERT_EQ(kSuccess, media->pjsua_codec_set_priority2("PCMA", 255, true));
    CodecManager& normal = media->Codecs(false);
    CodecManager& fac = media->Codecs(true);
    std::vector<int> all;
    for (const CodecInfo& codec : normal.Codecs())
        all.push_back(codec.payloadType);
    all.push_back(101);
    EXPECT_EQ(all, OfferedPayloads(Offer(normal)));
    EXPECT_EQ((std::vector<int>{8, 101}), OfferedPayloads(Offer(fac)));
    delete media;
}

} // namespace
