#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Communicator;
class SoundControllerImpl;

// The screens' one door to the audio devices: the speakers and microphones with the one in use
// and the user's saved choices, volumes and mutes, the microphone loopback with its levels, the
// test sound, and the ringing of incoming calls. The user's choices are kept in the configuration
// and applied at each login. GUI thread only; every device operation is a direct call into the
// audio-device service.
class SoundController : public QObject
{
    Q_OBJECT
public:
    explicit SoundController(Communicator& communicator, QObject* parent = nullptr);
    ~SoundController() override;

    // Appends the service's device names, in its order, up to the first empty one; the list's
    // size, or 0 (nothing appended) when the service has none or fails.
    int availableSpeakers(QStringList& speakers) const;
    // The device in use; empty when the service cannot tell.
    QString selectedSpeaker() const;
    // The most recent saved choice that is available now; empty when none is.
    QString savedSpeaker() const;
    // Puts the device first among the saved choices (all available devices when none were saved).
    bool saveSpeakerSelection(const QString& device);
    int speakerVolume() const;
    // Sets the volume and, when the service took it, saves it.
    bool saveSpeakerVolume(int volume);
    bool speakerMute() const;
    // Mutes or unmutes and, when the service took it, saves it.
    bool saveSpeakerMute(bool mute);

    int availableMicrophones(QStringList& microphones) const;
    QString selectedMicrophone() const;
    QString savedMicrophone() const;
    bool saveMicrophoneSelection(const QString& device);
    int microphoneVolume() const;
    bool saveMicrophoneVolume(int volume);
    bool microphoneMute() const;
    bool saveMicrophoneMute(bool mute);

    bool startAudioLoopback();
    bool stopAudioLoopback();
    // The levels, 0 to 255, of the signal sent to the speaker and of the one from the microphone.
    bool audioLevels(unsigned* speakerLevel, unsigned* microphoneLevel);

    // Plays a sound file, looping, on the notification line; a relative path names a file of the
    // program's resource folder.
    bool startPlayingFile(const QString& path);
    bool stopPlayingFile();

    // The ringing of incoming calls, for the call windows: a call starts ringing or stops ringing
    // (answered, refused or gone); a call is in progress (connected, held or in conference) or has
    // ended. Each increase is balanced by one decrease. While no call is in progress a ringing call
    // rings the ringtone, looping; during one it plays the notification sound once.
    void increaseIncomingCalls();
    void decreaseIncomingCalls();
    void increaseRingSoundBlocker();
    void decreaseRingSoundBlocker();

signals:
    void speakerMuteChanged(bool muted);
    void microphoneMuteChanged(bool muted);

public slots:
    // Uses the device, and rings on every speaker or on the one in use as the user chose.
    bool setSpeakerSelection(QString selectedDevice);
    // Mutes at once, without saving.
    void setSpeakerMute(bool mute);
    // Sets the volume at once, without saving.
    void setSpeakerVolume(int volume);
    bool setMicrophoneSelection(QString selectedDevice);
    // Mutes at once and saves it.
    void setMicrophoneMute(bool mute);
    void setMicrophoneVolume(int volume);

private:
    friend class SoundControllerImpl;
    SoundControllerImpl* d;
};
