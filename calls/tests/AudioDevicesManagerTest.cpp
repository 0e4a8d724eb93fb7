// The audio-device service over the real SIP layer, started through the SIP coordinator on named
// test sound cards that record what they play, with the real configuration and error log.
#include "AudioDevicesManager.h"
#include "ConfigurationManager.h"
#include "ErrorLogEntry.h"
#include "ErrorLogManager.h"
#include "Logger.h"
#include "SipCoordinator.h"
#include "SoxAudio.h"
#include "TempEnvironment.h"
#include "TestSoundCards.h"
#include "ToneAnalysis.h"
#include "zsua.h"

#include "ServiceTestSteps.h"
#include "StorageTestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Entries = std::vector<std::pair<int, long long>>;

using tone_analysis::FramesOnCard;
using tone_analysis::FramesWith;
using tone_analysis::Samples;

CLString Text(const std::string& text)
{
    return CLString(QString::fromStdString(text).toStdWString().c_str());
}

std::string Str(const CLFixedString& text)
{
    return text.ToQStringExact().toStdString();
}

std::vector<std::string> Names(const CLList<CLString>& list)
{
    std::vector<std::string> names;
    CLListIterator<CLString> it(list);
    while (const CLString* name = it.Next())
        names.push_back(Str(*name));
    return names;
}

// The build tree's resource folder, where the program run from the build tree finds its files.
std::string ResourceFolder()
{
    return QDir::cleanPath(QStringLiteral(BREVON_GENERATED_RESOURCES_DIR)).toStdString();
}

// The service's own log lines, as "LEVEL|method|message".
class ServiceLog : public LoggerInterface
{
public:
    const CLString& Classname() const override { return m_name; }
    void Error(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add("ERROR", tag, method, message);
    }
    void Warning(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add("WARNING", tag, method, message);
    }
    void Info(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add("INFO", tag, method, message);
    }
    void Debug(const CLString& tag, const CLString& method, const CLString& message) override
    {
        Add("DEBUG", tag, method, message);
    }
    void Trace(const CLString&, const CLString&, const CLString&) override {}

    bool Holds(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& each : m_lines)
            if (each == line)
                return true;
        return false;
    }
    bool HoldsMethod(const std::string& method)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& each : m_lines)
            if (each.find("|" + method + "|") != std::string::npos)
                return true;
        return false;
    }

private:
    void Add(const char* level, const CLString& tag, const CLString& method, const CLString& message)
    {
        if (QString::fromStdString(Str(tag)).trimmed() != QStringLiteral("AudioDevicesManager"))
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::string(level) + "|" + Str(method) + "|" + Str(message));
    }

    CLString m_name = CLString(L"AudioDevicesManagerTestLog");
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class AudioDevicesManagerTest : public ::testing::Test
{
protected:
    AudioDevicesManagerTest()
    {
        ServiceManager::SetServiceCreator(2, [](ServiceManager& manager)
                                          { return new ConfigurationManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(12, [](ServiceManager& manager)
                                          { return new AudioDevicesManager(&manager); });
    }

    ~AudioDevicesManagerTest() override
    {
        if (!m_attached)
            delete m_log;
    }

    void SetUp() override
    {
        ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
        m_environment.SetLogin("ada");
        ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode());
        ASSERT_EQ(Configuration().Start(), CLStatusCode());
        ASSERT_EQ(Core().ErrorLog()->Start(), CLStatusCode());
        ASSERT_NE(Core().AudioDevices(), nullptr);
        Logger::Instance()->SetLogLevel(LogLevel::Error | LogLevel::Warning | LogLevel::Info |
                                        LogLevel::Debug);
        m_attached = Logger::Instance()->AttachLogger(m_log); // deletes it when refused
        ASSERT_TRUE(m_attached);
    }

    void TearDown() override
    {
        if (m_attached && Logger::Instance()->DetachLogger(m_log))
            delete m_log;
        SipCoordinator::DeleteInstance();
        sipua::SetTestSoundCards({});
        Core().ErrorLog()->Stop();
        Configuration().Stop();
        m_environment.Storage().Stop();
    }

    // Starts the SIP layer with these cards after the machine's own.
    void Initialise(const std::vector<sipua::TestSoundCard>& cards)
    {
        sipua::SetTestSoundCards(cards);
        CLStatusCode status;
        ASSERT_NE(SipCoordinator::Instance(true, &status), nullptr);
        ASSERT_EQ(status, CLStatusCode());
    }

    Communicator& Core() { return m_environment.Core(); }
    ConfigurationManager& Configuration() { return *Core().Configuration(); }
    AudioDevicesManager& Audio() { return *Core().AudioDevices(); }

    void SetSampleFile(const std::string& path)
    {
        ASSERT_EQ(Configuration().SetPropertyValue(Properties::CM_PROP_CALL_SETTINGS_AUDIO_SAMPLE_FILE,
                                                   Text(path), false),
                  ConfigurationManager::RESULT_OK);
    }

    // The error log's entries as (action, code), oldest first.
    Entries ErrorLog() { return ServiceTestSteps::ErrorLog(Core()); }

    std::string File(const std::string& name) const { return m_files.File(name); }

    // Declared first: its folder outlives the environment, whose own home replaces HOME.
    TempEnvironment m_files;
    StorageTestEnvironment m_environment;
    ServiceLog* m_log = new ServiceLog();
    bool m_attached = false;
};

std::vector<std::string> SplitTabs(wchar_t* list, zsua_error (*release)(wchar_t*))
{
    std::vector<std::string> names;
    const QString text = QString::fromWCharArray(list);
    release(list);
    for (const QString& name : text.split(QLatin1Char('\t'), Qt::SkipEmptyParts))
        names.push_back(name.toStdString());
    return names;
}

TEST_F(AudioDevicesManagerTest, ListsAreTheSipLayersTabSeparatedNamesInOrder)
{
    Initialise({{"Desk Speaker", true, false, "", false},
                {"Headset", true, true, "", false},
                {"Mic Array", false, true, "", false}});
    wchar_t* text = nullptr;
    ASSERT_EQ(zsua_get_speaker_devices(&text), ZSUA_SUCCESS);
    const std::vector<std::string> speakerText = SplitTabs(text, zsua_free_speaker_devices);
    ASSERT_EQ(zsua_get_micro_devices(&text), ZSUA_SUCCESS);
    const std::vector<std::string> microText = SplitTabs(text, zsua_free_micro_devices);

    CLList<CLString> speakers;
    speakers.Add(new CLString(L"left from before"));
    const int count = Audio().GetSpeakers(speakers);
    EXPECT_EQ(count, static_cast<int>(speakerText.size()));
    EXPECT_EQ(Names(speakers), speakerText);
    const std::vector<std::string> tail(speakerText.end() - 2, speakerText.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Desk Speaker", "Headset"}));

    CLList<CLString> microphones;
    EXPECT_EQ(Audio().GetMicrophones(microphones), static_cast<int>(microText.size()));
    EXPECT_EQ(Names(microphones), microText);
    const std::vector<std::string> microTail(microText.end() - 2, microText.end());
    EXPECT_EQ(microTail, (std::vector<std::string>{"Headset", "Mic Array"}));
    EXPECT_TRUE(ErrorLog().empty());
}

// Choosing the device already selected keeps its open stream: the recording card gets no second
// recording, so the SIP layer was not asked again.
TEST_F(AudioDevicesManagerTest, TheSelectedNameAsksTheSipLayerNothingMore)
{
    const std::string desk = File("desk.wav");
    Initialise({{"Other", true, true, "", false}, {"Desk Speaker", true, true, desk, false}});
    ASSERT_TRUE(Audio().SetActiveSpeaker(CLString(L"Desk Speaker")));
    EXPECT_EQ(Str(Audio().GetActiveSpeaker()), "Desk Speaker");
    usleep(200000);
    ASSERT_EQ(CardRecordings(desk).size(), 1u);
    EXPECT_TRUE(Audio().SetActiveSpeaker(CLString(L"Desk Speaker")));
    usleep(200000);
    EXPECT_EQ(CardRecordings(desk).size(), 1u) << "the speaker was opened again";
    EXPECT_TRUE(m_log->Holds("INFO|SetActiveSpeaker|Active speaker already 'Desk Speaker'"));

    ASSERT_TRUE(Audio().SetActiveMicrophone(CLString(L"Desk Speaker")));
    EXPECT_EQ(Str(Audio().GetActiveMicrophone()), "Desk Speaker");
    const std::size_t before = CardRecordings(desk).size();
    EXPECT_TRUE(Audio().SetActiveMicrophone(CLString(L"Desk Speaker")));
    usleep(200000);
    EXPECT_EQ(CardRecordings(desk).size(), before);
    EXPECT_TRUE(ErrorLog().empty());
}

TEST_F(AudioDevicesManagerTest, EmptyUnknownAndRefusingNames)
{
    Initialise({{"Desk Speaker", true, true, "", false}, {"Broken", true, true, "", true}});
    ASSERT_TRUE(Audio().SetActiveSpeaker(CLString(L"Desk Speaker")));
    ASSERT_TRUE(Audio().SetActiveMicrophone(CLString(L"Desk Speaker")));

    // An empty name the SIP layer refuses is no failure of the user's.
    EXPECT_TRUE(Audio().SetActiveSpeaker(CLString()));
    EXPECT_TRUE(Audio().SetActiveMicrophone(CLString()));
    EXPECT_TRUE(Audio().SetActiveSpeakerAndMicro(CLString(), CLString(L"Desk Speaker")));
    EXPECT_TRUE(ErrorLog().empty());

    EXPECT_FALSE(Audio().SetActiveSpeaker(CLString(L"Nowhere")));
    EXPECT_FALSE(Audio().SetActiveMicrophone(CLString(L"Nowhere")));
    EXPECT_FALSE(Audio().SetActiveSpeakerAndMicro(CLString(L"Nowhere"), CLString(L"Desk Speaker")));
    EXPECT_EQ(ErrorLog(), (Entries{{ErrorLogEntry::ACTION_SET_SPEAKER, ZSUA_ERR_NOT_FOUND},
                                   {ErrorLogEntry::ACTION_SET_MICROPHONE, ZSUA_ERR_NOT_FOUND},
                                   {ErrorLogEntry::ACTION_SET_SPEAKER, ZSUA_ERR_NOT_FOUND}}));

    // A card that cannot be opened: the SIP layer falls back to a working device and says so.
    EXPECT_FALSE(Audio().SetActiveSpeaker(CLString(L"Broken")));
    EXPECT_EQ(ErrorLog().back(),
              (std::pair<int, long long>{ErrorLogEntry::ACTION_SET_SPEAKER, ZSUA_ERR_NOT_FOUND}));
    EXPECT_NE(Str(Audio().GetActiveSpeaker()), "Broken");

    EXPECT_TRUE(Audio().SetActiveSpeakerAndMicro(CLString(L"Desk Speaker"), CLString(L"Desk Speaker")));
    EXPECT_EQ(Str(Audio().GetActiveSpeaker()), "Desk Speaker");
    EXPECT_EQ(ErrorLog().size(), 4u);
}

TEST_F(AudioDevicesManagerTest, VolumesMutesLevelsAndLoopback)
{
    Initialise({{"Desk Speaker", true, true, "", false}});
    ASSERT_TRUE(Audio().SetActiveSpeakerAndMicro(CLString(L"Desk Speaker"), CLString(L"Desk Speaker")));
    EXPECT_TRUE(Audio().SetSpeakersVolume(80));
    EXPECT_EQ(Audio().GetSpeakersVolume(), 80);
    EXPECT_TRUE(Audio().SetMicrophoneVolume(30));
    EXPECT_EQ(Audio().GetMicrophoneVolume(), 30);

    EXPECT_TRUE(Audio().MuteSpeakers(true));
    EXPECT_TRUE(Audio().MuteMicrophone(true));
    EXPECT_TRUE(Audio().MuteSpeakers(false));
    EXPECT_TRUE(Audio().MuteMicrophone(false));
    EXPECT_EQ(Audio().GetSpeakersVolume(), 80) << "unmuting restores the volume";
    EXPECT_EQ(Audio().GetMicrophoneVolume(), 30);

    EXPECT_FALSE(Audio().SetSpeakersVolume(101));
    EXPECT_FALSE(Audio().SetMicrophoneVolume(-1));
    EXPECT_EQ(Audio().GetSpeakersVolume(), 80);

    unsigned transmit = 999;
    unsigned receive = 999;
    EXPECT_TRUE(Audio().GetAudioLevels(&transmit, &receive));
    EXPECT_LE(transmit, 255u);
    EXPECT_LE(receive, 255u);
    EXPECT_FALSE(Audio().GetAudioLevels(nullptr, &receive));
    EXPECT_TRUE(Audio().StartAudioLoopback());
    EXPECT_TRUE(Audio().StopAudioLoopback());
    EXPECT_EQ(ErrorLog(), (Entries{{ErrorLogEntry::ACTION_SET_SPEAKER_VOLUME, ZSUA_ERR_INVALID_PARAMS},
                                   {ErrorLogEntry::ACTION_SET_MICROPHONE_VOLUME, ZSUA_ERR_INVALID_PARAMS}}));
}

struct SampleCase
{
    const char* setting;
    std::string expected; // "@" stands for the resource folder
};

TEST(AudioSampleFilePathTest, RelativePathsLieInTheResourceFolder)
{
    const std::vector<SampleCase> cases = {
        {"../Resources/sounds/sound-test.wav", "@/sounds/sound-test.wav"},
        {"resources/sounds/ring.wav", "@/sounds/ring.wav"},
        {"RESOURCES/sounds/ring.wav", "@/sounds/ring.wav"},
        {"ReSoUrCeS\\sounds\\ring.wav", "@/sounds/ring.wav"},
        {"sounds/ring.wav", "@/sounds/ring.wav"},
        {"..\\Resources\\ring.wav", "@/ring.wav"},
        {"/home/ada/My Sounds/ring.wav", "/home/ada/My Sounds/ring.wav"},
        {"\\home\\ada\\ring.wav", "/home/ada/ring.wav"},
        {"/home/ada/resources/ring.wav", "/home/ada/resources/ring.wav"},
        {"sounds/résumé.wav", "@/sounds/résumé.wav"},
    };
    for (const SampleCase& c : cases)
    {
        std::string expected = c.expected;
        if (expected[0] == '@')
            expected = ResourceFolder() + expected.substr(1);
        EXPECT_EQ(Str(AudioDevicesManager::SampleFilePath(Text(c.setting))), expected) << c.setting;
    }
}

// The default sample is installed with the program and plays, looping, on the chosen speaker.
TEST_F(AudioDevicesManagerTest, SpeakerTestPlaysTheSampleOfTheSetting)
{
    const std::string desk = File("desk.wav");
    Initialise({{"Other", true, true, "", false}, {"Desk Speaker", true, true, desk, false}});
    ASSERT_TRUE(Audio().SetActiveSpeaker(CLString(L"Desk Speaker")));
    ASSERT_TRUE(Audio().StartAudioRendererTest()) << "the default setting";
    EXPECT_TRUE(m_log->Holds("INFO|StartAudioRendererTest|Using file '" + ResourceFolder() +
                             "/sounds/sound-test.wav'"));
    usleep(1500000);
    EXPECT_TRUE(Audio().StopAudioRendererTest());
    ASSERT_TRUE(Audio().SetActiveSpeaker(CLString(L"Other"))); // closes the recording
    ASSERT_EQ(CardRecordings(desk).size(), 1u);
    const std::vector<short> chime = Samples(CardRecordings(desk)[0]);
    EXPECT_GE(FramesWith(chime, 660), 20) << "the chime's first note";
    EXPECT_GE(FramesWith(chime, 880), 20) << "the chime's second note";

    const std::string tone = File("tone1000.wav");
    ASSERT_TRUE(MakeToneWav(tone, 1000, 1));
    ASSERT_TRUE(Audio().SetActiveSpeaker(CLString(L"Desk Speaker")));
    SetSampleFile(tone);
    ASSERT_TRUE(Audio().StartAudioRendererTest());
    ASSERT_TRUE(Audio().StartAudioRendererTest()) << "a running test is stopped first";
    usleep(1500000);
    EXPECT_TRUE(Audio().StopAudioRendererTest());
    ASSERT_TRUE(Audio().SetActiveSpeaker(CLString(L"Other")));
    ASSERT_EQ(CardRecordings(desk).size(), 2u);
    EXPECT_GE(FramesWith(Samples(CardRecordings(desk)[1]), 1000), 60);

    for (const char* setting : {"RESOURCES\\sounds\\sound-test.wav", "sounds/sound-test.wav"})
    {
        SetSampleFile(setting);
        EXPECT_TRUE(Audio().StartAudioRendererTest()) << setting;
        EXPECT_TRUE(Audio().StopAudioRendererTest());
    }
    EXPECT_TRUE(ErrorLog().empty());

    SetSampleFile("sounds/missing.wav");
    EXPECT_FALSE(Audio().StartAudioRendererTest());
    SetSampleFile("");
    EXPECT_FALSE(Audio().StartAudioRendererTest());
    EXPECT_EQ(ErrorLog(), (Entries{{ErrorLogEntry::ACTION_START_SPEAKER_TEST, ZSUA_ERR_NOT_FOUND},
                                   {ErrorLogEntry::ACTION_START_SPEAKER_TEST, 2}}));
}

TEST_F(AudioDevicesManagerTest, RingsOnEveryCardAndOnTheDefaultDevice)
{
    const std::string a = File("a.wav");
    const std::string b = File("b.wav");
    const std::string c = File("c.wav");
    Initialise({{"Ring A", true, true, a, false},
                {"Ring B", true, false, b, false},
                {"Ring C", true, false, c, false}});
    const std::string tone = File("tone1000.wav");
    ASSERT_TRUE(MakeToneWav(tone, 1000, 1));

    ASSERT_TRUE(Audio().SetRingDevices(true));
    ASSERT_TRUE(Audio().RingOnDevice(Text(tone), AudioDevicesManager::SOUND_LINE_RINGTONE, true));
    usleep(700000);
    // An empty file name is refused here; the line keeps ringing.
    EXPECT_FALSE(Audio().RingOnDevice(CLString(), AudioDevicesManager::SOUND_LINE_RINGTONE, true));
    EXPECT_TRUE(m_log->Holds("WARNING|RingOnDevice|File not found (empty)"));
    EXPECT_FALSE(m_log->Holds("DEBUG|RingOnDevice|Failed to Start ringing on selected devices"));
    usleep(800000);
    EXPECT_TRUE(Audio().StopRingOnDevice(AudioDevicesManager::SOUND_LINE_RINGTONE));
    ASSERT_TRUE(Audio().SetRingDevices(false)); // the default device: the ring cards' recordings end
    for (const std::string& card : {a, b, c})
        EXPECT_GE(FramesOnCard(card, 1000), 60) << card;

    EXPECT_TRUE(Audio().SetRingDevice(CLString(L"Ring B\tRing C")));
    EXPECT_TRUE(Audio().RingOnDevice(Text(tone), AudioDevicesManager::SOUND_LINE_NOTIFICATION, false));
    EXPECT_TRUE(Audio().StopRingOnDevice(AudioDevicesManager::SOUND_LINE_NOTIFICATION));
    EXPECT_FALSE(
        Audio().RingOnDevice(Text(File("missing.wav")), AudioDevicesManager::SOUND_LINE_RINGTONE, true));
    EXPECT_FALSE(Audio().RingOnDevice(Text(tone), static_cast<AudioDevicesManager::SoundLines>(7), true));
    EXPECT_TRUE(ErrorLog().empty()) << "ringing writes no error-log entry";
}

struct NotInitialisedCase
{
    const char* operation;
    std::function<bool(AudioDevicesManager&)> call; // answers whether the result is the failure's
    Entries entries;
};

TEST_F(AudioDevicesManagerTest, WithoutTheSipLayerEachFailureHasItsErrorLogAction)
{
    constexpr long long down = ZSUA_ERR_NOT_INITIALIZED;
    const std::vector<NotInitialisedCase> cases = {
        {"GetSpeakers",
         [](AudioDevicesManager& audio)
         {
             CLList<CLString> list;
             list.Add(new CLString(L"stale"));
             return audio.GetSpeakers(list) == -1 && list.Count() == 0;
         },
         {{ErrorLogEntry::ACTION_LIST_SPEAKERS, down}}},
        {"GetMicrophones",
         [](AudioDevicesManager& audio)
         {
             CLList<CLString> list;
             return audio.GetMicrophones(list) == -1 && list.Count() == 0;
         },
         {{ErrorLogEntry::ACTION_LIST_MICROPHONES, down}}},
        {"GetActiveSpeaker",
         [](AudioDevicesManager& audio) { return audio.GetActiveSpeaker().IsEmpty(); },
         {}},
        {"GetActiveMicrophone",
         [](AudioDevicesManager& audio) { return audio.GetActiveMicrophone().IsEmpty(); },
         {}},
        {"SetActiveSpeaker",
         [](AudioDevicesManager& audio) { return !audio.SetActiveSpeaker(CLString(L"Desk")); },
         {{ErrorLogEntry::ACTION_SET_SPEAKER, down}}},
        {"SetActiveMicrophone",
         [](AudioDevicesManager& audio) { return !audio.SetActiveMicrophone(CLString(L"Desk")); },
         {{ErrorLogEntry::ACTION_SET_MICROPHONE, down}}},
        {"SetActiveSpeakerAndMicro",
         [](AudioDevicesManager& audio)
         { return !audio.SetActiveSpeakerAndMicro(CLString(L"Desk"), CLString(L"Desk")); },
         {{ErrorLogEntry::ACTION_SET_SPEAKER, down}}},
        {"SetSpeakersVolume",
         [](AudioDevicesManager& audio) { return !audio.SetSpeakersVolume(40); },
         {{ErrorLogEntry::ACTION_SET_SPEAKER_VOLUME, down}}},
        {"GetSpeakersVolume",
         [](AudioDevicesManager& audio) { return audio.GetSpeakersVolume() == -1; },
         {{ErrorLogEntry::ACTION_GET_SPEAKER_VOLUME, down}}},
        {"MuteSpeakers",
         [](AudioDevicesManager& audio) { return !audio.MuteSpeakers(true); },
         {{ErrorLogEntry::ACTION_MUTE_SPEAKERS, down}}},
        {"UnmuteSpeakers",
         [](AudioDevicesManager& audio) { return !audio.MuteSpeakers(false); },
         {{ErrorLogEntry::ACTION_UNMUTE_SPEAKERS, down}}},
        {"StartAudioRendererTest",
         [](AudioDevicesManager& audio) { return !audio.StartAudioRendererTest(); },
         {{ErrorLogEntry::ACTION_STOP_SPEAKER_TEST, down}, {ErrorLogEntry::ACTION_START_SPEAKER_TEST, 5}}},
        {"StopAudioRendererTest",
         [](AudioDevicesManager& audio) { return !audio.StopAudioRendererTest(); },
         {{ErrorLogEntry::ACTION_STOP_SPEAKER_TEST, down}}},
        {"SetMicrophoneVolume",
         [](AudioDevicesManager& audio) { return !audio.SetMicrophoneVolume(40); },
         {{ErrorLogEntry::ACTION_SET_MICROPHONE_VOLUME, down}}},
        {"GetMicrophoneVolume",
         [](AudioDevicesManager& audio) { return audio.GetMicrophoneVolume() == -1; },
         {{ErrorLogEntry::ACTION_GET_MICROPHONE_VOLUME, down}}},
        {"MuteMicrophone",
         [](AudioDevicesManager& audio) { return !audio.MuteMicrophone(true); },
         {{ErrorLogEntry::ACTION_MUTE_MICROPHONE, down}}},
        {"UnmuteMicrophone",
         [](AudioDevicesManager& audio) { return !audio.MuteMicrophone(false); },
         {{ErrorLogEntry::ACTION_UNMUTE_MICROPHONE, down}}},
        {"StartAudioLoopback",
         [](AudioDevicesManager& audio) { return !audio.StartAudioLoopback(); },
         {{ErrorLogEntry::ACTION_START_AUDIO_LOOPBACK, down}}},
        {"StopAudioLoopback",
         [](AudioDevicesManager& audio) { return !audio.StopAudioLoopback(); },
         {{ErrorLogEntry::ACTION_STOP_AUDIO_LOOPBACK, down}}},
        {"GetAudioLevels",
         [](AudioDevicesManager& audio)
         {
             unsigned transmit = 0;
             unsigned receive = 0;
             return !audio.GetAudioLevels(&transmit, &receive);
         },
         {}},
        {"RingOnDevice",
         [](AudioDevicesManager& audio) {
             return !audio.RingOnDevice(CLString(L"/tmp/ring.wav"), AudioDevicesManager::SOUND_LINE_RINGTONE,
                                        true);
         },
         {}},
        {"StopRingOnDevice",
         [](AudioDevicesManager& audio)
         { return !audio.StopRingOnDevice(AudioDevicesManager::SOUND_LINE_NOTIFICATION); },
         {}},
        {"SetRingDevices", [](AudioDevicesManager& audio) { return !audio.SetRingDevices(true); }, {}},
        // An empty name is no failure even without the SIP layer.
        {"SetActiveSpeaker(empty)",
         [](AudioDevicesManager& audio) { return audio.SetActiveSpeaker(CLString()); },
         {}},
    };
    for (const NotInitialisedCase& c : cases)
    {
        const std::size_t before = ErrorLog().size();
        EXPECT_TRUE(c.call(Audio())) << c.operation;
        const Entries all = ErrorLog();
        EXPECT_EQ(Entries(all.begin() + static_cast<long>(before), all.end()), c.entries) << c.operation;
    }
}

} // namespace
