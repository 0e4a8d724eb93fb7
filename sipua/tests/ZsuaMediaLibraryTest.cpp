// The media library the agent runs: mediastreamer2 built into the program for voice only. Once the
// media factory is made, no video, image or OpenGL library is mapped, and the factory still has
// every voice codec, the echo canceller, the resampler and the sound-card drivers.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/mssndcard.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "MediaEndpoint.h"
#include "TempEnvironment.h"
#include "ZsuaInternal.h"
#include "ZsuaRecorder.h"
#include "zsua.h"

namespace
{

// The file names of the shared objects the process maps.
std::set<std::string> MappedLibraries()
{
    std::ifstream in("/proc/self/maps");
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line))
    {
        std::size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            names.insert(std::filesystem::path(line.substr(slash)).filename().string());
    }
    return names;
}

class ZsuaMediaLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZsuaRecorder::Instance().Reset();
        zsua_callbacks table = ZsuaRecorder::Table();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
        ASSERT_NE(nullptr, sipua::internal_data.media);
        factory_ = sipua::internal_data.media->Factory();
    }
    void TearDown() override { zsua_disconnect(); }

    TempEnvironment environment_;
    MSFactory* factory_ = nullptr;
};

TEST_F(ZsuaMediaLibraryTest, MapsNoVideoImageOrOpenGlLibrary)
{
    // What the system's mediastreamer2 brings for its video filters, camera, QR codes and images.
    const char* const kVideoLibraries[] = {
        "libmediastreamer.so",
        "libavcodec",
        "libavutil",
        "libswscale",
        "libswresample",
        "libx264",
        "libx265",
        "libaom",
        "libdav1d",
        "librav1e",
        "libSvtAv1",
        "libvpx",
        "libtheora",
        "librsvg",
        "libcairo",
        "libpango",
        "libGL",
        "libGLX",
        "libGLEW",
        "libEGL",
        "libOpenGL",
        "libva",
        "libvdpau",
        "libZXing",
        "libturbojpeg",
        "libjpeg",
        "libv4l",
        "libXv",
        "libbcmatroska2",
        "libbzrtp",
        "libspandsp",
        "libtiff",
    };
    std::set<std::string> mapped = MappedLibraries();
    for (const std::string& name : mapped)
    {
        for (const char* video : kVideoLibraries)
            EXPECT_NE(0u, name.rfind(video, 0)) << name << " is mapped";
    }
    // The media library is the one built into the program.
    Dl_info info{};
    ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&ms_factory_new), &info));
    EXPECT_EQ(std::filesystem::canonical("/proc/self/exe"), std::filesystem::canonical(info.dli_fname));
}

TEST_F(ZsuaMediaLibraryTest, KeepsTheVoiceCodecsFiltersAndSoundCardDrivers)
{
    for (const char* codec : {"PCMU", "PCMA", "G722", "G729", "GSM", "opus", "speex"})
        EXPECT_TRUE(ms_factory_codec_supported(factory_, codec)) << codec;
    // Each filter can be made and destroyed without ever running (a call whose media setup fails).
    for (MSFilterId id : {MS_SPEEX_EC_ID, MS_RESAMPLE_ID, MS_GENERIC_PLC_ID, MS_FILE_PLAYER_ID,
                          MS_FILE_REC_ID, MS_RTP_SEND_ID, MS_RTP_RECV_ID, MS_VOID_SINK_ID})
    {
        MSFilter* filter = ms_factory_create_filter(factory_, id);
        EXPECT_NE(nullptr, filter) << "filter " << id;
        if (filter)
            ms_filter_destroy(filter);
    }
    std::set<std::string> drivers;
    for (const bctbx_list_t* it = ms_factory_get_snd_card_manager(factory_)->descs; it; it = it->next)
        drivers.insert(static_cast<const MSSndCardDesc*>(it->data)->driver_type);
    EXPECT_TRUE(drivers.count("ALSA")) << "no ALSA driver";
    EXPECT_TRUE(drivers.count("PulseAudio")) << "no PulseAudio driver";
}

} // namespace
