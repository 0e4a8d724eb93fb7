#include "AutoReconnectWidget.h"

#include "Communicator.h"
#include "EventDispatcher.h"
#include "QuillonApplication.h"
#include "SessionManager.h"
#include "SessionStateEvent.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

const int RETRY_INTERVAL = 20000;
const int CLICKED_RETRY_DELAY = 500;

Communicator* communicator()
{
    auto* app = QuillonApplication::instance();
    return app ? app->communicator() : nullptr;
}

bool isStarted()
{
    Communicator* core = communicator();
    return core && core->GetStatus().state == Communicator::COMMUNICATOR_STARTED;
}

} // namespace

class AutoReconnectWidgetImpl : public EventListener
{
public:
    explicit AutoReconnectWidgetImpl(AutoReconnectWidget* widget) : q(widget)
    {
        retryTimer.setSingleShot(true);
        retryTimer.setInterval(RETRY_INTERVAL);
        heading = new QLabel(widget);
        heading->setObjectName(QStringLiteral("headingText"));
        text = new QLabel(widget);
        text->setObjectName(QStringLiteral("normalText"));
        text->setWordWrap(true);
        button = new QPushButton(widget);
        button->setObjectName(QStringLiteral("reconnectButton"));
        button->setProperty("buttonStyle", QStringLiteral("secondary"));
        button->setCursor(Qt::PointingHandCursor);
        auto* layout = new QVBoxLayout(widget);
        layout->addWidget(heading);
        layout->addWidget(text, 1, Qt::AlignTop);
        layout->addWidget(button);
    }

    // The registration's state: registered ends reconnecting, a lost registration starts it (and
    // the next 20-second wait, unless one is running).
    void OnEvent(const CommunicatorEvent& event) override
    {
        const int state = SessionStateEvent::GetState(event);
        if (state == SessionManager::STATE_REGISTERED)
        {
            retryTimer.stop();
            emit q->reconnectingChanged(false);
            return;
        }
        q->loadText();
        button->setEnabled(true);
        if (state != SessionManager::STATE_DISCONNECTED)
            return;
        if (!retryTimer.isActive())
            retryTimer.start(RETRY_INTERVAL);
        emit q->reconnectingChanged(true);
    }

    AutoReconnectWidget* q;
    QTimer retryTimer;
    QLabel* heading;
    QLabel* text;
    QPushButton* button;
};

AutoReconnectWidget::AutoReconnectWidget(QWidget* parent)
    : TranslatableWidget(parent), d(new AutoReconnectWidgetImpl(this))
{
    loadText();
    connect(d->button, &QPushButton::clicked, this, &AutoReconnectWidget::reconnectClicked);
    if (auto* app = QuillonApplication::instance())
    {
        connect(app, &QuillonApplication::lyncStateChanged, this, &AutoReconnectWidget::lyncReadinessChanged);
        connect(app, &QuillonApplication::networkOnlineStateChanged, this,
                &AutoReconnectWidget::networkOnlineStateChanged);
    }
    connect(&d->retryTimer, &QTimer::timeout, this, &AutoReconnectWidget::reconnectNow);
    if (Communicator* core = communicator())
        core->Events().ConnectEvent(d, SessionStateEvent::EventType);
}

AutoReconnectWidget::~AutoReconnectWidget()
{
    if (Communicator* core = communicator())
        core->Events().DisconnectEvent(d, SessionStateEvent::EventType);
    delete d;
}

void AutoReconnectWidget::loadText()
{
    d->heading->setText(tr("Network connection lost"));
    d->text->setText(tr("No connection..."));
    d->button->setText(tr("Reconnect now"));
}

void AutoReconnectWidget::reconnectClicked()
{
    d->retryTimer.start(CLICKED_RETRY_DELAY);
    d->button->setText(tr("Reconnecting..."));
    d->button->setEnabled(false);
}

// The attempt's outcome arrives as a registration state; only an attempt that could not even be
// queued resets the texts here.
void AutoReconnectWidget::reconnectNow()
{
    Communicator* core = communicator();
    if (!core)
        return;
    const CLStatusCode status = core->Session()->OpenSession();
    if (status.code() != 0 && !status.isNonError())
        loadText();
}

void AutoReconnectWidget::lyncReadinessChanged(bool isReady)
{
    if (!isStarted() || !isReady ||
        communicator()->Session()->GetState() != SessionManager::STATE_DISCONNECTED)
        return;
    d->retryTimer.start(0);
}

void AutoReconnectWidget::networkOnlineStateChanged(bool isOnline)
{
    if (!isStarted())
        return;
    d->button->setEnabled(true);
    d->button->setVisible(isOnline);
    if (isOnline && !d->retryTimer.isActive())
        d->retryTimer.start(0);
}
