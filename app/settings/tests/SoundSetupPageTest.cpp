// The "Audio Setup" page on the real program logged in as the demo account, over named test sound
// cards: two speakers and a microphone that plays a tone. Devices, volumes and mutes as the audio
// layer and the stored settings see them, the microphone test with its level meter, the ringtone
// choice, Save and Cancel.
#include "SoundSetupPage.h"
#include "AudioDevicesManager.h"
#include "SettingsProgram.h"
#include "SoundController.h"
#include "SoxAudio.h"
#include "StorageTestEnvironment.h"
#include "TestSoundCards.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <string>
#include <vector>

namespace
{

const QString speakerA = QStringLiteral("Speaker A");
const QString speakerB = QStringLiteral("Speaker B");
const QString toneMicrophone = QStringLiteral("Tone Microphone");

class SoundSetupPageTest : public SettingsProgram
{
protected:
    void SetUp() override
    {
        tone = m_environment.File("tone.wav");
        ASSERT_TRUE(MakeToneWav(tone, 1000, 2));
        std::vector<sipua::TestSoundCard> cards;
        for (const char* speaker : speakerCards())
            cards.push_back({speaker, true, false, "", false, false, ""});
        cards.push_back({"Tone Microphone", false, true, "", false, false, tone});
        sipua::SetTestSoundCards(cards);
        SettingsProgram::SetUp();
        ASSERT_TRUE(logIn());
    }
    void TearDown() override
    {
        SettingsProgram::TearDown();
        sipua::SetTestSoundCards({});
    }
    virtual std::vector<const char*> speakerCards() const { return {"Speaker A", "Speaker B"}; }

    // The dialog on the audio page, as the user opens it.
    SoundSetupPage* openAudioPage()
    {
        openSettings();
        tab(QStringLiteral("Audio Setup"))->click();
        return page<SoundSetupPage>();
    }
    AudioDevicesManager& audio() const { return *communicator().AudioDevices(); }
    SoundController& sound() const { return *m_app->soundController(); }

    QComboBox* speakers() const { return page<SoundSetupPage>()->findChildren<QComboBox*>().value(0); }
    QComboBox* microphones() const { return page<SoundSetupPage>()->findChildren<QComboBox*>().value(1); }
    QSlider* slider(int index) const { return page<SoundSetupPage>()->findChildren<QSlider*>().value(index); }
    QToolButton* mute(int index) const
    {
        return page<SoundSetupPage>()->findChildren<QToolButton*>(QStringLiteral("muteButton")).value(index);
    }
    QCheckBox* ringAll() const { return page<SoundSetupPage>()->findChild<QCheckBox*>(); }
    QProgressBar* meter() const { return page<SoundSetupPage>()->findChild<QProgressBar*>(); }
    QLineEdit* ringtone() const { return page<SoundSetupPage>()->findChild<QLineEdit*>(); }
    QLabel* ringtoneError() const
    {
        return page<SoundSetupPage>()->findChild<QLabel*>(QStringLiteral("ringtoneErrorLabel"));
    }
    static QStringList items(QComboBox* box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }
    void set(Properties::Property id, const QString& value)
    {
        ASSERT_EQ(settings().SetPropertyValue(id, CLString(value), true), ConfigurationManager::RESULT_OK);
    }
    // The level of what the audio layer sends to the speaker: the microphone while the loopback runs.
    unsigned speakerLevel()
    {
        unsigned transmit = 0, receive = 0;
        audio().GetAudioLevels(&transmit, &receive);
        return transmit;
    }
    bool loopbackStops()
    {
        return RunEventsUntil([&] { return speakerLevel() == 0; }, 10000);
    }
    // The keys of the settings stored in the account's database.
    std::vector<std::string> storedKeys()
    {
        SqliteFile file(userDatabase());
        return file.Texts("SELECT key FROM Settings ORDER BY key");
    }

    std::string tone;
};

TEST_F(SoundSetupPageTest, DevicesAndTextsOfThePage)
{
    openAudioPage();
    EXPECT_EQ(items(speakers()).mid(items(speakers()).indexOf(speakerA)), (QStringList{speakerA, speakerB}));
    EXPECT_TRUE(items(microphones()).contains(toneMicrophone));
    EXPECT_EQ(speakers()->currentText(), sound().selectedSpeaker());
    EXPECT_EQ(page<SoundSetupPage>()->findChild<QLabel*>(QStringLiteral("configurationTitle"))->text(),
              QStringLiteral("Audio Setup"));
    EXPECT_EQ(ringAll()->text(), QStringLiteral("Ring on all available speakers"));
    EXPECT_EQ(mute(0)->toolTip(), QStringLiteral("Mute speaker"));
    EXPECT_EQ(mute(1)->accessibleName(), QStringLiteral("Mute microphone"));
    EXPECT_EQ(ringtone()->text(), QStringLiteral("call-ringing_incoming.wav"));
    EXPECT_EQ(ringtone()->toolTip(),
              QStringLiteral("The selected file for ringtone is call-ringing_incoming.wav"));
    EXPECT_FALSE(ringtone()->isEnabled());
    EXPECT_TRUE(ringtoneError()->isHidden());
}

// Ringing on every speaker is a choice only with several speakers; only "*" shows it chosen.
TEST_F(SoundSetupPageTest, RingOnAllSpeakersFollowsTheSpeakersAndTheStoredText)
{
    openAudioPage();
    EXPECT_TRUE(ringAll()->isEnabled());
    EXPECT_FALSE(ringAll()->isChecked());
    dialog()->close();
    for (const auto& [text, checked] :
         std::vector<std::pair<QString, bool>>{{"all", false}, {"**", false}, {" *", false}, {"*", true}})
    {
        set(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, text);
        openAudioPage();
        EXPECT_EQ(ringAll()->isChecked(), checked) << qPrintable(text);
        dialog()->close();
    }
    set(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, QString());
    openAudioPage();
    ringAll()->click();
    saveButton()->click();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(stored(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES), QStringLiteral("*"));
}

class SoundSetupOneSpeakerTest : public SoundSetupPageTest
{
protected:
    std::vector<const char*> speakerCards() const override { return {"Speaker A"}; }
};

// With one speaker there is nothing to choose.
TEST_F(SoundSetupOneSpeakerTest, RingOnAllSpeakersIsNoChoice)
{
    set(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES, QStringLiteral("*"));
    openAudioPage();
    const QStringList listed = items(speakers());
    if (listed.size() > 1)
        GTEST_SKIP() << "this machine has speakers of its own: " << qPrintable(listed.join(", "));
    EXPECT_FALSE(ringAll()->isEnabled());
    EXPECT_TRUE(ringAll()->isChecked());
}

TEST_F(SoundSetupPageTest, AChosenSpeakerIsUsedAtOnceAndSavedFirst)
{
    openAudioPage();
    speakers()->setCurrentIndex(speakers()->findText(speakerB));
    EXPECT_EQ(sound().selectedSpeaker(), speakerB);
    saveButton()->click();
    EXPECT_FALSE(dialog()->isVisible());
    const QString saved = stored(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_SELECTED_DEVICES);
    EXPECT_TRUE(saved.startsWith(speakerB + ";")) << qPrintable(saved);
    EXPECT_TRUE(saved.split(';').contains(speakerA)) << qPrintable(saved);
    EXPECT_EQ(sound().savedSpeaker(), speakerB);
}

// Muting shows 0 and keeps the volume, which Save stores with the flag; a volume the user did not
// touch is stored as it was.
TEST_F(SoundSetupPageTest, MutingKeepsTheVolumeThatSaveStores)
{
    ASSERT_TRUE(sound().saveSpeakerVolume(80));
    openAudioPage();
    EXPECT_EQ(slider(0)->value(), 80);
    mute(0)->click();
    EXPECT_TRUE(mute(0)->isChecked());
    EXPECT_EQ(slider(0)->value(), 0);
    EXPECT_EQ(audio().GetSpeakersVolume(), 0);
    mute(0)->click();
    EXPECT_EQ(slider(0)->value(), 80);
    EXPECT_EQ(audio().GetSpeakersVolume(), 80);
    mute(0)->click();
    saveButton()->click();
    EXPECT_EQ(stored(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), QStringLiteral("80"));
    EXPECT_EQ(stored(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_MUTE), QStringLiteral("true"));

    // Reopened: still muted at 0; unmuted and only the microphone changed, Save keeps 80.
    openAudioPage();
    EXPECT_TRUE(mute(0)->isChecked());
    EXPECT_EQ(slider(0)->value(), 0);
    mute(0)->click();
    EXPECT_EQ(slider(0)->value(), 80);
    slider(1)->setValue(30);
    saveButton()->click();
    EXPECT_EQ(stored(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME), QStringLiteral("80"));
    EXPECT_EQ(stored(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_MUTE), QStringLiteral("false"));
    EXPECT_EQ(stored(Properties::CM_PROP_CALL_SETTINGS_AUDIO_INPUT_VOLUME), QStringLiteral("30"));
}

// Moving the slider of a muted device unmutes it, for the speaker as for the microphone: the
// button, the audio layer and whoever follows the sound controller's mute signals.
TEST_F(SoundSetupPageTest, EitherSliderUnmutesItsDevice)
{
    openAudioPage();
    QSignalSpy speakerMutes(&sound(), &SoundController::speakerMuteChanged);
    QSignalSpy microphoneMutes(&sound(), &SoundController::microphoneMuteChanged);
    for (int index : {0, 1})
    {
        mute(index)->click();
        ASSERT_EQ(slider(index)->value(), 0) << index;
        slider(index)->setValue(30);
        EXPECT_FALSE(mute(index)->isChecked()) << index;
    }
    ASSERT_EQ(speakerMutes.size(), 2);
    EXPECT_EQ(speakerMutes.at(1).at(0).toBool(), false);
    ASSERT_EQ(microphoneMutes.size(), 2);
    EXPECT_EQ(microphoneMutes.at(1).at(0).toBool(), false);
    EXPECT_EQ(audio().GetSpeakersVolume(), 30);
    EXPECT_EQ(audio().GetMicrophoneVolume(), 30);
    EXPECT_FALSE(sound().microphoneMute());
}

// While the page is shown the microphone is heard through the speaker and the meter follows it,
// over the whole range of the levels; leaving the page, or closing the dialog, ends it.
TEST_F(SoundSetupPageTest, TheMeterFollowsTheMicrophoneWhileThePageIsShown)
{
    ASSERT_TRUE(sound().setMicrophoneSelection(toneMicrophone));
    openAudioPage();
    ASSERT_EQ(microphones()->currentText(), toneMicrophone);
    EXPECT_EQ(meter()->maximum(), 255);
    EXPECT_TRUE(RunEventsUntil([&] { return meter()->value() > 100; }, 20000)) << meter()->value();
    EXPECT_GT(speakerLevel(), 0u) << "the loopback plays the microphone";
    savePicture("settings-audio.png");

    tab(QStringLiteral("General"))->click();
    EXPECT_TRUE(loopbackStops());
    const int frozen = meter()->value();
    RunEventsFor(200);
    EXPECT_EQ(meter()->value(), frozen);

    tab(QStringLiteral("Audio Setup"))->click();
    EXPECT_TRUE(RunEventsUntil([&] { return speakerLevel() > 0; }, 20000));
    dialog()->close();
    EXPECT_TRUE(tab(QStringLiteral("General"))->isChecked());
    EXPECT_TRUE(loopbackStops());
}

// A chosen file that plays becomes the ringtone; one that cannot be opened shows the error for a
// while and keeps the ringtone. (The file dialog itself turns down a dangling link as missing: a
// socket is a file that exists yet cannot be opened, even by root.)
TEST_F(SoundSetupPageTest, BrowsingTakesAPlayableFileOnly)
{
    const std::string chosen = m_environment.File("x.wav");
    ASSERT_TRUE(MakeToneWav(chosen, 440, 1));
    QLocalServer unopenable;
    ASSERT_TRUE(unopenable.listen(QString::fromStdString(m_environment.File("y.wav"))));
    openAudioPage();
    auto* browse = page<SoundSetupPage>()->findChild<QToolButton*>(QStringLiteral("browseButton"));
    EXPECT_EQ(browse->toolTip(), QStringLiteral("Press to select a file for ringtone"));

    answerFileDialog(QString::fromStdString(chosen));
    browse->click();
    EXPECT_EQ(fileDialogCaptions, QStringList{"Select Sound File Sound (*.wav)"});
    EXPECT_EQ(ringtone()->text(), QStringLiteral("x.wav"));
    EXPECT_EQ(ringtone()->toolTip(), QStringLiteral("The selected file for ringtone is x.wav"));
    EXPECT_TRUE(ringtoneError()->isHidden());
    EXPECT_TRUE(RunEventsUntil([&] { return speakerLevel() > 0; }, 20000)) << "the microphone test goes on";

    answerFileDialog(unopenable.fullServerName());
    browse->click();
    EXPECT_EQ(ringtone()->text(), QStringLiteral("x.wav"));
    EXPECT_FALSE(ringtoneError()->isHidden());
    EXPECT_EQ(ringtoneError()->text(),
              QStringLiteral("The selected file cannot be played in the application!"));
    EXPECT_TRUE(RunEventsUntil([&] { return ringtoneError()->isHidden(); }, 15000));

    saveButton()->click();
    EXPECT_EQ(stored(Properties::CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE),
              QString::fromStdString(chosen));
}

// The play button sounds the ringtone until it is pressed again, and says so in its tool tip.
TEST_F(SoundSetupPageTest, PlayButtonTestsTheRingtone)
{
    openAudioPage();
    auto* play = page<SoundSetupPage>()->findChild<QToolButton*>(QStringLiteral("playSoundButton"));
    EXPECT_EQ(play->toolTip(), QStringLiteral("Press to play the selected file for ringtone"));
    play->click();
    EXPECT_TRUE(play->isChecked());
    EXPECT_EQ(play->toolTip(), QStringLiteral("Press to stop playing the selected file for ringtone"));
    play->click();
    EXPECT_FALSE(play->isChecked());
    EXPECT_EQ(play->accessibleName(), QStringLiteral("Press to play the selected file for ringtone"));

    set(Properties::CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE,
        QString::fromStdString(m_environment.File("missing.wav")));
    dialog()->close();
    openAudioPage();
    play->click();
    EXPECT_FALSE(play->isChecked());
    EXPECT_FALSE(ringtoneError()->isHidden());
}

// Cancel puts the saved devices back, the close button does not; Save without a change stores only
// the device choices.
TEST_F(SoundSetupPageTest, CancelRestoresTheSavedDevicesAndAnUntouchedSaveStoresOnlyThem)
{
    ASSERT_TRUE(sound().saveSpeakerSelection(speakerA));
    ASSERT_TRUE(sound().setSpeakerSelection(speakerA));
    const std::vector<std::string> before = storedKeys();
    openAudioPage();
    saveButton()->click();
    std::vector<std::string> added;
    for (const std::string& key : storedKeys())
    {
        if (std::find(before.begin(), before.end(), key) == before.end())
            added.push_back(key);
    }
    EXPECT_EQ(added, std::vector<std::string>{"CM_PROP_CALL_SETTINGS_AUDIO_INPUT_SELECTED_DEVICES"});

    openAudioPage();
    speakers()->setCurrentIndex(speakers()->findText(speakerB));
    slider(0)->setValue(20);
    ASSERT_EQ(sound().selectedSpeaker(), speakerB);
    cancelButton()->click();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(sound().selectedSpeaker(), speakerA);
    EXPECT_EQ(audio().GetSpeakersVolume(), sound().speakerVolume());
    EXPECT_EQ(stored(Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_SELECTED_DEVICES).section(';', 0, 0),
              speakerA);

    // The close button cancels nothing: the device chosen live stays in use, unsaved.
    openAudioPage();
    speakers()->setCurrentIndex(speakers()->findText(speakerB));
    dialog()->close();
    EXPECT_EQ(sound().selectedSpeaker(), speakerB);
    EXPECT_EQ(sound().savedSpeaker(), speakerA);
}

} // namespace
