#pragma once

#include "ConfigurationPage.h"

#include <QTimer>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;
class QToolButton;
class SoundController;
struct SoundDirection;

// The "Audio Setup" page, shown while logged in: the speaker and the microphone with their
// volumes and mutes, the user's own microphone heard through the speaker with a live level meter
// while the page is shown, the ringtone and its test, and ringing on every speaker. Device
// choices and volumes apply at once; Save stores them, Cancel puts the stored ones back.
class SoundSetupPage : public ConfigurationPage
{
    Q_OBJECT
public:
    explicit SoundSetupPage(QWidget* parent = nullptr);

    void loadText();
    void loadPage() override;
    bool savePage() override;
    bool cancelPage() override;
    void tabChanged(bool selected) override;
    bool canShowPage() override;

public slots:
    void setModifiedByUser(bool value = true);
    void ringtoneChanged(const QString& fileName);
    void browsePressed();
    void speakerSelectionChanged();
    void speakerMutePressed(bool checked);
    void speakerSliderPositionChanged(int pos);
    void playSoundToggled(bool checked);
    void microphoneSelectionChanged();
    void microphoneMutePressed(bool checked);
    void microphoneSliderPositionChanged(int pos);
    void startMicrophoneCapture();
    void updateMicrophoneTimer();
    void stopMicrophoneCapture();

private:
    // One side of the audio: its device list, mute button, volume slider and the volume the
    // slider stands for while the device is muted.
    struct Device
    {
        const SoundDirection* direction;
        QLabel* label;
        QComboBox* devices;
        QLabel* volumeLabel;
        QToolButton* mute;
        QSlider* slider;
        QToolButton* icon;
        int rememberedVolume = 50;
    };

    static SoundController* sound();
    void makeDevice(Device& device, const SoundDirection& direction);
    void addDeviceRows(QGridLayout* grid, int row, Device& device, QWidget* besideVolume);
    void loadSpeakers();
    // Refills the device list; false when there is none.
    bool loadDevices(Device& device);
    void loadVolume(Device& device);
    void selectionChanged(Device& device);
    void mutePressed(Device& device, bool checked);
    void sliderPositionChanged(Device& device, int pos);
    bool saveDevice(Device& device);
    void cancelDevice(Device& device);
    void startTests();
    void stopTests();
    void showRingtoneError();

    bool m_playing = false;
    bool m_active = false;
    bool m_modifiedByUser = false;
    QString m_ringtonePath;
    QString m_ringtoneTooltipFormat;
    Device m_speaker;
    Device m_microphone;
    QToolButton* m_play;
    QProgressBar* m_level;
    QLabel* m_ringtoneLabel;
    QLineEdit* m_ringtone;
    QToolButton* m_browse;
    QLabel* m_ringtoneError;
    QCheckBox* m_ringAll;
    QTimer m_errorTimer;
    QTimer m_levelTimer;
};
