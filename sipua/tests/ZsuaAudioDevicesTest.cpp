// Sound devices, levels, the key tone and ringing through the API, on named test sound cards
// that record what they play.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "NullSoundCard.h"
#include "SoxAudio.h"
#include "TempEnvironment.h"
#include "TestSoundCards.h"
#include "ThreadWakeups.h"
#include "ToneAnalysis.h"
#include "WideText.h"
#include "ZsuaInternal.h"
#include "ZsuaRecorder.h"
#include "zsua.h"

namespace
{

using tone_analysis::FramesWith;
using tone_analysis::Power;
using tone_analysis::Samples;

// Frames of |frequency| over all recordings of a card.
int FramesOnCard(const std::string& recordFile, double frequency)
{
    int frames = 0;
    for (const std::string& file : CardRecordings(recordFile))
        frames += FramesWith(Samples(file), frequency);
    return frames;
}

std::wstring Take(wchar_t* text, zsua_error (*release)(wchar_t*))
{
    std::wstring copy = text ? text : L"";
    release(text);
    return copy;
}

float SpeakerLevel()
{
    sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
    sipua::ConfPortInfo info;
    sipua::internal_data.bridge->pjsua_conf_get_port_info(0, &info);
    return info.txLevel;
}

// The transmit level of every port of the ring conference.
std::vector<float> RingLevels()
{
    sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
    std::vector<float> levels;
    for (int slot = 0; slot < sipua::ConferenceBridge::kMaxPorts; ++slot)
    {
        sipua::ConfPortInfo info;
        if (sipua::internal_data.ring.bridge &&
            sipua::internal_data.ring.bridge->pjsua_conf_get_port_info(slot, &info) == sipua::kSuccess)
            levels.push_back(info.txLevel);
    }
    return levels;
}

class ZsuaAudioDevicesTest : public ::testing::Test
{
protected:
    void SetUp() override { ZsuaRecorder::Instance().Reset(); }
    void TearDown() override
    {
        zsua_disconnect();
        sipua::SetTestSoundCards({});
    }

    void Initialise(const std::vector<sipua::TestSoundCard>& cards)
    {
        sipua::SetTestSoundCards(cards);
        zsua_callbacks table = ZsuaRecorder::Table();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    }

    std::wstring Speaker()
    {
        wchar_t* device = nullptr;
        EXPECT_EQ(ZSUA_SUCCESS, zsua_get_speaker_device(&device));
        return Take(device, zsua_free_speaker_device);
    }

    std::wstring Micro()
    {
        wchar_t* device = nullptr;
        EXPECT_EQ(ZSUA_SUCCESS, zsua_get_micro_device(&device));
        return Take(device, zsua_free_micro_device);
    }

    // The card's file holds no samples until it is closed: the key tone (120 ms on, 80 ms off)
    // has reached the card once the generator, which the bridge's clock drives, is idle again.
    // Waits at most 10 s for that.
    static bool KeyToneEnded()
    {
        for (int wait = 0; wait < 1000; ++wait)
        {
            if (!sipua::internal_data.keytone->pjmedia_tonegen_is_busy())
                return true;
            usleep(10000);
        }
        return false;
    }

    TempEnvironment environment_;
};

TEST_F(ZsuaAudioDevicesTest, ListsAndChoosesDevicesByName)
{
    Initialise({{"Desk Speaker", true, false, "", false},
                {"Headset", true, true, "", false},
                {"headset", true, false, "", false},
                {"USB Mic", false, true, "", false},
                {"usb mic", false, true, "", false}});
    wchar_t* list = nullptr;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_speaker_devices(&list));
    std::wstring speakers = Take(list, zsua_free_speaker_devices);
    EXPECT_NE(std::wstring::npos, speakers.find(L"Desk Speaker\tHeadset\theadset")) << speakers;
    EXPECT_EQ(std::wstring::npos, speakers.find(L"USB Mic")) << speakers;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_micro_devices(&list));
    std::wstring micros = Take(list, zsua_free_micro_devices);
    EXPECT_NE(std::wstring::npos, micros.find(L"Headset\tUSB Mic\tusb mic")) << micros;
    EXPECT_EQ(std::wstring::npos, micros.find(L"Desk Speaker")) << micros;
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_get_speaker_devices(nullptr));

    // The pair takes the last match without letter case, one device the first.
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_speaker_and_micro_devices(L"  HEADSET ", L"Usb Mic"));
    EXPECT_EQ(L"headset", Speaker());
    EXPECT_EQ(L"usb mic", Micro());
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_speaker_device(L"HEADSET"));
    EXPECT_EQ(L"Headset", Speaker());
    EXPECT_EQ(L"usb mic", Micro());
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_micro_device(L"usb MIC"));
    EXPECT_EQ(L"USB Mic", Micro());

    struct Case
    {
        const wchar_t* speaker;
        const wchar_t* micro;
        zsua_error result;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {L"", L"Headset", ZSUA_ERR_INVALID_PARAMS, nullptr},
        {L"Headset", L"", ZSUA_ERR_INVALID_PARAMS, nullptr},
        {L"Nowhere", L"Headset", ZSUA_ERR_NOT_FOUND,
         L"zsua_set_speaker_and_micro_devices: no matching speaker device found"},
        {L"Headset", L"Desk Speaker", ZSUA_ERR_NOT_FOUND,
         L"zsua_set_speaker_and_micro_devices: no matching microphone device found"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.result, zsua_set_speaker_and_micro_devices(c.speaker, c.micro)) << c.speaker;
        if (c.logged)
        {
            EXPECT_TRUE(ZsuaRecorder::Instance().Logged(c.logged)) << c.logged;
        }
    }
    EXPECT_EQ(ZSUA_ERR_NOT_FOUND, zsua_set_speaker_device(L"USB Mic"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"set_speaker_device: no matching speaker device found"));
    EXPECT_EQ(L"Headset", Speaker());
    EXPECT_EQ(L"USB Mic", Micro());
}

TEST_F(ZsuaAudioDevicesTest, RefusingDeviceFallsBackAndAnswersNotFound)
{
    Initialise({{"Desk Speaker", true, true, "", false}, {"Broken", true, true, "", true}});
    EXPECT_EQ(ZSUA_ERR_NOT_FOUND, zsua_set_speaker_device(L"broken"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"set_speaker_device: could not set sound devices"));
    EXPECT_NE(L"Broken", Speaker());
    EXPECT_FALSE(Speaker().empty());
    EXPECT_EQ(ZSUA_ERR_NOT_FOUND, zsua_set_micro_device(L"Broken"));
    EXPECT_TRUE(ZsuaRecorder::Instance().Logged(L"set_micro_device: could not set sound devices"));
    EXPECT_NE(L"Broken", Micro());
    EXPECT_EQ(ZSUA_ERR_NOT_FOUND, zsua_set_speaker_and_micro_devices(L"Broken", L"Desk Speaker"));
    EXPECT_TRUE(
        ZsuaRecorder::Instance().Logged(L"zsua_set_speaker_and_micro_devices: failed to pjsua_set_snd_dev"));
    EXPECT_NE(L"Broken", Speaker());
}

TEST_F(ZsuaAudioDevicesTest, VolumeLevelsAndMute)
{
    Initialise({{"Desk Speaker", true, true, "", false}, {"Headset", true, false, "", false}});
    unsigned value = 0;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_speaker_volume(&value));
    EXPECT_EQ(50u, value);
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_speaker_volume(50));
    EXPECT_FLOAT_EQ(1.0f, SpeakerLevel());
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_set_speaker_volume(101));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_speaker_volume(100));
    EXPECT_FLOAT_EQ(2.0f, SpeakerLevel());
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_speaker_volume(30));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_speaker_volume(&value));
    EXPECT_EQ(30u, value);

    // The ring conference follows the speaker through mute and unmute.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_ring_devices(L"Desk Speaker\tHeadset"));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_speaker_volume(30));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_set_speaker_mute(2));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_speaker_mute(1));
    EXPECT_FLOAT_EQ(0.0f, SpeakerLevel());
    for (float level : RingLevels())
        EXPECT_FLOAT_EQ(0.0f, level);
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_speaker_mute(0));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_speaker_volume(&value));
    EXPECT_EQ(30u, value);
    std::vector<float> ring = RingLevels();
    EXPECT_EQ(3u, ring.size()); // its own device and the two ring devices
    for (float level : ring)
        EXPECT_NEAR(0.6f, level, 1.0f / 128);

    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_micro_level(80));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_set_micro_level(101));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_micro_mute(1));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_micro_level(&value));
    EXPECT_EQ(0u, value);
    EXPECT_EQ(ZSUA_SUCCESS, zsua_set_micro_mute(0));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_micro_level(&value));
    EXPECT_EQ(80u, value);
    unsigned tx = 1;
    unsigned rx = 1;
    EXPECT_EQ(ZSUA_SUCCESS, zsua_get_signal_level(&tx, &rx));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_start_audio_loopback());
    EXPECT_EQ(ZSUA_SUCCESS, zsua_stop_audio_loopback());
}

// The microphone heard on the speaker: the loopback alone keeps the clock running, the levels
// follow the signal both ways, and with the loopback stopped no level stays behind. A microphone
// whose file cannot be opened is refused.
TEST_F(ZsuaAudioDevicesTest, LoopbackPlaysTheMicrophoneOnTheSpeakerWithItsLevels)
{
    const std::string tone = environment_.File("tone.wav");
    ASSERT_TRUE(MakeToneWav(tone, 1000, 1));
    Initialise({{"Desk Speaker", true, false, "", false},
                {"Tone Microphone", false, true, "", false, false, tone},
                {"Broken Microphone", false, true, "", false, false, environment_.File("missing.wav")}});
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_device(L"Desk Speaker"));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_micro_device(L"Tone Microphone"));
    unsigned tx = 0;
    unsigned rx = 0;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_signal_level(&tx, &rx));
    EXPECT_EQ(0u, rx) << "no clock runs for the microphone alone";
    ASSERT_EQ(ZSUA_SUCCESS, zsua_start_audio_loopback());
    for (int wait = 0; wait < 400 && (tx < 100 || rx < 100); ++wait)
    {
        usleep(25000);
        ASSERT_EQ(ZSUA_SUCCESS, zsua_get_signal_level(&tx, &rx));
    }
    EXPECT_GE(rx, 100u);
    EXPECT_GE(tx, 100u);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_stop_audio_loopback());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_signal_level(&tx, &rx));
    EXPECT_EQ(0u, tx);
    EXPECT_EQ(0u, rx);

    EXPECT_EQ(ZSUA_ERR_NOT_FOUND, zsua_set_micro_device(L"Broken Microphone"));
    EXPECT_NE(L"Broken Microphone", Micro());
}

TEST_F(ZsuaAudioDevicesTest, KeyToneAndSpeakerTestPlayOnTheChosenSpeaker)
{
    std::string desk = environment_.File("desk.wav");
    Initialise({{"Other", true, true, "", false}, {"Desk Speaker", true, false, desk, false}});
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_device(L"Desk Speaker"));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_play_keytone(L'5'));
    ASSERT_TRUE(KeyToneEnded());
    EXPECT_EQ(ZSUA_ERR_NOT_FOUND, zsua_play_keytone(L'x'));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_device(L"Other")); // closes the recording

    std::string sample = environment_.File("sample.wav");
    ASSERT_TRUE(MakeToneWav(sample, 1000, 1));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_device(L"Desk Speaker"));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_start_audio_renderer_test(L""));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_start_audio_renderer_test(std::wstring(256, L'a').c_str()));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_start_audio_renderer_test(sipua::ToWide(sample).c_str()));
    EXPECT_EQ(ZSUA_ERR_NOT_FOUND, zsua_start_audio_renderer_test(sipua::ToWide(sample).c_str()));
    usleep(1500000);
    EXPECT_EQ(ZSUA_SUCCESS, zsua_stop_audio_renderer_test());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_device(L"Other"));

    std::vector<std::string> files = CardRecordings(desk);
    ASSERT_EQ(2u, files.size());
    std::vector<short> key = Samples(files[0]);
    EXPECT_NEAR(6, FramesWith(key, 770), 1) << "770 Hz frames";
    EXPECT_NEAR(6, FramesWith(key, 1336), 1) << "1336 Hz frames";
    // The key's own row and column, not its neighbours.
    EXPECT_GT(Power(key, 0, key.size(), 770), 20 * Power(key, 0, key.size(), 852));
    EXPECT_GT(Power(key, 0, key.size(), 1336), 20 * Power(key, 0, key.size(), 1209));
    EXPECT_GE(FramesWith(Samples(files[1]), 1000), 70); // the speaker test loops its sample
}

TEST_F(ZsuaAudioDevicesTest, PreciseTransmitLevelAndRefresh)
{
    EXPECT_EQ(269999, sipua::pjmedia_snd_dev_refresh());
    Initialise({{"Desk Speaker", true, true, "", false}});
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_ring_devices(L""));
    sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
    EXPECT_EQ(sipua::kSuccess, sipua::pjmedia_snd_dev_refresh());
    sipua::ConferenceBridge* ring = sipua::internal_data.ring.bridge;
    ASSERT_NE(nullptr, ring);
    EXPECT_EQ(sipua::kSuccess, sipua::pjsua_media_conf_adjust_tx_level(ring, 0.5f));
    sipua::ConfPortInfo info;
    ASSERT_EQ(sipua::kSuccess, ring->pjsua_conf_get_port_info(0, &info));
    EXPECT_EQ(-64, static_cast<int>((info.txLevel - 1.0f) * 128.0f));
    EXPECT_EQ(70004, sipua::pjsua_media_conf_adjust_tx_level(ring, -0.5f));
}

bool CallBridgeCancelsEcho()
{
    sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
    return sipua::internal_data.bridge->CancelsEcho();
}

// The null card needs no echo canceller: nothing it plays is heard.
TEST_F(ZsuaAudioDevicesTest, NullCardHasNoEchoCanceller)
{
    Initialise({});
    ASSERT_EQ(sipua::ToWide(sipua::kNullSoundCardName), Speaker()) << "this machine has a sound card";
    ASSERT_EQ(sipua::ToWide(sipua::kNullSoundCardName), Micro());
    EXPECT_FALSE(CallBridgeCancelsEcho());
}

// A card with a microphone and a speaker gets the echo canceller in front of it, and the
// speaker still plays through it; a card that cancels echo itself or a pair of two cards gets
// none.
TEST_F(ZsuaAudioDevicesTest, EchoCancellerSitsBeforeACardWhoseMicrophoneHearsItsSpeaker)
{
    std::string desk = environment_.File("desk.wav");
    Initialise({{"Headset", true, true, "", false},
                {"Desk Phone", true, true, desk, false, true},
                {"Desk Mic", false, true, "", false, true}});
    struct Case
    {
        const wchar_t* speaker;
        const wchar_t* micro;
        bool cancels;
    };
    const Case cases[] = {{L"Headset", L"Headset", false},
                          {L"Desk Phone", L"Desk Phone", true},
                          {L"Desk Phone", L"Headset", false},
                          {L"Desk Phone", L"Desk Mic", true},
                          {L"Headset", L"Desk Mic", false}};
    for (const Case& c : cases)
    {
        ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_and_micro_devices(c.speaker, c.micro)) << c.speaker;
        EXPECT_EQ(c.cancels, CallBridgeCancelsEcho()) << c.speaker << " " << c.micro;
    }

    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_and_micro_devices(L"Desk Phone", L"Desk Phone"));
    ASSERT_TRUE(CallBridgeCancelsEcho());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_play_keytone(L'5'));
    ASSERT_TRUE(KeyToneEnded());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_and_micro_devices(L"Headset", L"Headset")); // closes it
    std::vector<std::string> files = CardRecordings(desk);
    ASSERT_FALSE(files.empty());
    std::vector<short> key = Samples(files.back());
    EXPECT_NEAR(6, FramesWith(key, 770), 1) << "770 Hz frames";
    EXPECT_NEAR(6, FramesWith(key, 1336), 1) << "1336 Hz frames";
}

class ZsuaRingingTest : public ZsuaAudioDevicesTest
{
protected:
    void SetUp() override
    {
        ZsuaAudioDevicesTest::SetUp();
        a_ = environment_.File("a.wav");
        b_ = environment_.File("b.wav");
        c_ = environment_.File("c.wav");
        Initialise({{"Ring A", true, true, a_, false},
                    {"Ring B", true, false, b_, false},
                    {"Ring C", true, false, c_, false}});
        tone_ = environment_.File("tone1000.wav");
        ASSERT_TRUE(MakeToneWav(tone_, 1000, 1));
        other_ = environment_.File("tone600.wav");
        ASSERT_TRUE(MakeToneWav(other_, 600, 1));
    }

    bool DefaultDevice()
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        return sipua::internal_data.ring.defaultDevice;
    }

    // Rings |file| on line 0 for |ms|, then closes every ring device's recording.
    void Ring(const std::string& file, int loop, int ms, const wchar_t* devices)
    {
        ASSERT_EQ(ZSUA_SUCCESS, zsua_start_ringing2(0, sipua::ToWide(file).c_str(), loop));
        usleep(ms * 1000);
        ASSERT_EQ(ZSUA_SUCCESS, zsua_stop_ringing(0));
        ASSERT_EQ(ZSUA_SUCCESS, zsua_set_ring_devices(devices));
    }

    std::string a_, b_, c_, tone_, other_;
};

TEST_F(ZsuaRingingTest, AllDevicesRingTogether)
{
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_ring_devices(L" * "));
    wchar_t* stored = nullptr;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_get_ring_devices(&stored));
    EXPECT_EQ(L"*", Take(stored, zsua_free_ring_devices));
    EXPECT_FALSE(DefaultDevice());
    Ring(tone_, 1, 1500, L"");
    for (const std::string& card : {a_, b_, c_})
        EXPECT_GE(FramesOnCard(card, 1000), 60) << card;
}

// Ring devices with no line ringing leave the ring conference's clock stopped; it runs only
// while a line rings.
TEST_F(ZsuaRingingTest, RingClockRunsOnlyWhileALineRings)
{
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_ring_devices(L"Ring B\tRing C"));
    ASSERT_FALSE(DefaultDevice());
    EXPECT_LT(WakeupsInASecond(), 50) << "two ring devices, no ringing";
    ASSERT_EQ(ZSUA_SUCCESS, zsua_start_ringing2(0, sipua::ToWide(tone_).c_str(), 1));
    EXPECT_GT(WakeupsInASecond(), 90) << "while line 0 rings";
    ASSERT_EQ(ZSUA_SUCCESS, zsua_stop_ringing(0));
    EXPECT_LT(WakeupsInASecond(), 50) << "after the ringing";
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_ring_devices(L""));
    EXPECT_GE(FramesOnCard(b_, 1000), 30);
}

TEST_F(ZsuaRingingTest, OneMatchingDeviceRingsTheDefaultDevice)
{
    // Ring A is the first output device, in use by the calls, so the ring conference's own device.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_ring_devices(L"Ring B"));
    EXPECT_TRUE(DefaultDevice());
    Ring(tone_, 1, 800, L"");
    EXPECT_GE(FramesOnCard(a_, 1000), 30);
    EXPECT_EQ(0, FramesOnCard(b_, 1000));
    EXPECT_EQ(0, FramesOnCard(c_, 1000));
}

// Without ring devices of their own the calls' speaker rings, whichever card it is, and follows a
// change of speaker.
TEST_F(ZsuaRingingTest, TheDefaultDeviceIsTheSpeakerInUse)
{
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_and_micro_devices(L"Ring C", L"Ring A"));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_ring_devices(L""));
    ASSERT_TRUE(DefaultDevice());
    Ring(tone_, 1, 800, L"");
    EXPECT_GE(FramesOnCard(c_, 1000), 30);
    EXPECT_EQ(0, FramesOnCard(a_, 1000));
    EXPECT_EQ(0, FramesOnCard(b_, 1000));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_speaker_device(L"Ring B"));
    Ring(tone_, 1, 800, L"");
    EXPECT_GE(FramesOnCard(b_, 1000), 30);
    EXPECT_EQ(0, FramesOnCard(a_, 1000));
}

TEST_F(ZsuaRingingTest, NamesMatchInExactCase)
{
    struct Case
    {
        const wchar_t* devices;
        bool defaultDevice;
    };
    const Case cases[] = {{L"Ring A\tRing C\tRing B", false},
                          {L"ring b\tRing C", true},
                          {L"RING A\tring b", true},
                          {L"", true},
                          {L"Ring B\tRing C", false}};
    for (const Case& c : cases)
    {
        ASSERT_EQ(ZSUA_SUCCESS, zsua_set_ring_devices(c.devices));
        EXPECT_EQ(c.defaultDevice, DefaultDevice()) << c.devices;
    }
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_set_ring_devices(std::wstring(260, L'a').c_str()));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_set_ring_devices(nullptr));
    Ring(tone_, 1, 800, L"");
    EXPECT_EQ(0, FramesOnCard(a_, 1000));
    EXPECT_GE(FramesOnCard(b_, 1000), 30);
    EXPECT_GE(FramesOnCard(c_, 1000), 30);
}

TEST_F(ZsuaRingingTest, LoopZeroPlaysOnceAndNewStartReplacesThePlayer)
{
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_ring_devices(L"Ring B\tRing C"));
    Ring(tone_, 0, 2000, L"Ring B\tRing C");
    int once = FramesOnCard(b_, 1000);
    EXPECT_NEAR(50, once, 4); // one second of the file in two seconds of ringing

    ASSERT_EQ(ZSUA_SUCCESS, zsua_start_ringing2(0, sipua::ToWide(tone_).c_str(), 1));
    usleep(300000);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_start_ringing2(0, sipua::ToWide(other_).c_str(), 1));
    usleep(1500000);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_stop_ringing(0));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_set_ring_devices(L""));
    int first = FramesOnCard(c_, 1000) - once;
    EXPECT_LT(first, 22); // only the first start's 0.3 s
    EXPECT_GE(FramesOnCard(c_, 600), 70);

    struct Case
    {
        int line;
        const wchar_t* file;
    };
    const Case refused[] = {{-1, L"x.wav"}, {5, L"x.wav"}, {0, L""}, {0, nullptr}};
    for (const Case& c : refused)
        EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_start_ringing2(c.line, c.file, 1)) << c.line;
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_stop_ringing(8));
    EXPECT_EQ(ZSUA_ERR_UNKNOWN, zsua_start_ringing(0, L"/nonexistent/ring.wav"));
}

} // namespace
