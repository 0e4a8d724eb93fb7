#include "AudioDevicesManager.h"

#include "CallsText.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ErrorLogEntry.h"
#include "ErrorLogManager.h"
#include "LoggerFacade.h"
#include "PlatformFolders.h"
#include "SipCoordinator.h"
#include "zsua.h"

#include <QDir>
#include <QString>

namespace
{

LoggerFacade logger(L"AudioDevicesManager");

// Copies a text the SIP layer handed out and gives it back to the SIP layer.
CLString Take(wchar_t* text, zsua_error (*release)(wchar_t*))
{
    CLString copy(text != nullptr ? text : L"");
    if (text != nullptr)
        release(text);
    return copy;
}

// One TAB-separated device list of the SIP layer into the emptied list.
int ReadDeviceList(CLList<CLString>& names, zsua_error (*read)(wchar_t**), zsua_error (*release)(wchar_t*),
                   const char* method, const wchar_t* listed, const wchar_t* failed, zsua_error& error)
{
    names.Clear();
    wchar_t* list = nullptr;
    error = read(&list);
    if (error != ZSUA_SUCCESS)
    {
        logger.Error(method, CLString::Format(failed, ZsuaErrorToStr(error)));
        return -1;
    }
    const CLString text = Take(list, release);
    logger.Info(method, CLString::Format(listed, text.ToUnicode()));
    return text.Split(names, L'\t');
}

// The selected device, or empty text; the failure is logged with |failed|.
CLString ReadDevice(zsua_error (*read)(wchar_t**), zsua_error (*release)(wchar_t*), const char* method,
                    const wchar_t* failed, bool& known)
{
    wchar_t* device = nullptr;
    const zsua_error error = read(&device);
    known = error == ZSUA_SUCCESS;
    if (!known)
    {
        logger.Error(method, CLString::Format(failed, ZsuaErrorToStr(error)));
        return CLString();
    }
    return Take(device, release);
}

// The texts of one kind of device for the choice of a device by name.
struct DeviceChoice
{
    const char* method;
    zsua_error (*read)(wchar_t**);
    zsua_error (*release)(wchar_t*);
    zsua_error (*select)(const wchar_t*);
    const wchar_t* readFailed;
    const wchar_t* already;
    const wchar_t* chosen;
    const wchar_t* emptyRefused;
    const wchar_t* refused;
    int action;
};

const DeviceChoice speakerChoice = {"SetActiveSpeaker",
                                    zsua_get_speaker_device,
                                    zsua_free_speaker_device,
                                    zsua_set_speaker_device,
                                    L"Failed to get active speaker (%s)",
                                    L"Active speaker already '%s'",
                                    L"Active speaker set to '%s'",
                                    L"Failed to set empty active speaker",
                                    L"Failed to set active speaker to '%s' (%s)",
                                    ErrorLogEntry::ACTION_SET_SPEAKER};

const DeviceChoice microphoneChoice = {"SetActiveMicrophone",
                                       zsua_get_micro_device,
                                       zsua_free_micro_device,
                                       zsua_set_micro_device,
                                       L"Failed to get active micro (%s)",
                                       L"Active micro already '%s'",
                                       L"Active micro set to '%s'",
                                       L"Failed to set empty active microphone",
                                       L"Failed to set active micro to '%s' (%s)",
                                       ErrorLogEntry::ACTION_SET_MICROPHONE};

} // namespace

AudioDevicesManager::AudioDevicesManager(ServiceManager* manager)
    : CommunicatorService(CLInteger(12), manager, -1)
{
}

CLStatusCode AudioDevicesManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

CLStatusCode AudioDevicesManager::Start()
{
    return CLStatusCode();
}

CLStatusCode AudioDevicesManager::Stop()
{
    return CLStatusCode();
}

void AudioDevicesManager::LogFailure(int action, long long code) const
{
    if (Communicator* communicator = GetCommunicator())
        if (ErrorLogManager* errors = communicator->ErrorLog())
            errors->LogError(static_cast<ErrorLogEntry::PerformedAction>(action), code, CLString());
}

int AudioDevicesManager::GetSpeakers(CLList<CLString>& speakers) const
{
    zsua_error error = ZSUA_SUCCESS;
    const int count =
        ReadDeviceList(speakers, zsua_get_speaker_devices, zsua_free_speaker_devices, "GetSpeakers",
                       L"Got list of speakers: '%s'", L"Failed to get list of speakers (%s)", error);
    if (count < 0)
        LogFailure(ErrorLogEntry::ACTION_LIST_SPEAKERS, error);
    return count;
}

int AudioDevicesManager::GetMicrophones(CLList<CLString>& microphones) const
{
    zsua_error error = ZSUA_SUCCESS;
    const int count =
        ReadDeviceList(microphones, zsua_get_micro_devices, zsua_free_micro_devices, "GetMicrophones",
                       L"Got list of micros: '%s'", L"Failed to get list of micros (%s)", error);
    if (count < 0)
        LogFailure(ErrorLogEntry::ACTION_LIST_MICROPHONES, error);
    return count;
}

CLString AudioDevicesManager::GetActiveSpeaker() const
{
    bool known = false;
    const CLString name = ReadDevice(zsua_get_speaker_device, zsua_free_speaker_device, "GetActiveSpeaker",
                                     L"Failed to get active speaker (%s)", known);
    if (known)
        logger.Debug("GetActiveSpeaker", CLString::Format(L"Active speaker is to '%s'", name.ToUnicode()));
    return name;
}

CLString AudioDevicesManager::GetActiveMicrophone() const
{
    bool known = false;
    return ReadDevice(zsua_get_micro_device, zsua_free_micro_device, "GetActiveMicrophone",
                      L"Failed to get active micro (%s)", known);
}

namespace
{

// Reads the selected device and selects |name| unless it is that device already (exact case).
// True on success, for the selected device, and for an empty name the SIP layer refuses; a
// refused name answers false with the SIP layer's code in |error|.
bool ChooseDevice(const DeviceChoice& choice, const CLString& name, zsua_error& error)
{
    error = ZSUA_SUCCESS;
    bool known = false;
    const CLString current = ReadDevice(choice.read, choice.release, choice.method, choice.readFailed, known);
    const CLString wanted = Text(name);
    if (known && current == wanted)
    {
        logger.Info(choice.method, CLString::Format(choice.already, wanted.ToUnicode()));
        return true;
    }
    const zsua_error result = choice.select(wanted.ToUnicode());
    if (result == ZSUA_SUCCESS)
    {
        logger.Info(choice.method, CLString::Format(choice.chosen, wanted.ToUnicode()));
        return true;
    }
    if (wanted.IsEmpty())
    {
        logger.Error(choice.method, CLString(choice.emptyRefused));
        return true;
    }
    logger.Error(choice.method, CLString::Format(choice.refused, wanted.ToUnicode(), ZsuaErrorToStr(result)));
    error = result;
    return false;
}

} // namespace

bool AudioDevicesManager::SetActiveSpeaker(const CLString& name)
{
    zsua_error error = ZSUA_SUCCESS;
    if (ChooseDevice(speakerChoice, name, error))
        return true;
    LogFailure(speakerChoice.action, error);
    return false;
}

bool AudioDevicesManager::SetActiveMicrophone(const CLString& name)
{
    zsua_error error = ZSUA_SUCCESS;
    if (ChooseDevice(microphoneChoice, name, error))
        return true;
    LogFailure(microphoneChoice.action, error);
    return false;
}

bool AudioDevicesManager::SetActiveSpeakerAndMicro(const CLString& speaker, const CLString& microphone)
{
    const CLString output = Text(speaker);
    const CLString input = Text(microphone);
    const zsua_error error = zsua_set_speaker_and_micro_devices(output.ToUnicode(), input.ToUnicode());
    if (error == ZSUA_SUCCESS)
    {
        logger.Info("SetActiveSpeakerAndMicro",
                    CLString::Format(L"Active speaker set to '%s' and Active Microphone set to '%s'",
                                     output.ToUnicode(), input.ToUnicode()));
        return true;
    }
    if (output.IsEmpty() || input.IsEmpty())
    {
        logger.Error("SetActiveSpeakerAndMicro",
                     CLString(L"Failed to set empty active speaker or microphone"));
        return true;
    }
    logger.Error("SetActiveSpeakerAndMicro",
                 CLString::Format(L"Failed to set active speaker to '%s' and microphone to '%s' (%s)",
                                  output.ToUnicode(), input.ToUnicode(), ZsuaErrorToStr(error)));
    LogFailure(ErrorLogEntry::ACTION_SET_SPEAKER, error);
    return false;
}

namespace
{

// Sets one volume through the SIP layer; |name| is the operation's name in the log. The SIP
// layer's code, its failure logged.
zsua_error SetVolume(const wchar_t* name, zsua_error (*set)(unsigned), int percent)
{
    const CLString method = CLString::Format(L"%s(%d%%)", name, percent);
    const zsua_error error = set(static_cast<unsigned>(percent));
    if (error != ZSUA_SUCCESS)
        logger.Error(method, CLString::Format(L"Failed to change volume (%s)", ZsuaErrorToStr(error)));
    else
        logger.Debug(method, CLString(L"Volume changed"));
    return error;
}

} // namespace

bool AudioDevicesManager::SetSpeakersVolume(int percent)
{
    const zsua_error error = SetVolume(L"SetSpeakersVolume", zsua_set_speaker_volume, percent);
    if (error != ZSUA_SUCCESS)
        LogFailure(ErrorLogEntry::ACTION_SET_SPEAKER_VOLUME, error);
    return error == ZSUA_SUCCESS;
}

bool AudioDevicesManager::SetMicrophoneVolume(int percent)
{
    const zsua_error error = SetVolume(L"SetMicrophoneVolume", zsua_set_micro_level, percent);
    if (error != ZSUA_SUCCESS)
        LogFailure(ErrorLogEntry::ACTION_SET_MICROPHONE_VOLUME, error);
    return error == ZSUA_SUCCESS;
}

int AudioDevicesManager::GetSpeakersVolume() const
{
    unsigned volume = 0;
    const zsua_error error = zsua_get_speaker_volume(&volume);
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("GetSpeakersVolume",
                     CLString::Format(L"Failed to get speakers volume (%s)", ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_GET_SPEAKER_VOLUME, error);
        return -1;
    }
    logger.Debug("GetSpeakersVolume",
                 CLString::Format(L"Got speakers volume: %d%%", static_cast<int>(volume)));
    return static_cast<int>(volume);
}

int AudioDevicesManager::GetMicrophoneVolume() const
{
    unsigned level = 0;
    const zsua_error error = zsua_get_micro_level(&level);
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("GetMicrophoneVolume",
                     CLString::Format(L"Failed to get micro volume (%s)", ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_GET_MICROPHONE_VOLUME, error);
        return -1;
    }
    logger.Debug("GetMicrophoneVolume", CLString::Format(L"Got micro volume: %d%%", static_cast<int>(level)));
    return static_cast<int>(level);
}

bool AudioDevicesManager::MuteSpeakers(bool mute)
{
    const char* method = mute ? "MuteSpeakers" : "UnmuteSpeakers";
    const zsua_error error = zsua_set_speaker_mute(mute ? 1 : 0);
    if (error != ZSUA_SUCCESS)
    {
        logger.Error(method, CLString::Format(L"Failed to set speakers mute (%s)", ZsuaErrorToStr(error)));
        LogFailure(mute ? ErrorLogEntry::ACTION_MUTE_SPEAKERS : ErrorLogEntry::ACTION_UNMUTE_SPEAKERS, error);
        return false;
    }
    logger.Info(method, CLString(L"Speakers mute changed"));
    return true;
}

bool AudioDevicesManager::MuteMicrophone(bool mute)
{
    const char* method = mute ? "MuteMicrophone" : "UnmuteMicrophone";
    const zsua_error error = zsua_set_micro_mute(mute ? 1 : 0);
    if (error != ZSUA_SUCCESS)
    {
        logger.Error(method, CLString::Format(L"Failed to set micro mute (%s)", ZsuaErrorToStr(error)));
        LogFailure(mute ? ErrorLogEntry::ACTION_MUTE_MICROPHONE : ErrorLogEntry::ACTION_UNMUTE_MICROPHONE,
                   error);
        return false;
    }
    logger.Info(method, CLString(L"Micro mute changed"));
    return true;
}

bool AudioDevicesManager::GetAudioLevels(unsigned int* transmit, unsigned int* receive)
{
    const zsua_error error = zsua_get_signal_level(transmit, receive);
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("GetAudioLevels",
                     CLString::Format(L"Failed to get audio levels (%s)", ZsuaErrorToStr(error)));
        return false;
    }
    return true;
}

bool AudioDevicesManager::StartAudioLoopback()
{
    const zsua_error error = zsua_start_audio_loopback();
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("StartAudioLoopback",
                     CLString::Format(L"Failed to start audio loopback (%s)", ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_START_AUDIO_LOOPBACK, error);
        return false;
    }
    logger.Debug("StartAudioLoopback", CLString(L"Audio Loopback started"));
    return true;
}

bool AudioDevicesManager::StopAudioLoopback()
{
    const zsua_error error = zsua_stop_audio_loopback();
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("StopAudioLoopback",
                     CLString::Format(L"Failed to stop audio loopback (%s)", ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_STOP_AUDIO_LOOPBACK, error);
        return false;
    }
    logger.Debug("StopAudioLoopback", CLString(L"Audio Loopback stopped"));
    return true;
}

CLString AudioDevicesManager::SampleFilePath(const CLString& setting)
{
    QString path = setting.ToQStringExact();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        return Text(path);
    const QString dropped = QStringLiteral("resources/");
    if (path.startsWith(dropped, Qt::CaseInsensitive))
        path.remove(0, dropped.size());
    // The resource folder stands for the bundle's Resources folder, so a path that leaves it and
    // comes back through "../Resources/" stays inside it, as it does in the bundle.
    const QString bundleFolder = QStringLiteral("Resources/");
    const QString inBundle = QDir::cleanPath(bundleFolder + path);
    if (inBundle.startsWith(bundleFolder))
        path = inBundle.mid(bundleFolder.size());
    return Text(QDir::cleanPath(MacFileFromBundle(CLString(path)).ToQStringExact()));
}

bool AudioDevicesManager::StartAudioRendererTest()
{
    if (!StopAudioRendererTest())
    {
        LogFailure(ErrorLogEntry::ACTION_START_SPEAKER_TEST, 5);
        return false;
    }
    CLString setting;
    Communicator* communicator = GetCommunicator();
    ConfigurationManager* configuration = communicator != nullptr ? communicator->Configuration() : nullptr;
    if (configuration == nullptr ||
        configuration->GetPropertyValue(Properties::CM_PROP_CALL_SETTINGS_AUDIO_SAMPLE_FILE, setting) !=
            ConfigurationManager::RESULT_OK)
    {
        logger.Error("StartAudioRendererTest", CLString(L"Failed to get audio file name)"));
        LogFailure(ErrorLogEntry::ACTION_START_SPEAKER_TEST, 2);
        return false;
    }
    if (setting.IsEmpty())
    {
        logger.Error("StartAudioRendererTest", CLString(L"Invalid audio file name)"));
        LogFailure(ErrorLogEntry::ACTION_START_SPEAKER_TEST, 2);
        return false;
    }
    const CLString file = SampleFilePath(setting);
    logger.Info("StartAudioRendererTest", CLString::Format(L"Using file '%s'", file.ToUnicode()));
    const zsua_error error = zsua_start_audio_renderer_test(file.ToUnicode());
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("StartAudioRendererTest",
                     CLString::Format(L"Failed to start audio renderer test (%s)", ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_START_SPEAKER_TEST, error);
        return false;
    }
    logger.Debug("StartAudioRendererTest", CLString(L"Audio renderer test started"));
    return true;
}

bool AudioDevicesManager::StopAudioRendererTest()
{
    const zsua_error error = zsua_stop_audio_renderer_test();
    if (error != ZSUA_SUCCESS)
    {
        logger.Error("StopAudioRendererTest",
                     CLString::Format(L"Failed to stop audio renderer test (%s)", ZsuaErrorToStr(error)));
        LogFailure(ErrorLogEntry::ACTION_STOP_SPEAKER_TEST, error);
        return false;
    }
    logger.Debug("StopAudioRendererTest", CLString(L"Audio renderer test stopped"));
    return true;
}

bool AudioDevicesManager::RingOnDevice(const CLString& file, SoundLines line, bool loop)
{
    if (file.IsEmpty())
    {
        logger.Warning("RingOnDevice", CLString(L"File not found (empty)"));
        return false;
    }
    const CLString path = Text(file);
    if (zsua_start_ringing2(static_cast<int>(line), path.ToUnicode(), loop ? 1 : 0) != ZSUA_SUCCESS)
    {
        logger.Debug("RingOnDevice", CLString(L"Failed to Start ringing on selected devices"));
        return false;
    }
    logger.Debug("RingOnDevice", CLString(L"Start ringing on selected devices"));
    return true;
}

bool AudioDevicesManager::StopRingOnDevice(SoundLines line)
{
    if (zsua_stop_ringing(static_cast<int>(line)) != ZSUA_SUCCESS)
    {
        logger.Debug("StopRingOnDevice", CLString(L"Failed to Stop ringing on selected devices"));
        return false;
    }
    logger.Debug("StopRingOnDevice", CLString(L"Stop ringing on selected devices"));
    return true;
}

bool AudioDevicesManager::SetRingDevices(bool all)
{
    return SetRingDevice(all ? CLString(L"*") : CLString());
}

bool AudioDevicesManager::SetRingDevice(const CLString& devices)
{
    const CLString names = Text(devices);
    logger.Debug("SetRingDevices", CLString::Format(L"Set ring on device '%s'", names.ToUnicode()));
    if (zsua_set_ring_devices(names.ToUnicode()) != ZSUA_SUCCESS)
    {
        logger.Error("SetRingDevice",
                     CLString::Format(L"Failed to set ring on device '%s'", names.ToUnicode()));
        return false;
    }
    return true;
}

AudioDevicesManager* Communicator::AudioDevices()
{
    return ServiceAs<AudioDevicesManager>(12);
}
