#include "SoundController.h"

#include "AudioDevicesManager.h"
#include "CLList.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ConfigurationManager.h"
#include "ConfigurationManagerEvent.h"
#include "EventDispatcher.h"
#include "EventListener.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace
{

// What differs between the speakers and the microphones: their properties and their functions of
// the audio-device service.
struct Direction
{
    Properties::Property savedDevices;
    Properties::Property volume;
    Properties::Property mute;
    int (AudioDevicesManager::*list)(CLList<CLString>&) const;
    CLString (AudioDevicesManager::*active)() const;
    bool (AudioDevicesManager::*choose)(const CLString&);
    bool (AudioDevicesManager::*setVolume)(int);
    bool (AudioDevicesManager::*setMute)(bool);
    const char* savedText;
    const char* startWarning;
};

const Direction speakers = {Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_SELECTED_DEVICES,
                            Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_VOLUME,
                            Properties::CM_PROP_CALL_SETTINGS_AUDIO_OUTPUT_MUTE,
                            &AudioDevicesManager::GetSpeakers,
                            &AudioDevicesManager::GetActiveSpeaker,
                            &AudioDevicesManager::SetActiveSpeaker,
                            &AudioDevicesManager::SetSpeakersVolume,
                            &AudioDevicesManager::MuteSpeakers,
                            "User speakers selection changed to:",
                            "Failed to set preferred speaker from user selection"};

const Direction microphones = {Properties::CM_PROP_CALL_SETTINGS_AUDIO_INPUT_SELECTED_DEVICES,
                               Properties::CM_PROP_CALL_SETTINGS_AUDIO_INPUT_VOLUME,
                               Properties::CM_PROP_CALL_SETTINGS_AUDIO_INPUT_MUTE,
                               &AudioDevicesManager::GetMicrophones,
                               &AudioDevicesManager::GetActiveMicrophone,
                               &AudioDevicesManager::SetActiveMicrophone,
                               &AudioDevicesManager::SetMicrophoneVolume,
                               &AudioDevicesManager::MuteMicrophone,
                               "User microphones selection changed to:",
                               "Failed to set preferred micro from user selection"};

const QChar kChoiceSeparator = QLatin1Char(';');

} // namespace

class SoundControllerImpl : public EventListener
{
public:
    SoundControllerImpl(Communicator& communicator, SoundController* q) : communicator(communicator), q(q) {}

    void OnEvent(const CommunicatorEvent& event) override;

    AudioDevicesManager* audio() const { return communicator.AudioDevices(); }
    ConfigurationManager* configuration() const { return communicator.Configuration(); }

    QString text(Properties::Property id) const;
    int number(Properties::Property id) const;
    bool flag(Properties::Property id) const;
    void store(Properties::Property id, const CLString& value) const;

    int available(const Direction& direction, QStringList& devices) const;
    QString selected(const Direction& direction) const;
    QStringList savedChoices(const Direction& direction) const;
    QString saved(const Direction& direction) const;
    bool saveSelection(const Direction& direction, const QString& device) const;
    bool choose(const Direction& direction, const QString& device) const;
    bool setVolume(const Direction& direction, int volume) const;
    bool setMute(const Direction& direction, bool mute) const;
    bool saveVolume(const Direction& direction, int volume) const;
    bool saveMute(const Direction& direction, bool mute) const;

    bool applyRingDevices(const QString& setting) const;
    void applySavedChoices();
    void loadSounds();
    bool play(const QString& file, AudioDevicesManager::SoundLines line, bool loop) const;
    bool stop(AudioDevicesManager::SoundLines line) const;
    void stopRinging() const;
    void ring() const;

    Communicator& communicator;
    SoundController* q;
    int incomingCalls = 0;
    int ringBlockers = 0;
    QString notificationSound;
    QString ringtone;
};

namespace
{

// A sound file of the user's settings: a relative path names a file of the program's resource
// folder and becomes that file's canonical path, empty when there is no such file; an absolute
// path is taken as it is.
QString resolvedSoundPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString file = AudioDevicesManager::SampleFilePath(CLString(path)).ToQStringExact();
    if (QDir::isAbsolutePath(path))
        return file;
    const QFileInfo info(file);
    return info.isFile() ? info.canonicalFilePath() : QString();
}

} // namespace

QString SoundControllerImpl::text(Properties::Property id) const
{
    CLString value;
    ConfigurationManager* settings = configuration();
    if (settings == nullptr || settings->GetPropertyValue(id, value) != ConfigurationManager::RESULT_OK)
        return QString();
    return value.ToQStringExact();
}

int SoundControllerImpl::number(Properties::Property id) const
{
    int value = 0;
    ConfigurationManager* settings = configuration();
    if (settings == nullptr || settings->GetPropertyValue(id, value) != ConfigurationManager::RESULT_OK)
        return 0;
    return value;
}

bool SoundControllerImpl::flag(Properties::Property id) const
{
    bool value = false;
    ConfigurationManager* settings = configuration();
    if (settings == nullptr || settings->GetPropertyValue(id, value) != ConfigurationManager::RESULT_OK)
        return false;
    return value;
}

void SoundControllerImpl::store(Properties::Property id, const CLString& value) const
{
    ConfigurationManager* settings = configuration();
    if (settings == nullptr)
        return;
    const ConfigurationManager::Result result = settings->SetPropertyValue(id, value, true);
    if (result != ConfigurationManager::RESULT_OK)
        qWarning("Failed to store sound setting %d (%d)", static_cast<int>(id), static_cast<int>(result));
}

int SoundControllerImpl::available(const Direction& direction, QStringList& devices) const
{
    AudioDevicesManager* service = audio();
    CLList<CLString> names;
    if (service == nullptr || (service->*direction.list)(names) <= 0)
        return 0;
    for (const CLString* name : names)
    {
        if (name->IsEmpty())
            break;
        devices.append(name->ToQStringExact());
    }
    return devices.size();
}

QString SoundControllerImpl::selected(const Direction& direction) const
{
    AudioDevicesManager* service = audio();
    return service != nullptr ? (service->*direction.active)().ToQStringExact() : QString();
}

QStringList SoundControllerImpl::savedChoices(const Direction& direction) const
{
    return text(direction.savedDevices).split(kChoiceSeparator, Qt::SkipEmptyParts);
}

QString SoundControllerImpl::saved(const Direction& direction) const
{
    QStringList devices;
    available(direction, devices);
    for (const QString& choice : savedChoices(direction))
    {
        if (devices.contains(choice, Qt::CaseSensitive))
            return choice;
    }
    return QString();
}

bool SoundControllerImpl::saveSelection(const Direction& direction, const QString& device) const
{
    if (device.isEmpty())
        return false;
    QStringList choices = savedChoices(direction);
    if (choices.isEmpty())
        available(direction, choices);
    choices.removeAll(device);
    choices.prepend(device);
    const QString joined = choices.join(kChoiceSeparator);
    store(direction.savedDevices, CLString(joined));
    qDebug("%s %s", direction.savedText, qUtf8Printable(joined));
    return true;
}

bool SoundControllerImpl::choose(const Direction& direction, const QString& device) const
{
    if (device.isEmpty())
        return false;
    if (device == selected(direction))
        return true;
    AudioDevicesManager* service = audio();
    return service != nullptr && (service->*direction.choose)(CLString(device));
}

bool SoundControllerImpl::setVolume(const Direction& direction, int volume) const
{
    AudioDevicesManager* service = audio();
    return service != nullptr && (service->*direction.setVolume)(volume);
}

bool SoundControllerImpl::setMute(const Direction& direction, bool mute) const
{
    AudioDevicesManager* service = audio();
    return service != nullptr && (service->*direction.setMute)(mute);
}

bool SoundControllerImpl::saveVolume(const Direction& direction, int volume) const
{
    if (!setVolume(direction, volume))
        return false;
    store(direction.volume, CLString(QString::number(volume)));
    return true;
}

bool SoundControllerImpl::saveMute(const Direction& direction, bool mute) const
{
    if (!setMute(direction, mute))
        return false;
    store(direction.mute, CLString(mute ? L"true" : L"false"));
    return true;
}

bool SoundControllerImpl::applyRingDevices(const QString& setting) const
{
    AudioDevicesManager* service = audio();
    return service != nullptr && service->SetRingDevices(setting == QLatin1String("*"));
}

void SoundControllerImpl::applySavedChoices()
{
    const QStringList speakerChoices = savedChoices(speakers);
    if (!speakerChoices.isEmpty())
    {
        if (!q->setSpeakerSelection(speakerChoices.first()))
            qWarning("%s %s", speakers.startWarning, qUtf8Printable(speakerChoices.join(kChoiceSeparator)));
        q->setSpeakerVolume(number(speakers.volume));
        q->setSpeakerMute(flag(speakers.mute));
    }
    const QStringList microphoneChoices = savedChoices(microphones);
    if (!microphoneChoices.isEmpty())
    {
        if (!q->setMicrophoneSelection(microphoneChoices.first()))
            qWarning("%s %s", microphones.startWarning,
                     qUtf8Printable(microphoneChoices.join(kChoiceSeparator)));
        q->setMicrophoneVolume(number(microphones.volume));
        q->setMicrophoneMute(flag(microphones.mute));
    }
}

void SoundControllerImpl::loadSounds()
{
    ringtone = resolvedSoundPath(text(Properties::CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE));
    notificationSound =
        resolvedSoundPath(text(Properties::CM_PROP_VOICEMAIL_SETTINGS_AUDIO_CUSTOM_NOTIFICATION));
}

bool SoundControllerImpl::play(const QString& file, AudioDevicesManager::SoundLines line, bool loop) const
{
    AudioDevicesManager* service = audio();
    return service != nullptr && service->RingOnDevice(CLString(file), line, loop);
}

bool SoundControllerImpl::stop(AudioDevicesManager::SoundLines line) const
{
    AudioDevicesManager* service = audio();
    return service != nullptr && service->StopRingOnDevice(line);
}

void SoundControllerImpl::stopRinging() const
{
    stop(AudioDevicesManager::SOUND_LINE_RINGTONE);
    stop(AudioDevicesManager::SOUND_LINE_NOTIFICATION);
}

void SoundControllerImpl::ring() const
{
    if (ringBlockers <= 0)
        play(ringtone, AudioDevicesManager::SOUND_LINE_RINGTONE, true);
    else
        play(notificationSound, AudioDevicesManager::SOUND_LINE_NOTIFICATION, false);
}

void SoundControllerImpl::OnEvent(const CommunicatorEvent& event)
{
    if (event.GetType() == CommunicatorStateChangedEvent::EventType)
    {
        if (CommunicatorStateChangedEvent::GetState(event) != Communicator::COMMUNICATOR_STARTED)
            return;
        applySavedChoices();
        loadSounds();
        return;
    }
    if (event.GetType() != ConfigurationManagerEvent::EventType ||
        ConfigurationManagerEvent::GetEvent(event) != ConfigurationManagerEvent::PROPERTY_UPDATED)
        return;
    const int property = ConfigurationManagerEvent::GetPropertyId(event);
    if (property == Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES)
    {
        const std::unique_ptr<ConfigurationManagerEvent::UpdateRecord> record(
            ConfigurationManagerEvent::GetUpdateRecord(event));
        applyRingDevices(record ? record->newValue.ToQStringExact() : QString());
    }
    else if (property == Properties::CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE)
    {
        loadSounds();
    }
}

SoundController::SoundController(Communicator& communicator, QObject* parent)
    : QObject(parent), d(new SoundControllerImpl(communicator, this))
{
    EventDispatcher& events = communicator.Events();
    events.ConnectEvent(d, CommunicatorStateChangedEvent::EventType);
    events.ConnectEvent(d, ConfigurationManagerEvent::EventType);
}

SoundController::~SoundController()
{
    EventDispatcher& events = d->communicator.Events();
    events.DisconnectEvent(d, ConfigurationManagerEvent::EventType);
    events.DisconnectEvent(d, CommunicatorStateChangedEvent::EventType);
    delete d;
}

int SoundController::availableSpeakers(QStringList& speakerNames) const
{
    return d->available(speakers, speakerNames);
}

QString SoundController::selectedSpeaker() const
{
    return d->selected(speakers);
}

QString SoundController::savedSpeaker() const
{
    return d->saved(speakers);
}

bool SoundController::saveSpeakerSelection(const QString& device)
{
    return d->saveSelection(speakers, device);
}

int SoundController::speakerVolume() const
{
    return d->number(speakers.volume);
}

bool SoundController::saveSpeakerVolume(int volume)
{
    return d->saveVolume(speakers, volume);
}

bool SoundController::speakerMute() const
{
    return d->flag(speakers.mute);
}

bool SoundController::saveSpeakerMute(bool mute)
{
    return d->saveMute(speakers, mute);
}

int SoundController::availableMicrophones(QStringList& microphoneNames) const
{
    return d->available(microphones, microphoneNames);
}

QString SoundController::selectedMicrophone() const
{
    return d->selected(microphones);
}

QString SoundController::savedMicrophone() const
{
    return d->saved(microphones);
}

bool SoundController::saveMicrophoneSelection(const QString& device)
{
    return d->saveSelection(microphones, device);
}

int SoundController::microphoneVolume() const
{
    return d->number(microphones.volume);
}

bool SoundController::saveMicrophoneVolume(int volume)
{
    return d->saveVolume(microphones, volume);
}

bool SoundController::microphoneMute() const
{
    return d->flag(microphones.mute);
}

bool SoundController::saveMicrophoneMute(bool mute)
{
    return d->saveMute(microphones, mute);
}

bool SoundController::startAudioLoopback()
{
    AudioDevicesManager* service = d->audio();
    return service != nullptr && service->StartAudioLoopback();
}

bool SoundController::stopAudioLoopback()
{
    AudioDevicesManager* service = d->audio();
    return service != nullptr && service->StopAudioLoopback();
}

bool SoundController::audioLevels(unsigned* speakerLevel, unsigned* microphoneLevel)
{
    AudioDevicesManager* service = d->audio();
    return service != nullptr && service->GetAudioLevels(speakerLevel, microphoneLevel);
}

bool SoundController::startPlayingFile(const QString& path)
{
    return d->play(resolvedSoundPath(path), AudioDevicesManager::SOUND_LINE_NOTIFICATION, true);
}

bool SoundController::stopPlayingFile()
{
    return d->stop(AudioDevicesManager::SOUND_LINE_NOTIFICATION);
}

void SoundController::increaseIncomingCalls()
{
    ++d->incomingCalls;
    d->ring();
}

void SoundController::decreaseIncomingCalls()
{
    if (--d->incomingCalls == 0)
        d->stopRinging();
}

void SoundController::increaseRingSoundBlocker()
{
    ++d->ringBlockers;
    if (d->incomingCalls > 0)
        d->stopRinging();
}

void SoundController::decreaseRingSoundBlocker()
{
    if (--d->ringBlockers == 0 && d->incomingCalls > 0)
        d->play(d->ringtone, AudioDevicesManager::SOUND_LINE_RINGTONE, true);
}

bool SoundController::setSpeakerSelection(QString selectedDevice)
{
    if (selectedDevice.isEmpty())
        return false;
    const bool chosen = d->choose(speakers, selectedDevice);
    const bool ringDevices =
        d->applyRingDevices(d->text(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES));
    return chosen && ringDevices;
}

void SoundController::setSpeakerMute(bool mute)
{
    if (d->setMute(speakers, mute))
        emit speakerMuteChanged(mute);
}

void SoundController::setSpeakerVolume(int volume)
{
    d->setVolume(speakers, volume);
}

bool SoundController::setMicrophoneSelection(QString selectedDevice)
{
    return d->choose(microphones, selectedDevice);
}

void SoundController::setMicrophoneMute(bool mute)
{
    if (!d->saveMute(microphones, mute))
        return;
    emit microphoneMuteChanged(mute);
}

void SoundController::setMicrophoneVolume(int volume)
{
    d->setVolume(microphones, volume);
}
