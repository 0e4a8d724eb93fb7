#pragma once

#include "CLString.h"

#include <QMetaType>
#include <QModelIndex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

class CallTransferWidget;
class CallsModel;
class ContactCardWidget;
class NumpadWidget;
class QAction;
class QTimer;
class QToolButton;
class QWidget;
class SingleCallWidget;
class SoundController;

// A ringing incoming call shown by a window: it rings from the record's creation until the record
// goes or the user silences it, counted down exactly once.
struct CallIncomingState
{
    CallIncomingState(const CLString& id, SoundController* sound);
    ~CallIncomingState();
    CallIncomingState(const CallIncomingState&) = delete;
    CallIncomingState& operator=(const CallIncomingState&) = delete;

    void stopRinging();

    CLString callId;
    // The user hung up the ringing call here: not a missed call.
    bool rejected = false;
    bool ringingStopped = false;
    SoundController* sound;
};

// A connected call shown by a window, with its id at the time it connected: while it exists, other
// calls do not ring aloud.
struct CallConnectedState
{
    CallConnectedState(const CLString& id, SoundController* sound);
    ~CallConnectedState();
    CallConnectedState(const CallConnectedState&) = delete;
    CallConnectedState& operator=(const CallConnectedState&) = delete;

    CLString callId;
    SoundController* sound;
};

using CallIncomingStatePtr = QSharedPointer<CallIncomingState>;
using CallConnectedStatePtr = QSharedPointer<CallConnectedState>;
Q_DECLARE_METATYPE(CallIncomingStatePtr)
Q_DECLARE_METATYPE(CallConnectedStatePtr)

// The state of one call window and its children; follows the window's row of the calls model.
class SingleCallWidgetPrivate : public QObject
{
    Q_OBJECT
public:
    explicit SingleCallWidgetPrivate(SingleCallWidget* q);

    CallIncomingState* incoming() const;
    CallConnectedState* connected() const;
    bool followsRow() const { return index.isValid(); }
    void setCalllIndex(const QModelIndex& index);
    void showCardFor(const QModelIndex& index);
    // Shows the popup beside the extra-options button, on the side of the screen with more room.
    void showPopup(QWidget* popup);
    void updateCallDuration();
    void loadText();

    CallsModel* model = nullptr;
    SoundController* sound = nullptr;
    QString remoteNumber;
    int missedCalls = 0;
    QModelIndex index;
    // Empty, a CallIncomingStatePtr or a CallConnectedStatePtr.
    QVariant callPhase;
    bool dragInProgress = false;
    int closeRequests = 0;

    QWidget* layoutWidget = nullptr;
    ContactCardWidget* contactCard = nullptr;
    NumpadWidget* numpad = nullptr;
    CallTransferWidget* transferPicker = nullptr;
    QToolButton* acceptButton = nullptr;
    QToolButton* holdButton = nullptr;
    QToolButton* micMuteButton = nullptr;
    QToolButton* extraOptionsButton = nullptr;
    QToolButton* recallButton = nullptr;
    QToolButton* hangupButton = nullptr;
    QAction* showDialpadAction = nullptr;
    QAction* transferAction = nullptr;
    QTimer* durationTimer = nullptr;
    SingleCallWidget* q;

public slots:
    void updateCallContact(const QModelIndex& index);
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void callsRemoved(const QModelIndex& parent, int first, int last);
};
