// The sound controller on a logged-in demo program with the real audio-device service and SIP
// layer, over named test sound cards that record what they play: device choices, volumes and
// mutes as the service and the user's settings see them, the choices applied at the next login,
// the program's sound files, and the ringing of incoming calls as the cards hear it.
#include "SoundController.h"

#include "AudioDevicesManager.h"
#include "ConfigurationManager.h"
#include "DemoLoginRig.h"
#include "ProgramSounds.h"
#include "TestSoundCards.h"
#include "ToneAnalysis.h"
#include "zsua.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using program_sounds::Heard;
using program_sounds::kPopHz;
using program_sounds::kRingtoneHz;
using program_sounds::SoundFile;
using tone_analysis::FramesOnCard;
using tone_analysis::FramesWith;
using tone_analysis::Samples;

constexpr double kChimeHz = 660;

// The Qt warnings written while it lives.
class Warnings
{
public:
    Warnings() : m_previous(qInstallMessageHandler(&Warnings::handle)) { s_current = this; }
    ~Warnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg && s_current != nullptr)
            s_current->lines << text;
    }
    static Warnings* s_current;
    QtMessageHandler m_previous;
};
Warnings* Warnings::s_current = nullptr;

class SoundControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        desk = rig.environment.File("desk.wav");
        headset = rig.environment.File("headset.wav");
        sipua::SetTestSoundCards({{"Desk Speaker", true, true, desk, false},
                                  {"Headset", true, true, headset, false},
                                  {"Büro Mikrofon", false, true, "", false}});
        ASSERT_TRUE(rig.Run("KV-UK"));
        controller = std::make_unique<SoundController>(*rig.communicator);
        ASSERT_TRUE(rig.LogIn("kiosk", "x"));
        // The speaker in use plays the witness tone.
        ASSERT_TRUE(audio().SetActiveSpeaker(CLString(L"Headset")));
    }

    void TearDown() override
    {
        controller.reset();
        rig.LogOut();
        sipua::SetTestSoundCards({});
    }

    AudioDevicesManager& audio() { return *rig.communicator->AudioDevices(); }
    ConfigurationManager& settings() { return *rig.communicator->Configuration(); }

    QString setting(Properties::Property id)
    {
        CLString value;
        settings().GetPropertyValue(id, value);
        return value.ToQStringExact();
    }
    void set(Properties::Property id, const QString& value)
    {
        ASSERT_EQ(settings().SetPropertyValue(id, CLString(value), true), ConfigurationManager::RESULT_OK);
        RunEventsFor(0);
    }
    QString ringDevices()
    {
        wchar_t* devices = nullptr;
        if (zsua_get_ring_devices(&devices) != ZSUA_SUCCESS)
            return QStringLiteral("<failed>");
        const QString text = QString::fromWCharArray(devices);
        zsua_free_ring_devices(devices);
        return text;
    }

    void hearTheWitness(const std::string& card)
    {
        program_sounds::HearTheWitness(*rig.communicator, rig.environment.File("witness.wav"), card);
    }

    DemoLoginRig rig;
    std::string desk;
    std::string headset;
    std::unique_ptr<SoundController> controller;
};

// The speakers' and the microphones' operations side by side.
struct DirectionCase
{
    const char* name;
    Properties::Property saved;
    std::function<int(SoundController&, QStringList&)> available;
    std::function<QString(SoundController&)> savedDevice;
    std::function<bool(SoundController&, const QString&)> save;
    QStringList testDevices; // in the service's order, after the machine's own
};

TEST_F(SoundControllerTest, SavedChoicesPutTheLatestFirstAndSkipWhatIsGone)
{
    const DirectionCase cases[] = {
        {"speakers",
         Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_SELECTED_DEVICES,
         [](SoundController& c, QStringList& l) { return c.availableSpeakers(l); },
         [](SoundController& c) { return c.savedSpeaker(); },
         [](SoundController& c, const QString& d) { return c.saveSpeakerSelection(d); },
         {"Desk Speaker", "Headset"}},
        {"microphones",
         Properties::CM_PROP_CALL_SETTINGS_AUDIO_INPUT_SELECTED_DEVICES,
         [](SoundController& c, QStringList& l) { return c.availableMicrophones(l); },
         [](SoundController& c) { return c.savedMicrophone(); },
         [](SoundController& c, const QString& d) { return c.saveMicrophoneSelection(d); },
         {"Desk Speaker", "Headset", QString::fromUtf8("Büro Mikrofon")}},
    };
    for (const DirectionCase& c : cases)
    {
        QStringList devices{QStringLiteral("kept")};
        const int count = c.available(*controller, devices);
        ASSERT_EQ(count, devices.size()) << c.name;
        ASSERT_EQ(devices.first(), QStringLiteral("kept")) << c.name << ": the list is not emptied";
        const QStringList listed = devices.mid(1);
        ASSERT_GE(listed.size(), c.testDevices.size()) << c.name;
        EXPECT_EQ(listed.mid(listed.size() - c.testDevices.size()), c.testDevices) << c.name;
        EXPECT_EQ(c.savedDevice(*controller), QString()) << c.name;

        EXPECT_FALSE(c.save(*controller, QString())) << c.name;
        EXPECT_EQ(setting(c.saved), QString()) << c.name;
        // With nothing saved yet, the choice goes before every other device in the service's order.
        const QString chosen = c.testDevices.last();
        ASSERT_TRUE(c.save(*controller, chosen)) << c.name;
        QStringList expected = listed;
        expected.removeAll(chosen);
        expected.prepend(chosen);
        EXPECT_EQ(setting(c.saved), expected.join(';')) << c.name;
        EXPECT_EQ(c.savedDevice(*controller), chosen) << c.name;
        // Choosing one again moves it to the front without a second copy.
        ASSERT_TRUE(c.save(*controller, QStringLiteral("Headset"))) << c.name;
        expected.removeAll(QStringLiteral("Headset"));
        expected.prepend(QStringLiteral("Headset"));
        EXPECT_EQ(setting(c.saved), expected.join(';')) << c.name;
        // A device saved but not connected now is skipped.
        set(c.saved, QStringLiteral("Gone;;Desk Speaker;Headset"));
        EXPECT_EQ(c.savedDevice(*controller), QStringLiteral("Desk Speaker")) << c.name;
        ASSERT_TRUE(c.save(*controller, QStringLiteral("USB Phone"))) << c.name;
        EXPECT_EQ(setting(c.saved), QStringLiteral("USB Phone;Gone;Desk Speaker;Headset")) << c.name;
        set(c.saved, QStringLiteral("Gone;headset"));
        EXPECT_EQ(c.savedDevice(*controller), QString()) << c.name << ": names match in exact case";
    }
}

TEST_F(SoundControllerTest, VolumesAndMutesReachTheServiceAndAreSavedOnlyWhenTaken)
{
    QSignalSpy speakerMutes(controller.get(), &SoundController::speakerMuteChanged);
    QSignalSpy microphoneMutes(controller.get(), &SoundController::microphoneMuteChanged);
    ASSERT_TRUE(controller->setSpeakerSelection(QStringLiteral("Desk Speaker")));
    ASSERT_TRUE(controller->setMicrophoneSelection(QStringLiteral("Headset")));
    EXPECT_EQ(controller->selectedSpeaker(), QStringLiteral("Desk Speaker"));
    EXPECT_EQ(controller->selectedMicrophone(), QStringLiteral("Headset"));
    EXPECT_FALSE(controller->setSpeakerSelection(QString()));
    EXPECT_FALSE(controller->setMicrophoneSelection(QString()));
    EXPECT_FALSE(controller->setSpeakerSelection(QStringLiteral("Nowhere")));
    EXPECT_EQ(controller->selectedSpeaker(), QStringLiteral("Desk Speaker"));

    EXPECT_EQ(controller->speakerVolume(), 75) << "the default";
    ASSERT_TRUE(controller->saveSpeakerVolume(80));
    EXPECT_EQ(audio().GetSpeakersVolume(), 80);
    EXPECT_EQ(controller->speakerVolume(), 80);
    EXPECT_FALSE(controller->saveSpeakerVolume(101));
    EXPECT_EQ(controller->speakerVolume(), 80) << "a volume the service refused is not saved";
    controller->setSpeakerVolume(30);
    EXPECT_EQ(audio().GetSpeakersVolume(), 30);
    EXPECT_EQ(controller->speakerVolume(), 80) << "set, not saved";

    ASSERT_TRUE(controller->saveMicrophoneVolume(40));
    EXPECT_EQ(audio().GetMicrophoneVolume(), 40);
    EXPECT_FALSE(controller->saveMicrophoneVolume(-1));
    EXPECT_EQ(controller->microphoneVolume(), 40);
    controller->setMicrophoneVolume(20);
    EXPECT_EQ(audio().GetMicrophoneVolume(), 20);
    EXPECT_EQ(controller->microphoneVolume(), 40);

    EXPECT_FALSE(controller->speakerMute());
    ASSERT_TRUE(controller->saveSpeakerMute(true));
    EXPECT_EQ(audio().GetSpeakersVolume(), 0) << "muted";
    EXPECT_TRUE(controller->speakerMute());
    EXPECT_EQ(speakerMutes.size(), 0) << "saving says nothing";
    controller->setSpeakerMute(false);
    EXPECT_EQ(audio().GetSpeakersVolume(), 30);
    EXPECT_TRUE(controller->speakerMute()) << "the speaker's mute is set, not saved";
    ASSERT_EQ(speakerMutes.size(), 1);
    EXPECT_EQ(speakerMutes.at(0).at(0).toBool(), false);

    controller->setMicrophoneMute(true);
    EXPECT_EQ(audio().GetMicrophoneVolume(), 0);
    EXPECT_TRUE(controller->microphoneMute()) << "the microphone's mute is saved";
    ASSERT_EQ(microphoneMutes.size(), 1);
    EXPECT_EQ(microphoneMutes.at(0).at(0).toBool(), true);
    ASSERT_TRUE(controller->saveMicrophoneMute(false));
    EXPECT_EQ(audio().GetMicrophoneVolume(), 20);
    EXPECT_FALSE(controller->microphoneMute());

    unsigned speakerLevel = 999;
    unsigned microphoneLevel = 999;
    EXPECT_TRUE(controller->audioLevels(&speakerLevel, &microphoneLevel));
    EXPECT_LE(speakerLevel, 255u);
    EXPECT_LE(microphoneLevel, 255u);
    EXPECT_TRUE(controller->startAudioLoopback());
    EXPECT_TRUE(controller->stopAudioLoopback());

    // Everything saved is in the user's settings for the next login.
    ASSERT_TRUE(rig.LogOut());
    ASSERT_TRUE(rig.LogIn("kiosk", "x"));
    EXPECT_EQ(controller->speakerVolume(), 80);
    EXPECT_TRUE(controller->speakerMute());
    EXPECT_EQ(controller->microphoneVolume(), 40);
    EXPECT_FALSE(controller->microphoneMute());
}

// At the start of a login the saved devices, volumes and mutes are used again, and the ring
// devices follow the user's choice; a direction with nothing saved is left as it is.
TEST_F(SoundControllerTest, TheNextLoginUsesTheSavedChoices)
{
    ASSERT_TRUE(controller->saveSpeakerSelection(QStringLiteral("Headset")));
    ASSERT_TRUE(controller->saveSpeakerVolume(60));
    ASSERT_TRUE(controller->saveSpeakerMute(false));
    const QString office = QString::fromUtf8("Büro Mikrofon");
    ASSERT_TRUE(controller->saveMicrophoneSelection(office));
    ASSERT_TRUE(controller->saveMicrophoneVolume(40));
    ASSERT_TRUE(controller->saveMicrophoneMute(true));
    set(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, QStringLiteral("*"));
    EXPECT_EQ(ringDevices(), QStringLiteral("*")) << "a change of the ring-all choice applies at once";
    ASSERT_TRUE(rig.LogOut());
    // Meanwhile the sound layer was set otherwise.
    ASSERT_TRUE(audio().SetActiveSpeaker(CLString(L"Desk Speaker")));
    ASSERT_TRUE(audio().SetActiveMicrophone(CLString(L"Desk Speaker")));
    ASSERT_TRUE(audio().SetSpeakersVolume(10));
    ASSERT_TRUE(audio().MuteMicrophone(false));
    ASSERT_TRUE(audio().SetRingDevices(false));

    QSignalSpy speakerMutes(controller.get(), &SoundController::speakerMuteChanged);
    QSignalSpy microphoneMutes(controller.get(), &SoundController::microphoneMuteChanged);
    ASSERT_TRUE(rig.LogIn("kiosk", "x"));
    EXPECT_EQ(controller->selectedSpeaker(), QStringLiteral("Headset"));
    EXPECT_EQ(controller->selectedMicrophone(), office);
    EXPECT_EQ(controller->savedMicrophone(), office);
    EXPECT_EQ(audio().GetSpeakersVolume(), 60);
    EXPECT_EQ(audio().GetMicrophoneVolume(), 0) << "muted";
    EXPECT_EQ(ringDevices(), QStringLiteral("*"));
    ASSERT_EQ(speakerMutes.size(), 1);
    EXPECT_FALSE(speakerMutes.at(0).at(0).toBool());
    ASSERT_EQ(microphoneMutes.size(), 1);
    EXPECT_TRUE(microphoneMutes.at(0).at(0).toBool());

    // A first saved speaker that is gone: said, and the volume and mute still apply. No saved
    // microphone: its volume stays.
    set(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_SELECTED_DEVICES, QStringLiteral("Gone;Headset"));
    ASSERT_EQ(settings().RemoveProperty(Properties::CM_PROP_CALL_SETTINGS_AUDIO_INPUT_SELECTED_DEVICES, true),
              ConfigurationManager::RESULT_OK);
    ASSERT_TRUE(rig.LogOut());
    ASSERT_TRUE(audio().SetSpeakersVolume(10));
    ASSERT_TRUE(audio().MuteMicrophone(false));
    ASSERT_TRUE(audio().SetMicrophoneVolume(90));
    Warnings warnings;
    ASSERT_TRUE(rig.LogIn("kiosk", "x"));
    EXPECT_TRUE(warnings.lines.contains(
        QStringLiteral("Failed to set preferred speaker from user selection Gone;Headset")))
        << qPrintable(warnings.lines.join('\n'));
    EXPECT_EQ(controller->selectedSpeaker(), QStringLiteral("Headset")) << "the service kept its device";
    EXPECT_EQ(audio().GetSpeakersVolume(), 60);
    EXPECT_EQ(audio().GetMicrophoneVolume(), 90);
    EXPECT_EQ(microphoneMutes.size(), 1);
}

// The sound files of the settings: a relative path names a file of the resource folder.
TEST_F(SoundControllerTest, SoundFilesAreFoundInTheResourceFolder)
{
    const std::string tone = rig.environment.File("tone 1000.wav");
    ASSERT_TRUE(MakeToneWav(tone, 1000, 1));
    const struct
    {
        QString path;
        bool plays;
    } cases[] = {
        {QStringLiteral("../Resources/sounds/call-ringing_incoming.wav"), true},
        {QStringLiteral("../Resources/sounds/pop.wav"), true},
        {QStringLiteral("sounds/sound-test.wav"), true},
        {QStringLiteral("resources\\sounds\\pop.wav"), true},
        {QString::fromStdString(tone), true},
        {QStringLiteral("../Resources/sounds/missing.wav"), false},
        {QStringLiteral("sounds"), false},
        {QString(), false},
        {QString::fromStdString(rig.environment.File("missing.wav")), false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(controller->startPlayingFile(c.path), c.plays) << qPrintable(c.path);
        EXPECT_TRUE(controller->stopPlayingFile());
    }
    ASSERT_TRUE(QFile::exists(QString::fromStdString(SoundFile("call-ringing_incoming.wav"))));
    ASSERT_TRUE(QFile::exists(QString::fromStdString(SoundFile("pop.wav"))));
}

// The ringtone rings, looping, on every speaker when the user chose so, and on the default ring
// device only otherwise; the last ringing call stops it, the test sound with it.
TEST_F(SoundControllerTest, TheRingtoneLoopsOnTheChosenDevicesUntilTheLastCallStopsRinging)
{
    const int ring = FramesWith(Samples(SoundFile("call-ringing_incoming.wav")), kRingtoneHz);
    ASSERT_GE(ring, 25) << "one ring of the ringtone";
    ASSERT_TRUE(controller->setSpeakerSelection(QStringLiteral("Headset")));
    set(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, QStringLiteral("*"));
    ASSERT_EQ(ringDevices(), QStringLiteral("*"));

    controller->increaseIncomingCalls();
    controller->increaseIncomingCalls(); // a second call restarts the ringtone
    EXPECT_TRUE(Heard(desk, kRingtoneHz, 2 * ring + ring / 2)) << "the ringtone loops on the desk";
    EXPECT_TRUE(Heard(headset, kRingtoneHz, 2 * ring + ring / 2)) << "and on the headset";
    EXPECT_TRUE(controller->startPlayingFile(QStringLiteral("sounds/sound-test.wav")));
    controller->decreaseIncomingCalls();
    EXPECT_TRUE(Heard(headset, kChimeHz, 20)) << "one call still rings";
    controller->decreaseIncomingCalls();
    const int rung = FramesOnCard(headset, kRingtoneHz);
    const int chimed = FramesOnCard(headset, kChimeHz);
    hearTheWitness(headset);
    EXPECT_LE(FramesOnCard(headset, kRingtoneHz), rung + 2) << "the ringtone stopped";
    EXPECT_LE(FramesOnCard(headset, kChimeHz), chimed + 2) << "the test sound stopped with it";

    // Ringing on the speaker in use alone, not on every speaker, though another card is listed first.
    set(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, QString());
    EXPECT_EQ(ringDevices(), QString());
    ASSERT_TRUE(controller->setSpeakerSelection(QStringLiteral("Headset")));
    EXPECT_EQ(ringDevices(), QString()) << "choosing the device in use applies the ring rule too";
    QStringList speakers;
    controller->availableSpeakers(speakers);
    ASSERT_LT(speakers.indexOf(QStringLiteral("Desk Speaker")), speakers.indexOf(QStringLiteral("Headset")));
    const int deskBefore = FramesOnCard(desk, kRingtoneHz);
    const int headsetBefore = FramesOnCard(headset, kRingtoneHz);
    controller->increaseIncomingCalls();
    EXPECT_TRUE(Heard(headset, kRingtoneHz, headsetBefore + ring)) << "the speaker in use rings";
    controller->decreaseIncomingCalls();
    hearTheWitness(headset);
    EXPECT_LE(FramesOnCard(desk, kRingtoneHz), deskBefore + 2) << "the other speaker stays silent";
}

// A call that starts ringing while another is in progress pops once; when the call in progress
// ends, the ringtone takes over; a call that connects while one rings silences it.
TEST_F(SoundControllerTest, DuringACallARingingCallPopsOnceAndRingsWhenTheCallEnds)
{
    const int pop = FramesWith(Samples(SoundFile("pop.wav")), kPopHz);
    const int ring = FramesWith(Samples(SoundFile("call-ringing_incoming.wav")), kRingtoneHz);
    ASSERT_GE(pop, 3);
    EXPECT_EQ(FramesWith(Samples(SoundFile("pop.wav")), kRingtoneHz), 0) << "two distinct tones";
    EXPECT_EQ(FramesWith(Samples(SoundFile("call-ringing_incoming.wav")), kPopHz), 0);
    set(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, QStringLiteral("*"));

    controller->increaseRingSoundBlocker(); // a call is connected
    controller->increaseIncomingCalls();    // another starts ringing
    EXPECT_TRUE(Heard(headset, kPopHz, pop - 1)) << "the pop";
    controller->decreaseRingSoundBlocker(); // the connected call ends
    EXPECT_TRUE(Heard(headset, kRingtoneHz, ring + ring / 2)) << "the ringtone takes over, looping";
    const int popped = FramesOnCard(headset, kPopHz);
    EXPECT_LT(popped, 2 * pop - 1) << "the pop played once";
    EXPECT_GE(FramesOnCard(desk, kPopHz), pop - 1) << "on every speaker";
    EXPECT_LT(FramesOnCard(desk, kPopHz), 2 * pop - 1);

    controller->increaseRingSoundBlocker(); // the ringing call is answered elsewhere
    const int rung = FramesOnCard(headset, kRingtoneHz);
    hearTheWitness(headset);
    EXPECT_LE(FramesOnCard(headset, kRingtoneHz), rung + 2) << "a connected call silences the ringtone";
    controller->decreaseIncomingCalls();
    controller->decreaseRingSoundBlocker();
}

// The ringtone setting is read again when it changes.
TEST_F(SoundControllerTest, AChangedRingtoneRingsTheNextCall)
{
    const std::string tone = rig.environment.File("tone1000.wav");
    ASSERT_TRUE(MakeToneWav(tone, 1000, 1));
    set(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, QStringLiteral("*"));
    set(Properties::CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE, QString::fromStdString(tone));
    controller->increaseIncomingCalls();
    EXPECT_TRUE(Heard(headset, 1000, 60));
    controller->decreaseIncomingCalls();
    // The tone's hard edges may spill into a frame or two; one ring of the old ringtone is 30.
    EXPECT_LE(FramesOnCard(headset, kRingtoneHz), 2) << "the old ringtone does not ring";

    // A ringtone that is not there rings nothing.
    set(Properties::CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE, QStringLiteral("sounds/missing.wav"));
    controller->increaseIncomingCalls();
    const int before = FramesOnCard(headset, 1000);
    hearTheWitness(headset);
    EXPECT_LE(FramesOnCard(headset, 1000), before + 2);
    controller->decreaseIncomingCalls();
}

} // namespace
