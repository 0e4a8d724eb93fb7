#pragma once

#include "CLList.h"
#include "CLString.h"
#include "CommunicatorService.h"

class ServiceManager;

// Service 12, "Audio Devices": a thin, logged front over the SIP layer's sound functions. Device
// lists and choices, volumes, mutes, signal levels, the microphone-to-speaker loopback, the
// speaker test with the user's sample file, and ringing on the SIP layer's two sound lines over
// the chosen ring devices. It keeps no state; every failure is logged and most also become an
// error-log entry with the SIP layer's code. The operations run on the caller's thread.
class AudioDevicesManager : public CommunicatorService
{
public:
    // The two independent playback lines of the ring conference, handed to the SIP layer as they
    // are: the ringtone of incoming calls, and the notification and test sounds.
    enum SoundLines : int
    {
        SOUND_LINE_RINGTONE = 0,
        SOUND_LINE_NOTIFICATION = 1,
    };

    explicit AudioDevicesManager(ServiceManager* manager);

    // Set-up, start and stop have nothing to do and answer success.
    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // The output or input devices in the SIP layer's order, put into the emptied list; the number
    // of names, or -1 when the SIP layer fails.
    int GetSpeakers(CLList<CLString>& speakers) const;
    int GetMicrophones(CLList<CLString>& microphones) const;
    // The selected device; empty when the SIP layer cannot tell.
    CLString GetActiveSpeaker() const;
    CLString GetActiveMicrophone() const;

    // Selects a device by name; the device already selected is kept without asking the SIP layer
    // again. An empty name that the SIP layer refuses still answers true.
    bool SetActiveSpeaker(const CLString& name);
    bool SetActiveMicrophone(const CLString& name);
    bool SetActiveSpeakerAndMicro(const CLString& speaker, const CLString& microphone);

    // Volumes in percent, 0 to 100 (50 leaves the sound unchanged); -1 when they cannot be read.
    bool SetSpeakersVolume(int percent);
    bool SetMicrophoneVolume(int percent);
    int GetSpeakersVolume() const;
    int GetMicrophoneVolume() const;
    bool MuteSpeakers(bool mute);
    bool MuteMicrophone(bool mute);
    // The transmit level into the first, the receive level into the second.
    bool GetAudioLevels(unsigned int* transmit, unsigned int* receive);

    bool StartAudioLoopback();
    bool StopAudioLoopback();
    // Plays the sample file of the user's call settings on the speaker, looping; a relative path
    // is taken inside the program's resource folder.
    bool StartAudioRendererTest();
    bool StopAudioRendererTest();

    // Plays a WAV file on the ring devices through one line, replacing what the line played.
    bool RingOnDevice(const CLString& file, SoundLines line, bool loop);
    bool StopRingOnDevice(SoundLines line);
    // Rings on every output device, or on the SIP layer's default ring device.
    bool SetRingDevices(bool all);
    // TAB-separated output device names, "*" for all, or empty for the default ring device.
    bool SetRingDevice(const CLString& devices);

    // The file the speaker test plays for a sample-file setting: backslashes become "/"; a path
    // not beginning with "/" lies in the program's resource folder, a leading "resources/" in any
    // letter case dropped and "../Resources/" naming that folder itself.
    static CLString SampleFilePath(const CLString& setting);

private:
    void LogFailure(int action, long long code) const;
};
