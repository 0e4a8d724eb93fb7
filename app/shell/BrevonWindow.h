#pragma once

#include "CallsModel.h"
#include "Communicator.h"

#include <QDialog>
#include <QSet>
#include <QSystemTrayIcon>

#include <optional>

class AutoReconnectWidget;
class AutoUpdateWidget;
class ClickableLabel;
class ConfigurationWidget;
class LoggedInWidget;
class LoggingWidget;
class LoginWidget;
class QMenu;
class QStackedLayout;
class QTimer;
class QToolButton;

// The program's one main window: stacks the login, loading, logged-in and stopping screens and
// follows the core's state with them, and keeps the tray menu. Where the desktop has no tray,
// a menu button at the top right of the window opens the same menu. The window never closes by
// itself: closing asks, then leaves through the application's graceful exit.
class BrevonWindow : public QDialog
{
    Q_OBJECT
public:
    enum Page
    {
        LOGIN_PAGE = 0,
        LOADING_PAGE = 1,
        LOGGED_IN_PAGE = 2,
        STOPPING_PAGE = 3,
        UPDATE_PAGE = 4,
        RECONNECT_PAGE = 5,
    };

    explicit BrevonWindow(QWidget* parent = nullptr);
    ~BrevonWindow() override;

    // Whether windows created from now on use the desktop's tray; unset asks the desktop. Lets a
    // test see either case on any desktop.
    static void setSystemTrayAvailable(std::optional<bool> available);

    // Loads the stored credentials (which may log in at once) and brings the window forward.
    void start();
    int currentPage() const;
    QMenu* trayMenu() const { return m_trayMenu; }
    QMenu* dndMenu() const { return m_dndMenu; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    LoginWidget* loginScreen() const { return m_loginScreen; }
    AutoUpdateWidget* updateScreen() const { return m_updateScreen; }
    AutoReconnectWidget* reconnectScreen() const { return m_reconnectScreen; }
    ConfigurationWidget* settingsDialog() const { return m_settingsDialog; }
    // Shows tray message `type` (1 to 8; `text` is used by type 8 only). Without a tray the
    // message is a line at the top of the window.
    void showTrayMessage(int type, const QString& text);

    QSize sizeHint() const override;

    // Where the centre of a new call window of `size` goes in `area`: its middle when no call window
    // is open, else the first free slot from the top right, down each column, then leftwards.
    // `open` holds the open call windows' frames.
    static QPoint callWindowCentre(const QSize& size, const QRect& area, const QList<QRect>& open);

public slots:
    void communicatorStateChanged(Communicator::State state);
    void showSettings();
    void exportDiagnosticsData();
    void showAbout();
    // Demo entries: a waiting voicemail as if the server had announced one, and the sample calls
    // of the demo calls service.
    void simulateMessageWaitingIndication();
    void generateDemoCalls();
    void onUpdateAvailable(const QString& version, bool mandatory);
    void updateDismissed();
    void lyncStateChanged(bool isReady);
    void lyncIntegrationFailed();
    void autoReconnectChanged(bool isReconnecting);
    void applicationStateChanged(Qt::ApplicationState state);
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void trayMessageClicked();
    void onErrorLogUpdated(const QString& text, int nMessagesPending);
    // A new row of the calls model: an open call window that takes it, or a new one.
    void callAdded(const QModelIndex& index);
    void callWindowDestroyed(QObject* window);
    void dndStateChanged(CallsModel::DndState state);
    void dndActionTriggered(QAction* action);
    void bringWindowToFront();
    // A value handed over by a later start: a tel: or callto: link is called, anything else is
    // looked for among the contacts.
    void lyncSearchAndCall(const QString& contactUri);
    void lyncMakeCall(const QString& number);
    // The logged-in shell's call request: the number and contact of its current tab.
    void makeCall();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

public slots:
    // Escape dismisses a dialog, but the main window is none: it stays, without a tray nothing
    // would bring it back. Closing asks first (closeEvent).
    void reject() override;

private:
    void loadText();
    // After the calls model was asked for a call: message 3 when none was placed, else the shell
    // back to its list and, for a call not in progress yet, its window.
    void callPlaced(const QModelIndex& index, bool existed);

    void showWelcomeMessage();

    ConfigurationWidget* m_settingsDialog;
    QStackedLayout* m_stackedLayout;
    LoginWidget* m_loginScreen;
    LoggingWidget* m_loggingInScreen;
    LoggedInWidget* m_loggedInScreen;
    LoggingWidget* m_loggingOutScreen;
    AutoUpdateWidget* m_updateScreen;
    AutoReconnectWidget* m_reconnectScreen;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_trayMenu;
    ClickableLabel* m_messageLine = nullptr;
    QTimer* m_messageTimer = nullptr;
    int m_lastTrayMessageType = 0;
    QAction* m_openAction;
    QAction* m_settingsAction;
    QAction* m_diagnosticsAction;
    QMenu* m_dndMenu;
    QAction* m_dndOnAction;
    QAction* m_dndOffAction;
    QAction* m_aboutAction;
    QAction* m_simulateMwiAction;
    QAction* m_simulateCallsAction;
    QAction* m_quitAction;
    // Top-level windows of their own, deleted when closed.
    QSet<QWidget*> m_callWindows;
};
