#include "SingleCallWidget.h"

#include "AbstractContactsModel.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallTransferWidget.h"
#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "Communicator.h"
#include "ContactCardWidget.h"
#include "NumpadWidget.h"
#include "PhoneNumberResolver.h"
#include "QuillonApplication.h"
#include "SingleCallWidgetPrivate.h"
#include "SoundController.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

const char* const SingleCallWidget::CALL_ID_MIME_TYPE = "application/x-call-id";

namespace
{

constexpr int kDurationIntervalMs = 1000;

QToolButton* callButton(const char* name)
{
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    button->setAttribute(Qt::WA_MacShowFocusRect, false);
    return button;
}

void setTip(QToolButton* button, const QString& text)
{
    const QKeySequence shortcut = button->shortcut();
    button->setToolTip(shortcut.isEmpty() ? text
                                          : QStringLiteral("%1 (%2)").arg(
                                                text, shortcut.toString(QKeySequence::NativeText)));
}

// The call id of a call window's drag data: Latin-1 text up to the first NUL byte.
CLString droppedCallId(const QMimeData* data)
{
    const QByteArray bytes = data->data(QLatin1String(SingleCallWidget::CALL_ID_MIME_TYPE));
    const int end = bytes.indexOf('\0');
    return CLString(QString::fromLatin1(end < 0 ? bytes : bytes.left(end)));
}

CallsOperations& callsOperations()
{
    return QuillonApplication::instance()->communicator()->CallsAndQueues();
}

} // namespace

CallIncomingState::CallIncomingState(const CLString& id, SoundController* sound) : callId(id), sound(sound)
{
    if (sound)
        sound->increaseIncomingCalls();
}

CallIncomingState::~CallIncomingState()
{
    stopRinging();
}

void CallIncomingState::stopRinging()
{
    if (ringingStopped)
        return;
    ringingStopped = true;
    if (sound)
        sound->decreaseIncomingCalls();
}

CallConnectedState::CallConnectedState(const CLString& id, SoundController* sound) : callId(id), sound(sound)
{
    if (sound)
        sound->increaseRingSoundBlocker();
}

CallConnectedState::~CallConnectedState()
{
    if (sound)
        sound->decreaseRingSoundBlocker();
}

SingleCallWidgetPrivate::SingleCallWidgetPrivate(SingleCallWidget* q) : q(q)
{
    if (QuillonApplication* app = QuillonApplication::instance())
    {
        model = app->callsController()->callsListModel();
        sound = app->soundController();
    }
}

CallIncomingState* SingleCallWidgetPrivate::incoming() const
{
    return callPhase.canConvert<CallIncomingStatePtr>() ? callPhase.value<CallIncomingStatePtr>().data()
                                                        : nullptr;
}

CallConnectedState* SingleCallWidgetPrivate::connected() const
{
    return callPhase.canConvert<CallConnectedStatePtr>() ? callPhase.value<CallConnectedStatePtr>().data()
                                                         : nullptr;
}

void SingleCallWidgetPrivate::setCalllIndex(const QModelIndex& row)
{
    index = row;
    const QString number = row.data(CallsModel::RemoteNumberRole).toString();
    if (number != remoteNumber)
        remoteNumber = number;
    showCardFor(row);
    contactCard->setRemoteNumber(remoteNumber.isEmpty() ? PhoneNumberResolver::anonymousNumberText()
                                                        : remoteNumber);
    recallButton->hide();
    hangupButton->show();
    const CallsModel::CallState state = model->callState(row);
    if (state == CallsModel::CALL_STATE_NULL)
    {
        acceptButton->hide();
    }
    else if (state == CallsModel::CALL_STATE_RINGING)
    {
        if (model->callDirection(row) != CallsModel::CALL_DIRECTION_INCOMING)
            return;
        callPhase = QVariant::fromValue(CallIncomingStatePtr::create(model->callId(row), sound));
        acceptButton->show();
        recallButton->hide();
        holdButton->hide();
        micMuteButton->hide();
        extraOptionsButton->hide();
    }
    q->setWindowTitle(row.data(CallsModel::StateTextRole).toString());
}

void SingleCallWidgetPrivate::showCardFor(const QModelIndex& row)
{
    const QString name = row.data(AbstractContactsModel::DisplayNameRole).toString();
    const QImage avatar = row.data(AbstractContactsModel::AvatarRole).value<QImage>();
    contactCard->setAvatar(avatar.isNull() ? QPixmap() : QPixmap::fromImage(avatar));
    contactCard->setDisplayName(name.isEmpty() ? SingleCallWidget::tr("Unknown") : name);
}

void SingleCallWidgetPrivate::updateCallContact(const QModelIndex& changed)
{
    if (changed != index)
        return;
    showCardFor(changed);
}

void SingleCallWidgetPrivate::dataChanged(const QModelIndex& topLeft, const QModelIndex&)
{
    if (topLeft != index)
        return;
    const CallsModel::CallState state = model->callState(index);
    const bool active =
        state == CallsModel::CALL_STATE_CONNECTED || state == CallsModel::CALL_STATE_IN_CONFERENCE;
    const bool held =
        state == CallsModel::CALL_STATE_HOLD || state == CallsModel::CALL_STATE_HOLD_IN_CONFERENCE;
    if (!active && !held)
        return;
    if (!connected())
    {
        recallButton->hide();
        acceptButton->hide();
        holdButton->show();
        micMuteButton->show();
        extraOptionsButton->show();
        hangupButton->show();
        // Replacing an incoming call's record ends its ringing.
        callPhase = QVariant::fromValue(CallConnectedStatePtr::create(model->callId(index), sound));
        transferPicker->setTransferSourceIndex(index);
        durationTimer->start();
    }
    holdButton->setChecked(held);
    micMuteButton->setEnabled(active);
    updateCallDuration();
}

void SingleCallWidgetPrivate::callsRemoved(const QModelIndex& parent, int first, int last)
{
    if (!index.isValid() || parent.isValid())
        return;
    const int row = index.row();
    if (row > last)
    {
        index = index.sibling(row - (last - first + 1), index.column());
        return;
    }
    if (row < first)
        return;
    index = QModelIndex();
    if (CallIncomingState* ringing = incoming())
    {
        acceptButton->hide();
        if (!ringing->rejected)
        {
            ++missedCalls;
            q->setWindowTitle(SingleCallWidget::tr("%n Missed call(s)", nullptr, missedCalls));
            hangupButton->hide();
            recallButton->setVisible(!remoteNumber.isEmpty());
            callPhase = QVariant();
            return;
        }
    }
    if (dragInProgress)
        ++closeRequests;
    else
        q->close();
}

void SingleCallWidgetPrivate::showPopup(QWidget* popup)
{
    const QSize size = popup->sizeHint();
    const QPoint centre = extraOptionsButton->mapToGlobal(extraOptionsButton->rect().center());
    QScreen* screen = QGuiApplication::screenAt(centre);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    QPoint position = extraOptionsButton->mapToGlobal(QPoint(0, extraOptionsButton->height() - 1));
    if (centre.x() > area.center().x())
        position.setX(position.x() + extraOptionsButton->width() - size.width());
    if (centre.y() > area.center().y())
        position.setY(extraOptionsButton->mapToGlobal(QPoint(0, 0)).y() - 1 - size.height());
    popup->move(position);
    popup->show();
    popup->raise();
    popup->activateWindow();
}

void SingleCallWidgetPrivate::updateCallDuration()
{
    const CallConnectedState* call = connected();
    if (!call)
        return;
    const QModelIndex row = model->indexOf(call->callId);
    const QString state = row.data(CallsModel::StateTextRole).toString();
    const QDateTime start = row.data(CallsModel::StartTimeRole).toDateTime();
    const qint64 seconds = start.isValid() ? qMax<qint64>(0, start.secsTo(QDateTime::currentDateTime())) : 0;
    q->setWindowTitle(state + SingleCallWidget::durationText(seconds));
}

void SingleCallWidgetPrivate::loadText()
{
    setTip(acceptButton, SingleCallWidget::tr("Answer call"));
    setTip(holdButton, SingleCallWidget::tr("Toggle hold"));
    setTip(micMuteButton, SingleCallWidget::tr("Toggle microphone mute"));
    setTip(hangupButton, SingleCallWidget::tr("Hangup"));
    extraOptionsButton->setToolTip(SingleCallWidget::tr("More options"));
    recallButton->setToolTip(SingleCallWidget::tr("Recall"));
    showDialpadAction->setText(SingleCallWidget::tr("&Show Dialpad"));
    transferAction->setText(SingleCallWidget::tr("&Transfer"));
    if (index.isValid())
    {
        showCardFor(index);
        if (remoteNumber.isEmpty())
            contactCard->setRemoteNumber(PhoneNumberResolver::anonymousNumberText());
    }
}

SingleCallWidget::SingleCallWidget(const QModelIndex& index, QWidget* parent)
    : TranslatableDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                                     Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      d(new SingleCallWidgetPrivate(this))
{
    d->contactCard = new ContactCardWidget;
    d->contactCard->setObjectName(QStringLiteral("contactCard"));
    d->numpad = new NumpadWidget(this);
    d->numpad->setObjectName(QStringLiteral("numpadWidget"));
    d->numpad->setWindowFlags(Qt::Popup);
    d->numpad->setDtmfMode(true);
    d->transferPicker = new CallTransferWidget(this);
    d->transferPicker->setObjectName(QStringLiteral("callTransferWidget"));
    d->transferPicker->setCallsModel(d->model);
    if (QuillonApplication* app = QuillonApplication::instance())
        d->transferPicker->setAddressBookModel(app->addressBookController()->addressBookModel());

    d->acceptButton = callButton("acceptButton");
    d->holdButton = callButton("holdCheckButton");
    d->micMuteButton = callButton("micMuteButton");
    d->extraOptionsButton = callButton("extraOptionsButton");
    d->recallButton = callButton("recallButton");
    d->hangupButton = callButton("hangupButton");
    d->holdButton->setCheckable(true);
    d->micMuteButton->setCheckable(true);
    d->acceptButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    d->holdButton->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    d->micMuteButton->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    d->hangupButton->setShortcut(QKeySequence(QKeySequence::Cancel));

    d->layoutWidget = new QWidget(this);
    d->layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    auto* row = new QHBoxLayout(d->layoutWidget);
    row->addWidget(d->contactCard, 1);
    for (QToolButton* button : {d->acceptButton, d->holdButton, d->micMuteButton, d->extraOptionsButton,
                                d->hangupButton, d->recallButton})
        row->addWidget(button);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(d->layoutWidget);

    d->acceptButton->hide();
    d->holdButton->hide();
    d->micMuteButton->hide();
    d->extraOptionsButton->hide();
    d->recallButton->hide();
    if (d->sound)
        d->micMuteButton->setChecked(d->sound->microphoneMute());

    d->durationTimer = new QTimer(this);
    d->durationTimer->setInterval(kDurationIntervalMs);

    auto* menu = new QMenu(this);
    d->showDialpadAction = menu->addAction(QString(), this, &SingleCallWidget::onShowDialpadAction);
    d->showDialpadAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    d->transferAction = menu->addAction(QString(), this, &SingleCallWidget::onCallTransferAction);
    d->transferAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    // The window itself carries the entries too, so that their shortcuts work while the menu is shut.
    addActions({d->showDialpadAction, d->transferAction});
    d->extraOptionsButton->setMenu(menu);
    d->extraOptionsButton->setPopupMode(QToolButton::InstantPopup);

    d->setCalllIndex(index);
    setAcceptDrops(true);
    loadText();

    connect(d->recallButton, &QToolButton::clicked, this, &SingleCallWidget::onRecallButtonClicked);
    connect(d->acceptButton, &QToolButton::clicked, this, &SingleCallWidget::onAcceptButtonClicked);
    connect(d->holdButton, &QToolButton::clicked, this, &SingleCallWidget::onHoldButtonClicked);
    connect(d->hangupButton, &QToolButton::clicked, this, &SingleCallWidget::onHangupButtonClicked);
    if (d->sound)
    {
        connect(d->micMuteButton, &QToolButton::clicked, d->sound, &SoundController::setMicrophoneMute);
        connect(d->sound, &SoundController::microphoneMuteChanged, d->micMuteButton,
                &QToolButton::setChecked);
    }
    connect(d->durationTimer, &QTimer::timeout, this, &SingleCallWidget::updateCallDuration);
    connect(d->numpad, &NumpadWidget::keyPressed, this, &SingleCallWidget::numpadKeyPressed);
    connect(d->transferPicker, &CallTransferWidget::callTransferTriggered, this,
            &SingleCallWidget::callTransferTriggered);
    connect(d->transferPicker, &CallTransferWidget::callTransferCanceled, d->transferPicker, &QWidget::hide);
    if (d->model)
    {
        connect(d->model, &CallsModel::contactUpdated, d, &SingleCallWidgetPrivate::updateCallContact);
        connect(d->model, &QAbstractItemModel::dataChanged, d, &SingleCallWidgetPrivate::dataChanged);
        connect(d->model, &QAbstractItemModel::rowsAboutToBeRemoved, d,
                &SingleCallWidgetPrivate::callsRemoved);
    }
}

SingleCallWidget::~SingleCallWidget()
{
    delete d;
}

bool SingleCallWidget::handleNewCallIndex(const QModelIndex& index)
{
    if (d->followsRow() || !d->callPhase.isNull())
        return false;
    if (index.data(CallsModel::RemoteNumberRole).toString() != d->remoteNumber)
        return false;
    d->setCalllIndex(index);
    return true;
}

void SingleCallWidget::loadText()
{
    d->loadText();
}

QSize SingleCallWidget::sizeHint() const
{
    return QSize(d->contactCard->sizeHint().width() + 4 * d->hangupButton->sizeHint().width() + 48,
                 TranslatableDialog::sizeHint().height());
}

QString SingleCallWidget::durationText(qint64 seconds)
{
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (seconds < 3600)
        return QStringLiteral(" - %1:%2").arg(two(seconds / 60), two(seconds % 60));
    return QStringLiteral(" - %1h%2:%3").arg(two(seconds / 3600), two(seconds / 60 % 60), two(seconds % 60));
}

void SingleCallWidget::mousePressEvent(QMouseEvent* event)
{
    const QRect card(d->contactCard->mapTo(this, QPoint(0, 0)), d->contactCard->size());
    if (!d->followsRow() || !d->connected() || !card.contains(event->pos()))
    {
        TranslatableDialog::mousePressEvent(event);
        return;
    }
    // The card carries the call to another window, which transfers its own call to this one.
    auto* data = new QMimeData;
    data->setData(QLatin1String(CALL_ID_MIME_TYPE),
                  d->index.data(CallsModel::CallIdRole).toString().toLatin1());
    QPixmap picture(d->contactCard->size());
    picture.fill(QColor(255, 255, 255, 204));
    d->contactCard->render(&picture, QPoint(), QRegion(),
                           QWidget::DrawWindowBackground | QWidget::DrawChildren);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(picture);
    drag->setHotSpot(event->pos() - card.topLeft());
    d->dragInProgress = true;
    d->closeRequests = 0;
    const Qt::DropAction action = drag->exec(Qt::LinkAction);
    d->dragInProgress = false;
    // The window's call may have ended while the drag ran.
    if (action != Qt::IgnoreAction && d->closeRequests > 0)
        close();
}

void SingleCallWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (CallIncomingState* ringing = d->incoming())
        ringing->stopRinging();
    TranslatableDialog::mouseReleaseEvent(event);
}

void SingleCallWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void SingleCallWidget::closeEvent(QCloseEvent* event)
{
    if (!d->followsRow())
    {
        event->accept();
        return;
    }
    const CallsModel::CallState state = d->model->callState(d->index);
    const bool ringingHere =
        d->model->callDirection(d->index) == CallsModel::CALL_DIRECTION_INCOMING &&
        (state == CallsModel::CALL_STATE_NULL || state == CallsModel::CALL_STATE_RINGING);
    if (ringingHere)
    {
        // The call rings on; the window goes, and its ringing with it.
        if (d->dragInProgress)
        {
            ++d->closeRequests;
            event->ignore();
            return;
        }
        event->accept();
        return;
    }
    // A call being set up or in progress ends first; the window closes when its row goes.
    d->model->hangupCall(d->index);
    event->ignore();
}

void SingleCallWidget::dragEnterEvent(QDragEnterEvent* event)
{
    const CallConnectedState* call = d->connected();
    const QMimeData* data = event->mimeData();
    if (!call || !data || !data->hasFormat(QLatin1String(CALL_ID_MIME_TYPE)))
        return;
    auto* source = qobject_cast<QWidget*>(event->source());
    // A call cannot be transferred to itself: neither its own window nor its own id is taken.
    if ((source && source->window() == this) || droppedCallId(data) == call->callId)
        return;
    event->acceptProposedAction();
}

void SingleCallWidget::dropEvent(QDropEvent* event)
{
    const CallConnectedState* call = d->connected();
    if (d->followsRow() && call && event->mimeData())
        callsOperations().TransferCall(call->callId, droppedCallId(event->mimeData()));
    event->acceptProposedAction();
}

void SingleCallWidget::onRecallButtonClicked()
{
    if (!d->callPhase.isNull() || d->followsRow())
        return;
    d->recallButton->setEnabled(false);
    const QModelIndex placed = d->model->makeCall(d->remoteNumber, nullptr, false);
    d->recallButton->setEnabled(true);
    if (!placed.isValid())
        return;
    d->setCalllIndex(placed);
    d->recallButton->hide();
    d->hangupButton->show();
}

void SingleCallWidget::onAcceptButtonClicked()
{
    if (d->followsRow() && d->incoming())
        d->model->answerCall(d->index);
}

void SingleCallWidget::onHoldButtonClicked(bool hold)
{
    const CallConnectedState* call = d->connected();
    if (!call)
        return;
    if (!callsOperations().HoldCall(call->callId, hold))
        d->holdButton->setChecked(!hold);
}

void SingleCallWidget::onHangupButtonClicked()
{
    if (!d->followsRow())
        return;
    if (d->model->hangupCall(d->index))
    {
        if (CallIncomingState* ringing = d->incoming())
            ringing->rejected = true;
    }
}

void SingleCallWidget::onShowDialpadAction()
{
    if (d->connected())
        d->showPopup(d->numpad);
}

void SingleCallWidget::onCallTransferAction()
{
    if (d->connected())
        d->showPopup(d->transferPicker);
}

void SingleCallWidget::callTransferTriggered(const QModelIndex& index, CallTransferWidget::TransferType type)
{
    const CallConnectedState* call = d->connected();
    if (!call || !index.isValid())
        return;
    bool transferred = false;
    if (type == CallTransferWidget::BlindTransfer)
    {
        const CLString number(index.data(AbstractContactsModel::PreferredNumberRole).toString());
        // The number form of the transfer, not the one that joins two calls.
        const CLFixedString& destination = number;
        transferred = callsOperations().TransferCall(call->callId, destination);
    }
    else
    {
        transferred = callsOperations().TransferCall(call->callId,
                                                     CLString(index.data(CallsModel::CallIdRole).toString()));
    }
    if (transferred)
        d->transferPicker->hide();
}

void SingleCallWidget::updateCallDuration()
{
    d->updateCallDuration();
}

void SingleCallWidget::numpadKeyPressed(const QString& key)
{
    if (const CallConnectedState* call = d->connected())
        callsOperations().DialDtmf(call->callId, CLString(key));
}
