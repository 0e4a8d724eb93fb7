#include "SoundSetupPage.h"

#include "ConfigurationManager.h"
#include "QuillonApplication.h"
#include "SoundController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

// What differs between the speaker and the microphone: the sound controller's functions.
struct SoundDirection
{
    int (SoundController::*available)(QStringList&) const;
    QString (SoundController::*selected)() const;
    QString (SoundController::*saved)() const;
    bool (SoundController::*setSelection)(QString);
    bool (SoundController::*saveSelection)(const QString&);
    int (SoundController::*volume)() const;
    bool (SoundController::*muted)() const;
    void (SoundController::*setVolume)(int);
    void (SoundController::*setMute)(bool);
    bool (SoundController::*saveVolume)(int);
    bool (SoundController::*saveMute)(bool);
    const char* noDeviceWarning;
};

namespace
{

const SoundDirection speakerDirection = {
    &SoundController::availableSpeakers,    &SoundController::selectedSpeaker,
    &SoundController::savedSpeaker,         &SoundController::setSpeakerSelection,
    &SoundController::saveSpeakerSelection, &SoundController::speakerVolume,
    &SoundController::speakerMute,          &SoundController::setSpeakerVolume,
    &SoundController::setSpeakerMute,       &SoundController::saveSpeakerVolume,
    &SoundController::saveSpeakerMute,      "No available speakers found"};

const SoundDirection microphoneDirection = {
    &SoundController::availableMicrophones,    &SoundController::selectedMicrophone,
    &SoundController::savedMicrophone,         &SoundController::setMicrophoneSelection,
    &SoundController::saveMicrophoneSelection, &SoundController::microphoneVolume,
    &SoundController::microphoneMute,          &SoundController::setMicrophoneVolume,
    &SoundController::setMicrophoneMute,       &SoundController::saveMicrophoneVolume,
    &SoundController::saveMicrophoneMute,      "No available microphones found"};

const int RINGTONE_ERROR_MS = 3000;
const int LEVEL_INTERVAL_MS = 50;
// The conference bridge reports the signal levels from 0 to 255.
const int MAXIMUM_LEVEL = 255;

QString storedText(Properties::Property id)
{
    CLString value;
    ConfigurationManager* settings = ConfigurationPage::configuration();
    if (!settings || settings->GetPropertyValue(id, value) != ConfigurationManager::RESULT_OK)
        return QString();
    return value.ToQStringExact();
}

QToolButton* clickableToolButton(const char* name, bool checkable)
{
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(checkable);
    makeClickable(button);
    return button;
}

void setToolTipAndName(QWidget* widget, const QString& text)
{
    widget->setToolTip(text);
    widget->setAccessibleName(text);
}

} // namespace

SoundSetupPage::SoundSetupPage(QWidget* parent) : ConfigurationPage(parent)
{
    makeDevice(m_speaker, speakerDirection);
    makeDevice(m_microphone, microphoneDirection);
    m_play = clickableToolButton("playSoundButton", true);
    m_level = new QProgressBar;
    m_level->setRange(0, MAXIMUM_LEVEL);
    m_level->setValue(50);
    m_level->setTextVisible(false);
    m_level->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    m_ringtoneLabel = optionLabel();
    m_ringtone = new QLineEdit;
    m_ringtone->setEnabled(false);
    m_ringtone->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_ringtone->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    m_ringtoneLabel->setBuddy(m_ringtone);
    m_browse = clickableToolButton("browseButton", false);
    m_browse->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    m_ringtoneError = new QLabel;
    m_ringtoneError->setObjectName(QStringLiteral("ringtoneErrorLabel"));
    m_ringtoneError->setWordWrap(true);
    m_ringtoneError->hide();
    m_ringAll = new QCheckBox;
    m_errorTimer.setSingleShot(true);
    m_errorTimer.setInterval(RINGTONE_ERROR_MS);

    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    addDeviceRows(grid, 0, m_speaker, m_play);
    addDeviceRows(grid, 3, m_microphone, m_level);

    auto* ringtoneRow = new QHBoxLayout;
    ringtoneRow->setContentsMargins(0, 0, 0, 0);
    ringtoneRow->setSpacing(0);
    ringtoneRow->addWidget(m_ringtone, 1);
    ringtoneRow->addWidget(m_browse, 0, Qt::AlignRight);
    auto* ringtone = new QVBoxLayout;
    ringtone->setContentsMargins(0, 0, 0, 0);
    ringtone->setSpacing(0);
    ringtone->addWidget(m_ringtoneLabel);
    ringtone->addSpacing(5);
    ringtone->addLayout(ringtoneRow);
    ringtone->addWidget(m_ringtoneError);
    ringtone->addSpacing(5);
    ringtone->addWidget(m_ringAll);

    QVBoxLayout* layout = makeHeadedLayout();
    layout->addLayout(grid);
    layout->addSpacing(20);
    layout->addLayout(ringtone);
    layout->addSpacing(20);
    layout->addStretch();
    loadText();

    connect(m_ringtone, &QLineEdit::textChanged, this, &SoundSetupPage::ringtoneChanged);
    connect(m_browse, &QToolButton::clicked, this, &SoundSetupPage::browsePressed);
    connect(&m_errorTimer, &QTimer::timeout, m_ringtoneError, &QLabel::hide);
    connect(m_speaker.devices, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SoundSetupPage::speakerSelectionChanged);
    connect(m_speaker.mute, &QToolButton::clicked, this, &SoundSetupPage::speakerMutePressed);
    connect(m_speaker.slider, &QSlider::valueChanged, this, &SoundSetupPage::speakerSliderPositionChanged);
    connect(m_play, &QToolButton::toggled, this, &SoundSetupPage::playSoundToggled);
    connect(m_microphone.devices, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SoundSetupPage::microphoneSelectionChanged);
    connect(m_microphone.mute, &QToolButton::clicked, this, &SoundSetupPage::microphoneMutePressed);
    connect(m_microphone.slider, &QSlider::valueChanged, this,
            &SoundSetupPage::microphoneSliderPositionChanged);
    connect(&m_levelTimer, &QTimer::timeout, this, &SoundSetupPage::updateMicrophoneTimer);
    connect(m_ringAll, &QCheckBox::stateChanged, this, [this] { setModifiedByUser(); });
}

void SoundSetupPage::makeDevice(Device& device, const SoundDirection& direction)
{
    device.direction = &direction;
    device.label = optionLabel();
    device.label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    device.devices = new QComboBox;
    device.label->setBuddy(device.devices);
    device.volumeLabel = optionLabel();
    device.mute = clickableToolButton("muteButton", true);
    device.slider = new QSlider(Qt::Horizontal);
    device.slider->setRange(0, 100);
    device.slider->setValue(50);
    device.slider->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    device.volumeLabel->setBuddy(device.slider);
    device.icon = new QToolButton;
    device.icon->setObjectName(QStringLiteral("soundIcon"));
    device.icon->setEnabled(false);
}

// The device row, then the volume row with the widget beside the slider in the third column.
void SoundSetupPage::addDeviceRows(QGridLayout* grid, int row, Device& device, QWidget* besideVolume)
{
    grid->addWidget(device.label, row, 0);
    grid->addWidget(device.devices, row, 1, 1, 2);
    auto* volume = new QHBoxLayout;
    volume->setContentsMargins(0, 0, 0, 0);
    volume->setSpacing(2);
    volume->addWidget(device.mute, 0, Qt::AlignLeft);
    volume->addWidget(device.slider, 1);
    volume->addWidget(device.icon, 0, Qt::AlignRight);
    grid->addWidget(device.volumeLabel, row + 1, 0);
    grid->addLayout(volume, row + 1, 1);
    grid->addWidget(besideVolume, row + 1, 2, Qt::AlignRight);
}

void SoundSetupPage::loadText()
{
    title()->setText(tr("Audio Setup"));
    description()->setText(tr("Set up your sound devices"));
    m_ringtoneLabel->setText(tr("Ringtone for incoming calls:"));
    m_ringtoneTooltipFormat = tr("The selected file for ringtone is %1");
    m_ringtoneError->setText(tr("The selected file cannot be played in the application!"));
    setToolTipAndName(m_browse, tr("Press to select a file for ringtone"));
    m_ringAll->setText(tr("Ring on all available speakers"));
    m_speaker.label->setText(tr("Speaker"));
    m_speaker.volumeLabel->setText(tr("Volume"));
    setToolTipAndName(m_speaker.mute, tr("Mute speaker"));
    setToolTipAndName(m_play, m_playing ? tr("Press to stop playing the selected file for ringtone")
                                        : tr("Press to play the selected file for ringtone"));
    m_microphone.label->setText(tr("Microphone"));
    m_microphone.volumeLabel->setText(tr("Volume"));
    setToolTipAndName(m_microphone.mute, tr("Mute microphone"));
}

SoundController* SoundSetupPage::sound()
{
    QuillonApplication* app = QuillonApplication::instance();
    return app ? app->soundController() : nullptr;
}

void SoundSetupPage::loadPage()
{
    loadText();
    m_modifiedByUser = false;
    m_ringtonePath = storedText(Properties::CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE);
    if (m_ringtonePath.isEmpty())
        m_ringtonePath = storedText(Properties::CM_PROP_CALL_SETTINGS_AUDIO_CALL_RINGING_INCOMING);
    m_ringtone->setText(QFileInfo(m_ringtonePath).fileName());
    loadSpeakers();
    loadVolume(m_speaker);
    loadDevices(m_microphone);
    loadVolume(m_microphone);
}

// Ringing on every speaker is a choice only where there are several.
void SoundSetupPage::loadSpeakers()
{
    loadDevices(m_speaker);
    const QSignalBlocker blocker(m_ringAll);
    m_ringAll->setEnabled(m_speaker.devices->count() > 1);
    m_ringAll->setChecked(storedText(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES) ==
                          QLatin1String("*"));
}

// A device picked here because none was in use counts as a change, as does having none.
bool SoundSetupPage::loadDevices(Device& device)
{
    SoundController* controller = sound();
    QStringList names;
    const int count = controller ? (controller->*device.direction->available)(names) : 0;
    if (count <= 0)
        qWarning("%s", device.direction->noDeviceWarning);
    const QString selected = controller ? (controller->*device.direction->selected)() : QString();
    {
        const QSignalBlocker blocker(device.devices);
        device.devices->clear();
        if (!names.isEmpty())
        {
            device.devices->addItems(names);
            if (!selected.isEmpty())
            {
                const int index =
                    device.devices->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive);
                if (index >= 0)
                    device.devices->setCurrentIndex(index);
            }
        }
    }
    if (count <= 0)
    {
        setModifiedByUser();
        return false;
    }
    if (selected.isEmpty())
    {
        (controller->*device.direction->setSelection)(device.devices->currentText());
        setModifiedByUser();
    }
    return true;
}

// A muted device shows 0 and remembers its volume; a volume of 0 (or none stored) leaves the
// slider where it is.
void SoundSetupPage::loadVolume(Device& device)
{
    SoundController* controller = sound();
    if (!controller)
        return;
    const QSignalBlocker sliderBlocker(device.slider);
    const QSignalBlocker muteBlocker(device.mute);
    const int volume = (controller->*device.direction->volume)();
    const bool muted = (controller->*device.direction->muted)();
    if (muted)
    {
        device.slider->setValue(0);
        device.rememberedVolume = volume;
    }
    else if (volume >= 1)
    {
        device.slider->setValue(volume);
        device.rememberedVolume = volume;
    }
    device.mute->setChecked(muted);
}

bool SoundSetupPage::savePage()
{
    stopTests();
    m_active = false;
    SoundController* controller = sound();
    if (!controller || m_speaker.devices->count() == 0 || m_microphone.devices->count() == 0)
        return true;
    const bool speakerSaved = controller->saveSpeakerSelection(m_speaker.devices->currentText());
    const bool microphoneSaved = controller->saveMicrophoneSelection(m_microphone.devices->currentText());
    if (!m_modifiedByUser)
        return true;
    if (ConfigurationManager* settings = configuration())
    {
        settings->SetPropertyValue(Properties::CM_PROP_CALL_SETTINGS_EXTERNAL_CALL_RINGTONE_FILE,
                                   CLString(m_ringtonePath), true);
        settings->SetPropertyValue(Properties::CM_PROP_CALL_SETTINGS_AUDIO_ADDITIONAL_RING_DEVICES,
                                   CLString(m_ringAll->isChecked() ? QStringLiteral("*") : QString()), true);
    }
    const bool speakerStored = saveDevice(m_speaker);
    const bool microphoneStored = saveDevice(m_microphone);
    return speakerSaved && microphoneSaved && speakerStored && microphoneStored;
}

// The volume the slider stands for and the mute flag; both are tried.
bool SoundSetupPage::saveDevice(Device& device)
{
    SoundController* controller = sound();
    const bool volume = (controller->*device.direction->saveVolume)(device.rememberedVolume);
    const bool mute = (controller->*device.direction->saveMute)(device.mute->isChecked());
    return volume && mute;
}

bool SoundSetupPage::cancelPage()
{
    stopTests();
    m_active = false;
    if (!m_modifiedByUser || !sound())
        return true;
    cancelDevice(m_speaker);
    cancelDevice(m_microphone);
    return true;
}

// Back to the saved device when it is still listed, with the stored volume and mute.
void SoundSetupPage::cancelDevice(Device& device)
{
    SoundController* controller = sound();
    const SoundDirection& direction = *device.direction;
    const QString saved = (controller->*direction.saved)();
    const bool listed =
        device.devices->findText(saved, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0 && !saved.isEmpty();
    (controller->*direction.setSelection)(listed ? saved : device.devices->currentText());
    (controller->*direction.setVolume)((controller->*direction.volume)());
    (controller->*direction.setMute)((controller->*direction.muted)());
}

void SoundSetupPage::tabChanged(bool selected)
{
    if (selected)
        startMicrophoneCapture();
    else if (m_active)
        stopTests();
    m_active = selected;
}

bool SoundSetupPage::canShowPage()
{
    return isLoggedIn();
}

void SoundSetupPage::setModifiedByUser(bool value)
{
    m_modifiedByUser = value;
}

void SoundSetupPage::ringtoneChanged(const QString& fileName)
{
    setToolTipAndName(m_ringtone, m_ringtoneTooltipFormat.arg(fileName));
}

void SoundSetupPage::browsePressed()
{
    stopTests();
    const QString file =
        QFileDialog::getOpenFileName(this, tr("Select Sound File"), QString(), tr("Sound (*.wav)"));
    startMicrophoneCapture();
    setModifiedByUser();
    if (file.isEmpty())
        return;
    SoundController* controller = sound();
    if (controller && controller->startPlayingFile(file))
    {
        controller->stopPlayingFile();
        m_ringtonePath = file;
        m_ringtone->setText(QFileInfo(file).fileName());
        return;
    }
    showRingtoneError();
}

void SoundSetupPage::speakerSelectionChanged()
{
    qDebug("%s", Q_FUNC_INFO);
    stopTests();
    selectionChanged(m_speaker);
}

// The microphone's change leaves the ringtone test playing.
void SoundSetupPage::microphoneSelectionChanged()
{
    qDebug("%s", Q_FUNC_INFO);
    stopMicrophoneCapture();
    selectionChanged(m_microphone);
}

// The chosen device with the page's volume and mute; when it cannot be used, both lists show
// the devices actually in use.
void SoundSetupPage::selectionChanged(Device& device)
{
    SoundController* controller = sound();
    if (!controller)
        return;
    const SoundDirection& direction = *device.direction;
    if (!(controller->*direction.setSelection)(device.devices->currentText()))
    {
        loadDevices(m_microphone);
        loadSpeakers();
    }
    (controller->*direction.setVolume)(device.slider->value());
    (controller->*direction.setMute)(device.mute->isChecked());
    startMicrophoneCapture();
    setModifiedByUser();
}

void SoundSetupPage::speakerMutePressed(bool checked)
{
    mutePressed(m_speaker, checked);
}

void SoundSetupPage::microphoneMutePressed(bool checked)
{
    mutePressed(m_microphone, checked);
}

// Muting shows 0 and remembers the volume; unmuting brings it back.
void SoundSetupPage::mutePressed(Device& device, bool checked)
{
    {
        const QSignalBlocker blocker(device.slider);
        if (checked)
        {
            device.rememberedVolume = device.slider->value();
            device.slider->setValue(0);
        }
        else
        {
            device.slider->setValue(device.rememberedVolume);
        }
    }
    if (SoundController* controller = sound())
        (controller->*device.direction->setMute)(checked);
    setModifiedByUser();
}

void SoundSetupPage::speakerSliderPositionChanged(int pos)
{
    sliderPositionChanged(m_speaker, pos);
}

void SoundSetupPage::microphoneSliderPositionChanged(int pos)
{
    sliderPositionChanged(m_microphone, pos);
}

// Moving the slider of a muted device unmutes it.
void SoundSetupPage::sliderPositionChanged(Device& device, int pos)
{
    SoundController* controller = sound();
    if (device.mute->isChecked())
    {
        device.mute->setChecked(false);
        if (controller)
            (controller->*device.direction->setMute)(false);
    }
    if (controller)
        (controller->*device.direction->setVolume)(pos);
    device.rememberedVolume = pos;
    setModifiedByUser();
}

void SoundSetupPage::playSoundToggled(bool checked)
{
    if (checked == m_playing)
        return;
    SoundController* controller = sound();
    if (checked)
    {
        m_playing = controller && controller->startPlayingFile(m_ringtonePath);
        if (!m_playing)
        {
            const QSignalBlocker blocker(m_play);
            m_play->setChecked(false);
            showRingtoneError();
        }
    }
    else
    {
        if (!controller || !controller->stopPlayingFile())
            qWarning("Failed to stop ring sound test");
        m_playing = false;
    }
    loadText();
}

void SoundSetupPage::startMicrophoneCapture()
{
    SoundController* controller = sound();
    if (m_microphone.devices->currentIndex() >= 0 && controller && controller->startAudioLoopback())
        m_levelTimer.start(LEVEL_INTERVAL_MS);
}

void SoundSetupPage::updateMicrophoneTimer()
{
    unsigned speakerLevel = 0;
    unsigned microphoneLevel = 0;
    SoundController* controller = sound();
    if (controller && controller->audioLevels(&speakerLevel, &microphoneLevel))
        m_level->setValue(static_cast<int>(microphoneLevel));
}

void SoundSetupPage::stopMicrophoneCapture()
{
    m_levelTimer.stop();
    if (SoundController* controller = sound())
        controller->stopAudioLoopback();
}

// Ends the ringtone test and the microphone test.
void SoundSetupPage::stopTests()
{
    m_play->setChecked(false);
    stopMicrophoneCapture();
}

void SoundSetupPage::showRingtoneError()
{
    m_ringtoneError->show();
    m_errorTimer.start();
}
