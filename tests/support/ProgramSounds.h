// The program's own sounds as the recording test cards hear them: the tones of the sound files
// the build writes, and a witness tone played through the speaker test to let the sound clocks
// run.
#pragma once

#include "AudioDevicesManager.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "QtEventLoop.h"
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <string>

namespace program_sounds
{

constexpr double kRingtoneHz = 520; // call-ringing_incoming.wav
constexpr double kPopHz = 1320;     // pop.wav
constexpr double kWitnessHz = 1800;

// A sound file the build writes into the resource folder.
inline std::string SoundFile(const char* name)
{
    return QDir::cleanPath(QStringLiteral(BREVON_GENERATED_RESOURCES_DIR "/sounds/") + QLatin1String(name))
        .toStdString();
}

// Waits until |card| has heard |frames| frames of the tone.
inline bool Heard(const std::string& card, double frequency, int frames)
{
    return RunEventsUntil([&] { return tone_analysis::FramesOnCard(card, frequency) >= frames; }, 30000);
}

// Lets the sound clocks run until the speaker in use, |card|, has played a witness tone (the file
// |witness|, written when missing) through the speaker test: whatever still plays on the ring
// lines meanwhile sounds on the card too.
inline void HearTheWitness(Communicator& core, const std::string& witness, const std::string& card)
{
    ASSERT_TRUE(QFile::exists(QString::fromStdString(witness)) || MakeToneWav(witness, kWitnessHz, 1));
    ASSERT_EQ(core.Configuration()->SetPropertyValue(Properties::CM_PROP_CALL_SETTINGS_AUDIO_SAMPLE_FILE,
                                                     CLString(QString::fromStdString(witness)), true),
              ConfigurationManager::RESULT_OK);
    RunEventsFor(0);
    const int before = tone_analysis::FramesOnCard(card, kWitnessHz);
    AudioDevicesManager& audio = *core.AudioDevices();
    ASSERT_TRUE(audio.StartAudioRendererTest());
    EXPECT_TRUE(Heard(card, kWitnessHz, before + 40));
    EXPECT_TRUE(audio.StopAudioRendererTest());
}

} // namespace program_sounds
