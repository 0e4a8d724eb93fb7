#include "BrevonWindow.h"

#include "AutoReconnectWidget.h"
#include "AutoUpdateWidget.h"
#include "CallEvents.h"
#include "CallsController.h"
#include "CallsOperations.h"
#include "ClickableLabel.h"
#include "ConfigurationManager.h"
#include "ConfigurationWidget.h"
#include "CoreUpdateActions.h"
#include "CustomStyle.h"
#include "ErrorLogController.h"
#include "EventDispatcher.h"
#include "LoggedInWidget.h"
#include "LoggingWidget.h"
#include "LoginWidget.h"
#include "OperatorManager.h"
#include "PlatformDesktop.h"
#include "QuillonApplication.h"
#include "SingleCallWidget.h"
#include "WindowAttention.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSpacerItem>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace
{

std::optional<bool> forcedSystemTray;

} // namespace

void BrevonWindow::setSystemTrayAvailable(std::optional<bool> available)
{
    forcedSystemTray = available;
}

BrevonWindow::BrevonWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BrevonWindow"));
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    QApplication::setStyle(new CustomStyle);

    m_settingsDialog = new ConfigurationWidget(this);
    m_loggedInScreen = new LoggedInWidget;
    m_stackedLayout = new QStackedLayout;
    m_loginScreen = new LoginWidget;
    m_loggingInScreen = new LoggingWidget(LoggingWidget::LOGGING_IN);
    m_loggingOutScreen = new LoggingWidget(LoggingWidget::LOGGING_OUT);
    m_updateScreen = new AutoUpdateWidget;
    m_reconnectScreen = new AutoReconnectWidget;
    auto* frame = new QVBoxLayout;
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addLayout(m_stackedLayout);
    setLayout(frame);
    m_stackedLayout->insertWidget(LOGIN_PAGE, m_loginScreen);
    m_stackedLayout->insertWidget(LOADING_PAGE, m_loggingInScreen);
    m_stackedLayout->insertWidget(LOGGED_IN_PAGE, m_loggedInScreen);
    m_stackedLayout->insertWidget(STOPPING_PAGE, m_loggingOutScreen);
    m_stackedLayout->insertWidget(UPDATE_PAGE, m_updateScreen);
    m_stackedLayout->insertWidget(RECONNECT_PAGE, m_reconnectScreen);
    m_stackedLayout->setCurrentIndex(LOGIN_PAGE);

    m_trayMenu = new QMenu(this);
    m_openAction = m_trayMenu->addAction(QString(), this, &BrevonWindow::bringWindowToFront);
    m_trayMenu->setDefaultAction(m_openAction);
    m_dndMenu = m_trayMenu->addMenu(QString());
    auto* dndGroup = new QActionGroup(m_dndMenu);
    dndGroup->setExclusive(true);
    m_dndOnAction = m_dndMenu->addAction(QStringLiteral("On"));
    m_dndOffAction = m_dndMenu->addAction(QStringLiteral("Off"));
    for (QAction* action : {m_dndOnAction, m_dndOffAction})
    {
        action->setCheckable(true);
        dndGroup->addAction(action);
    }
    m_dndMenu->menuAction()->setVisible(false);
    m_dndMenu->menuAction()->setEnabled(false);
    connect(dndGroup, &QActionGroup::triggered, this, &BrevonWindow::dndActionTriggered);
    m_settingsAction = m_trayMenu->addAction(QString(), this, &BrevonWindow::showSettings);
    m_diagnosticsAction = m_trayMenu->addAction(QString(), this, &BrevonWindow::exportDiagnosticsData);
    m_aboutAction = m_trayMenu->addAction(QString(), this, &BrevonWindow::showAbout);
    m_trayMenu->addSeparator();
    m_simulateMwiAction =
        m_trayMenu->addAction(QString(), this, &BrevonWindow::simulateMessageWaitingIndication);
    m_simulateCallsAction = m_trayMenu->addAction(QString(), this, &BrevonWindow::generateDemoCalls);
    m_simulateMwiAction->setVisible(false);
    m_simulateCallsAction->setVisible(false);
    QuillonApplication* app = QuillonApplication::instance();
    if (app && app->supportsStylesheetsReload())
    {
        m_trayMenu->addAction(QStringLiteral("Reload stylesheets"), app,
                              &QuillonApplication::reloadStylesheets);
        m_trayMenu->addSeparator();
    }
    m_quitAction = m_trayMenu->addAction(QString(), this, &QWidget::close);

    if (forcedSystemTray.value_or(QSystemTrayIcon::isSystemTrayAvailable()))
    {
        m_trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/images/kv_logo_grey.png")), this);
        m_trayIcon->setContextMenu(m_trayMenu);
        connect(m_trayIcon, &QSystemTrayIcon::activated, this, &BrevonWindow::trayIconActivated);
        connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &BrevonWindow::trayMessageClicked);
    }
    else
    {
        qInfo("No system tray: the tray menu opens from the window's menu button");
        m_menuButton = new QToolButton(this);
        m_menuButton->setObjectName(QStringLiteral("windowMenuButton"));
        m_menuButton->setCursor(Qt::PointingHandCursor);
        m_menuButton->setPopupMode(QToolButton::InstantPopup);
        m_menuButton->setMenu(m_trayMenu);
        m_messageLine = new ClickableLabel(QString(), this);
        m_messageLine->setObjectName(QStringLiteral("trayMessageLine"));
        m_messageLine->setWordWrap(true);
        m_messageLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_messageLine->hide();
        // A band above the pages: the message line beside the menu button. While a message shows,
        // the band grows and the pages move down, so neither covers a page's title or tabs.
        auto* band = new QHBoxLayout;
        band->setContentsMargins(0, 0, 0, 0);
        band->setSpacing(0);
        band->addWidget(m_messageLine, 1);
        band->addWidget(m_menuButton, 0, Qt::AlignRight | Qt::AlignTop);
        frame->insertLayout(0, band);
        connect(m_messageLine, &ClickableLabel::clicked, this, &BrevonWindow::trayMessageClicked);
        m_messageTimer = new QTimer(this);
        m_messageTimer->setSingleShot(true);
        connect(m_messageTimer, &QTimer::timeout, m_messageLine, &QWidget::hide);
    }

    loadText();
    if (app)
    {
        connect(app, &SingleInstanceApp::newInstanceLaunched, this, &BrevonWindow::bringWindowToFront);
        connect(app, &SingleInstanceApp::contactSelected, this, &BrevonWindow::lyncSearchAndCall);
        connect(app, &QuillonApplication::updateAvailable, this, &BrevonWindow::onUpdateAvailable);
        connect(app, &QuillonApplication::updateAvailable, m_updateScreen,
                &AutoUpdateWidget::onUpdateAvailable);
        if (Communicator* core = app->communicator())
            m_updateScreen->setUpdateActions(std::make_unique<CoreUpdateActions>(*core, *m_updateScreen));
        connect(app, &QuillonApplication::communicatorStateChanged, this,
                &BrevonWindow::communicatorStateChanged);
        connect(app, &QuillonApplication::lyncStateChanged, this, &BrevonWindow::lyncStateChanged);
        connect(app, &QuillonApplication::lyncCallStarted, this, &BrevonWindow::lyncMakeCall);
        connect(app, &QuillonApplication::lyncIntegrationFailed, this, &BrevonWindow::lyncIntegrationFailed);
        connect(app, &QGuiApplication::applicationStateChanged, this, &BrevonWindow::applicationStateChanged);
        CallsModel* calls = app->callsController()->callsListModel();
        connect(calls, &CallsModel::spontaneousCallAdded, this, &BrevonWindow::callAdded);
        connect(calls, &CallsModel::incomingCallAdded, this, &BrevonWindow::callAdded);
        connect(calls, &CallsModel::dndStateChanged, this, &BrevonWindow::dndStateChanged);
        connect(app->errorLogController()->errorLogModel(), &ErrorLogModel::errorLogUpdated, this,
                &BrevonWindow::onErrorLogUpdated);
    }
    connect(m_loggedInScreen, &LoggedInWidget::makeCallTriggered, this, &BrevonWindow::makeCall);
    connect(m_updateScreen, &AutoUpdateWidget::updateDismissed, this, &BrevonWindow::updateDismissed);
    connect(m_reconnectScreen, &AutoReconnectWidget::reconnectingChanged, this,
            &BrevonWindow::autoReconnectChanged);
    if (m_trayIcon)
        m_trayIcon->show();
}

// Call windows still open when the program ends go with the main window.
BrevonWindow::~BrevonWindow()
{
    const QSet<QWidget*> open = std::exchange(m_callWindows, {});
    qDeleteAll(open);
}

void BrevonWindow::start()
{
    m_loginScreen->loadValues();
    bringWindowToFront();
}

int BrevonWindow::currentPage() const
{
    return m_stackedLayout->currentIndex();
}

QSize BrevonWindow::sizeHint() const
{
    const int width = QDialog::sizeHint().width();
    return QSize(width, static_cast<int>(width * 1.25));
}

void BrevonWindow::loadText()
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    m_openAction->setText(tr("&Open"));
    m_dndMenu->setTitle(tr("Do Not Disturb"));
    m_dndOnAction->setText(tr("On"));
    m_dndOffAction->setText(tr("Off"));
    m_settingsAction->setText(tr("&Settings"));
    m_diagnosticsAction->setText(tr("Export &diagnostics data"));
    m_aboutAction->setText(tr("&About"));
    m_simulateMwiAction->setText(tr("Simulate MWI"));
    m_simulateCallsAction->setText(tr("Simulate calls"));
    m_quitAction->setText(tr("&Quit"));
    if (m_menuButton)
        m_menuButton->setText(tr("Menu"));
}

void BrevonWindow::communicatorStateChanged(Communicator::State state)
{
    switch (state)
    {
    case Communicator::COMMUNICATOR_STOPPED:
        if (m_trayIcon)
            m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/kv_logo_grey.png")));
        m_stackedLayout->setCurrentIndex(LOGIN_PAGE);
        if (QuillonApplication* app = QuillonApplication::instance();
            app && app->communicator() &&
            app->communicator()->getLastStatus() == zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED))
            app->exitApplication();
        break;
    case Communicator::COMMUNICATOR_STARTING:
        m_stackedLayout->setCurrentIndex(LOADING_PAGE);
        break;
    case Communicator::COMMUNICATOR_STARTED:
        m_loggedInScreen->loadUi();
        if (m_trayIcon)
            m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/kv_logo_black.png")));
        if (QuillonApplication* app = QuillonApplication::instance(); app && app->communicator())
        {
            OperatorManager* operators = app->communicator()->Operators();
            m_dndMenu->menuAction()->setVisible(
                operators->IsCurrentOperator(OperatorManager::OPERATOR_ZO_RU) ||
                operators->IsCurrentOperator(OperatorManager::OPERATOR_KV_UK));
        }
        {
            QuillonApplication* app = QuillonApplication::instance();
            const bool demo = app && app->isInDemoMode();
            m_simulateMwiAction->setVisible(demo);
            m_simulateCallsAction->setVisible(demo);
        }
        if (m_settingsDialog->isVisible())
            m_settingsDialog->reloadConfiguration();
        m_stackedLayout->setCurrentIndex(LOGGED_IN_PAGE);
        showWelcomeMessage();
        // The value this program was started with is handled once, at the first login.
        if (QuillonApplication* app = QuillonApplication::instance())
            if (const QString contact = app->takeStartContact(); !contact.isEmpty())
                lyncSearchAndCall(contact);
        break;
    case Communicator::COMMUNICATOR_STOPPING:
        m_dndMenu->menuAction()->setVisible(false);
        m_simulateMwiAction->setVisible(false);
        m_simulateCallsAction->setVisible(false);
        m_stackedLayout->setCurrentIndex(STOPPING_PAGE);
        break;
    default:
        break;
    }
}

// The first login of this version's user greets with message 1 and notes the version; later
// logins greet with message 2 until the account settings were saved once.
void BrevonWindow::showWelcomeMessage()
{
    QuillonApplication* app = QuillonApplication::instance();
    ConfigurationManager* configuration =
        app && app->communicator() ? app->communicator()->Configuration() : nullptr;
    if (!configuration)
        return;
    if (configuration->getString(Properties::CM_PROP_LAST_LOGIN_VERSION, nullptr).isEmpty())
    {
        showTrayMessage(1, QString());
        configuration->SetPropertyValue(Properties::CM_PROP_LAST_LOGIN_VERSION,
                                        CLString(QCoreApplication::applicationVersion()), true);
    }
    else if (configuration->getString(Properties::CM_PROP_LAST_CONFIG_VERSION, nullptr).isEmpty())
    {
        showTrayMessage(2, QString());
    }
}

void BrevonWindow::showTrayMessage(int type, const QString& text)
{
    m_lastTrayMessageType = type;
    const QString name = QGuiApplication::applicationDisplayName();
    QString title;
    QString message;
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information;
    switch (type)
    {
    case 1:
        title = tr("%1 - First login").arg(name);
        message = tr("Click to open settings");
        break;
    case 2:
        title = tr("%1 - Welcome back").arg(name);
        message = tr("Click to open settings");
        break;
    case 3:
        title = tr("Call failed");
        message = tr("Could not start your call");
        break;
    case 4:
        title = tr("Call failed");
        message = tr("You must be logged in to make calls");
        break;
    case 5:
        title = tr("Skype for Business disconnected");
        message = tr("Some features will not be available");
        break;
    case 6:
        title = tr("%1 cannot communicate with Skype for Business").arg(name);
        message =
            tr("Some features will not be available, please restart both %1 and Skype for Business. If the "
               "problem persists please reinstall Skype for Business.")
                .arg(name);
        break;
    case 7:
        title = tr("Connection lost");
        message = tr("Some features will not be available");
        break;
    case 8:
        title = tr("Warning");
        message = text;
        icon = QSystemTrayIcon::Warning;
        break;
    default:
        return;
    }
    if (m_trayIcon)
    {
        m_trayIcon->showMessage(title, message, icon, 10000);
    }
    else
    {
        m_messageLine->setText(
            QStringLiteral("<b>%1</b><br/>%2").arg(title.toHtmlEscaped(), message.toHtmlEscaped()));
        m_messageLine->setCursor(type == 1 || type == 2 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        m_messageLine->show();
        m_messageTimer->start(10000);
    }
    if (type == 5)
    {
        if (!isVisible())
            showMinimized();
        requestWindowAttention(this);
    }
}

void BrevonWindow::onUpdateAvailable(const QString&, bool)
{
    m_stackedLayout->setCurrentIndex(UPDATE_PAGE);
}

// The login walk goes on after an update was postponed.
void BrevonWindow::updateDismissed()
{
    m_stackedLayout->setCurrentIndex(LOADING_PAGE);
}

void BrevonWindow::lyncStateChanged(bool isReady)
{
    if (!isReady)
        showTrayMessage(5, QString());
}

void BrevonWindow::lyncIntegrationFailed()
{
    showTrayMessage(6, QString());
}

// The registration reports "registered" in every login walk too, before the core has started:
// only a reconnect page in view is left for the shell.
void BrevonWindow::autoReconnectChanged(bool isReconnecting)
{
    if (!isReconnecting)
    {
        if (currentPage() != RECONNECT_PAGE)
            return;
        if (m_trayIcon)
            m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/kv_logo_black.png")));
        m_stackedLayout->setCurrentIndex(LOGGED_IN_PAGE);
        return;
    }
    if (m_trayIcon)
        m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/kv_logo_grey.png")));
    if (currentPage() != RECONNECT_PAGE)
    {
        m_stackedLayout->setCurrentIndex(RECONNECT_PAGE);
        showTrayMessage(7, QString());
    }
    if (!isVisible())
        showMinimized();
    requestWindowAttention(this);
}

void BrevonWindow::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive && testAttribute(Qt::WA_WState_Hidden))
        bringWindowToFront();
}

void BrevonWindow::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        bringWindowToFront();
}

void BrevonWindow::onErrorLogUpdated(const QString& text, int nMessagesPending)
{
    if (nMessagesPending > 0 && !text.isEmpty())
        showTrayMessage(8, text);
}

QPoint BrevonWindow::callWindowCentre(const QSize& size, const QRect& area, const QList<QRect>& open)
{
    const int halfWidth = size.width() / 2;
    const int halfHeight = size.height() / 2;
    if (open.isEmpty())
        return QPoint((area.left() + area.right()) / 2, (area.top() + area.bottom()) / 2);
    QPoint centre(area.right() - halfWidth, area.top() + halfHeight);
    for (int pass = 0; pass < open.size(); ++pass)
    {
        const bool taken =
            std::any_of(open.begin(), open.end(), [&](const QRect& frame) { return frame.contains(centre); });
        if (!taken)
            break;
        const QPoint lower(centre.x(), centre.y() + size.height());
        const QPoint nextColumn(centre.x() - size.width(), area.top() + halfHeight);
        if (area.contains(lower))
            centre = lower;
        else if (area.contains(nextColumn))
            centre = nextColumn;
        else
            break;
    }
    return centre;
}

void BrevonWindow::callAdded(const QModelIndex& index)
{
    for (QWidget* open : qAsConst(m_callWindows))
        if (auto* window = qobject_cast<SingleCallWidget*>(open); window && window->handleNewCallIndex(index))
        {
            window->show();
            window->raise();
            return;
        }
    auto* window = new SingleCallWidget(index);
    window->setAttribute(Qt::WA_DeleteOnClose);
    const QSize size = window->sizeHint();
    QScreen* shown = windowHandle() && windowHandle()->screen() ? windowHandle()->screen()
                                                                : QGuiApplication::primaryScreen();
    QList<QRect> frames;
    for (QWidget* open : qAsConst(m_callWindows))
        frames.append(QRect(open->pos(), open->size()));
    const QPoint centre = callWindowCentre(size, shown->availableGeometry(), frames);
    window->move(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
    m_callWindows.insert(window);
    connect(window, &QObject::destroyed, this, &BrevonWindow::callWindowDestroyed);
    window->show();
    window->raise();
}

void BrevonWindow::callWindowDestroyed(QObject* window)
{
    // The object is no widget any more: found by its address.
    const auto it = std::find_if(m_callWindows.begin(), m_callWindows.end(),
                                 [window](QWidget* open) { return static_cast<QObject*>(open) == window; });
    if (it != m_callWindows.end())
        m_callWindows.erase(it);
}

void BrevonWindow::trayMessageClicked()
{
    if (m_lastTrayMessageType == 1 || m_lastTrayMessageType == 2)
        showSettings();
}

void BrevonWindow::dndStateChanged(CallsModel::DndState state)
{
    const int value = state & 0x7f;
    if (value == CallsModel::DND_OFF)
    {
        m_dndOffAction->setChecked(true);
        if (m_trayIcon)
            m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/kv_logo_black.png")));
    }
    else if (value == CallsModel::DND_ON)
    {
        m_dndOnAction->setChecked(true);
        if (m_trayIcon)
            m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/v2/Korvane/Kor_grey_DND_16x16.png")));
    }
    m_dndMenu->menuAction()->setEnabled(!(state & CallsModel::DND_PENDING));
}

void BrevonWindow::dndActionTriggered(QAction* action)
{
    if (QuillonApplication* app = QuillonApplication::instance())
        app->callsController()->callsListModel()->setDndEnabled(action == m_dndOnAction);
}

void BrevonWindow::lyncSearchAndCall(const QString& contactUri)
{
    const QUrl url(contactUri, QUrl::TolerantMode);
    if (url.isValid())
    {
        if (url.scheme() == QLatin1String("tel") || url.scheme() == QLatin1String("callto"))
        {
            QString number = url.path(QUrl::FullyDecoded);
            number = number.left(number.indexOf(QLatin1Char(';')));
            number.remove(QRegularExpression(QStringLiteral("[-.()]")));
            lyncMakeCall(number);
            return;
        }
        qInfo("Unknown URL scheme requested: %s", qUtf8Printable(url.scheme()));
    }
    m_loggedInScreen->lyncSearchAndCall(contactUri);
    bringWindowToFront();
}

void BrevonWindow::lyncMakeCall(const QString& number)
{
    if (number.isEmpty())
        return;
    if (currentPage() != LOGGED_IN_PAGE)
    {
        showTrayMessage(4, QString());
        return;
    }
    QuillonApplication* app = QuillonApplication::instance();
    if (!app)
        return;
    bool existed = false;
    const QModelIndex index = app->callsController()->callsListModel()->makeCall(number, &existed, false);
    callPlaced(index, existed);
}

void BrevonWindow::makeCall()
{
    if (sender() != m_loggedInScreen)
    {
        qWarning("Unable to get phone number from sender: %s",
                 qUtf8Printable(sender() ? sender()->objectName() : QString()));
        return;
    }
    CLContact contact;
    const CLContactPhoneNumber phone = m_loggedInScreen->phoneNumber(&contact);
    QuillonApplication* app = QuillonApplication::instance();
    if (phone.value(CLContactPhoneNumber::FieldNumber).isEmpty() || !app)
        return;
    bool existed = false;
    const QModelIndex index =
        app->callsController()->callsListModel()->makeCall(phone, contact, &existed, false);
    callPlaced(index, existed);
}

void BrevonWindow::callPlaced(const QModelIndex& index, bool existed)
{
    if (!index.isValid())
    {
        showTrayMessage(3, QString());
        return;
    }
    m_loggedInScreen->clear();
    if (!existed)
        callAdded(index);
}

void BrevonWindow::showSettings()
{
    if (!m_settingsDialog->isVisible())
        m_settingsDialog->reloadConfiguration();
    m_settingsDialog->show();
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
}

void BrevonWindow::exportDiagnosticsData()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::DownloadLocation);
    if (locations.isEmpty())
    {
        qWarning("No suitable locations found for documents");
        return;
    }
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Select destination folder"), locations.first(),
                                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;
    QuillonApplication* app = QuillonApplication::instance();
    const QString archive = app ? app->errorLogController()->exportDiagnosticsData(QDir(folder)) : QString();
    if (archive.isEmpty())
    {
        qWarning("Something went wrong while exporting diagnostics data");
        return;
    }
    PlatformRevealFile(CLString(QFileInfo(archive).canonicalFilePath().toUtf8().constData(),
                                CLFixedString::CONVERSION_LATIN1));
}

void BrevonWindow::simulateMessageWaitingIndication()
{
    if (QuillonApplication* app = QuillonApplication::instance(); app && app->communicator())
        app->communicator()->Events().SendEvent(VoicemailEvent(1));
}

void BrevonWindow::generateDemoCalls()
{
    if (QuillonApplication* app = QuillonApplication::instance(); app && app->communicator())
        app->communicator()->CallsAndQueues().ResetCalls();
}

void BrevonWindow::showAbout()
{
    QMessageBox::about(
        this, tr("About"),
        tr("<b>%1</b><br/>Version %2<p>")
                .arg(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationVersion()) +
            tr("A desktop softphone, free software under the GNU General Public License version 3 or "
               "later; its fonts under the Apache License 2.0 and its icons (from the Adwaita icon "
               "theme) under the Creative Commons Attribution-ShareAlike 3.0 United States licence."));
}

void BrevonWindow::bringWindowToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void BrevonWindow::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void BrevonWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (isHidden())
        bringWindowToFront();
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(tr("The application is about to exit."));
    box.setInformativeText(tr("You won't be able to receive calls while the application is closed."));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setMinimumWidth(minimumWidth());
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(static_cast<int>(minimumWidth() * 1.25), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    if (box.exec() == QMessageBox::Ok)
        if (QuillonApplication* app = QuillonApplication::instance())
            app->exitApplication();
}

void BrevonWindow::reject() {}

void BrevonWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
    {
        loadText();
        return;
    }
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        clearWindowAttention(this);
    QDialog::changeEvent(event);
}
