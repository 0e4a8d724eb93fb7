#include "AutoReconnectWidget.h"
#include "AutoUpdateWidget.h"
#include "BrevonWindow.h"
#include "CallInfo.h"
#include "CallsController.h"
#include "CallsOperations.h"
#include "ClickableLabel.h"
#include "ConfigurationManager.h"
#include "ConfigurationWidget.h"
#include "DesktopDoubles.h"
#include "ErrorLogController.h"
#include "EventDispatcher.h"
#include "LoggedInWidget.h"
#include "LoginWidget.h"
#include "MainWindowFixture.h"
#include "MakeCallWidget.h"
#include "OperatorManager.h"
#include "QtEventLoop.h"
#include "QuillonApplication.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "SessionManager.h"
#include "SessionStateEvent.h"
#include "SingleCallWidget.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QValidator>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

class MainWindowTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        CallsModel* calls = m_app->callsController()->callsListModel();
        QObject::connect(calls, &QAbstractItemModel::rowsInserted, m_window.get(),
                         [this, calls](const QModelIndex&, int first, int last)
                         {
                             for (int row = first; row <= last; ++row)
                                 m_calledNumbers
                                     << calls->index(row, 0).data(CallsModel::RemoteNumberRole).toString();
                         });
    }

    // The numbers of the rows the calls model gained, in order.
    QStringList m_calledNumbers;
};

TEST_F(MainWindowTest, LoginFormTextsAndValidation)
{
    m_window->start();
    ASSERT_EQ(m_window->currentPage(), BrevonWindow::LOGIN_PAGE);
    EXPECT_EQ(m_window->loginScreen()->findChild<QLabel*>(QStringLiteral("headingText"))->text(),
              QStringLiteral("Setup credentials"));
    EXPECT_EQ(field(0)->placeholderText(), QStringLiteral("Enter username"));
    EXPECT_EQ(field(1)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(loginButton()->isEnabled());

    field(0)->setText(QStringLiteral("kiosk"));
    EXPECT_FALSE(loginButton()->isEnabled());
    // Enter with an empty password does nothing.
    pressEnter();
    RunEventsFor(200);
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::LOGIN_PAGE);
    field(1)->setText(QStringLiteral("x"));
    EXPECT_TRUE(loginButton()->isEnabled());
    // Editing the user name empties the password, which disables the button again.
    field(0)->setText(QStringLiteral("kiosk2"));
    EXPECT_TRUE(field(1)->text().isEmpty());
    EXPECT_FALSE(loginButton()->isEnabled());
    // Characters outside the allowed set cannot be typed; the name is cut at 32 characters.
    QString text = QStringLiteral("a b");
    int position = 0;
    EXPECT_EQ(field(0)->validator()->validate(text, position), QValidator::Invalid);
    EXPECT_EQ(field(0)->maxLength(), 32);
    EXPECT_EQ(field(1)->maxLength(), 64);
}

// The demo account logs in through the form: the loading page while the core starts, with
// the form locked, then the logged-in shell; the credentials are kept and the next start logs
// in by itself. Logging out shows the stopping page, then the login page.
TEST_F(MainWindowTest, PagesFollowTheLoginAndLogout)
{
    m_window->start();
    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    ASSERT_GE(m_pages.size(), 2u);
    EXPECT_EQ(m_pages.front(), BrevonWindow::LOADING_PAGE);
    const QStringList tabs = {m_window->findChild<QToolButton*>(QStringLiteral("contactsTab"))->text(),
                              m_window->findChild<QToolButton*>(QStringLiteral("callsTab"))->text()};
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Contacts"), QStringLiteral("Calls")}));
    EXPECT_FALSE(field(0)->isEnabled());
    EXPECT_FALSE(loginButton()->isVisibleTo(m_window.get()));

    QString user, password;
    ASSERT_TRUE(m_app->getLoginCredentials(user, password));
    EXPECT_EQ(user, QStringLiteral("kiosk"));
    EXPECT_EQ(password, QStringLiteral("x"));
    EXPECT_TRUE(m_app->autoLogin());

    ASSERT_TRUE(m_app->logout());
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGIN_PAGE; }));
    EXPECT_EQ(m_pages.at(m_pages.size() - 2), BrevonWindow::STOPPING_PAGE);
    EXPECT_TRUE(field(0)->isEnabled());

    // As at the next start: the stored credentials log in without a click.
    m_window->start();
    EXPECT_EQ(field(0)->text(), QStringLiteral("kiosk"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
}

// A refused login returns to the login page with the status's user message; the fields stay.
TEST_F(MainWindowTest, RefusedLoginShowsItsMessageAndKeepsTheFields)
{
    m_window->start();
    logIn(QStringLiteral("kiosk"), QStringLiteral("fable"));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !m_states.empty() && m_states.back() == Communicator::COMMUNICATOR_STOPPED; }));
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::LOGIN_PAGE);
    EXPECT_FALSE(errorLine()->isHidden());
    EXPECT_EQ(errorLine()->text(),
              ErrorLogController::statusCodeDescription(m_app->communicator()->getLastStatus(), nullptr));
    EXPECT_FALSE(errorLine()->text().isEmpty());
    EXPECT_EQ(field(0)->text(), QStringLiteral("kiosk"));
    EXPECT_EQ(field(1)->text(), QStringLiteral("fable"));
    EXPECT_TRUE(loginButton()->isEnabled());
}

// Without a tray the window carries a menu button with the tray menu, in order, one Quit.
TEST_F(MainWindowTest, MenuButtonOpensTheTrayMenu)
{
    auto* button = m_window->findChild<QToolButton*>(QStringLiteral("windowMenuButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->menu(), m_window->trayMenu());
    QStringList texts;
    for (QAction* action : m_window->trayMenu()->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&Open"), QStringLiteral("Do Not Disturb"),
                                  QStringLiteral("&Settings"), QStringLiteral("Export &diagnostics data"),
                                  QStringLiteral("&About"), QStringLiteral("Simulate MWI"),
                                  QStringLiteral("Simulate calls"), QStringLiteral("&Quit")}));
    m_window->resize(300, 400);
    m_window->start();
    RunEventsFor(50);
    EXPECT_EQ(button->geometry().right(), m_window->width() - 1);
    EXPECT_EQ(button->geometry().top(), 0);
}

// Escape, which dismisses dialogs, leaves the main window in view: without a tray nothing would
// bring it back.
TEST_F(MainWindowTest, EscapeLeavesTheWindowInView)
{
    m_window->start();
    RunEventsFor(50);
    ASSERT_TRUE(m_window->isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window.get(), &escape);
    RunEventsFor(50);
    EXPECT_TRUE(m_window->isVisible());
}

// Closing asks first; Cancel keeps everything, OK while logged in logs out and ends the loop.
TEST_F(MainWindowTest, CloseAsksThenLogsOutAndQuits)
{
    m_window->start();
    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));

    QStringList texts;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout,
                     [&]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (!box)
                             return;
                         texts << box->text() << box->informativeText();
                         EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
                         box->button(answer)->click();
                     });
    answerer.start(20);
    m_window->close();
    EXPECT_EQ(
        texts,
        (QStringList{QStringLiteral("The application is about to exit."),
                     QStringLiteral("You won't be able to receive calls while the application is closed.")}));
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::LOGGED_IN_PAGE);
    EXPECT_TRUE(m_window->isVisible());

    answer = QMessageBox::Ok;
    m_pages.clear();
    QTimer::singleShot(0, m_window.get(), [&] { m_window->close(); });
    QTimer::singleShot(20000, m_app.get(), [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_FALSE(m_pages.empty());
    EXPECT_EQ(m_pages.front(), BrevonWindow::STOPPING_PAGE);
    EXPECT_EQ(m_app->communicator()->GetStatus().state, Communicator::COMMUNICATOR_STOPPED);
}

// Return in the quit question answers with its default button, Cancel, which also has the focus:
// the question closes and the program goes on, from the window and from the tray alike.
TEST_F(MainWindowTest, ReturnInTheQuitQuestionCancels)
{
    m_window->start();
    for (const bool fromTray : {false, true})
    {
        SCOPED_TRACE(fromTray ? "tray" : "window");
        if (fromTray)
            m_window->hide();
        QString focused;
        bool answered = false;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout,
                         [&]
                         {
                             auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                             if (answered && !box)
                                 QCoreApplication::exit(5);
                             // Keys go where the focus is, once the box has given it out.
                             QWidget* target = QApplication::focusWidget();
                             if (!box || answered || !target || !box->isAncestorOf(target))
                                 return;
                             answered = true;
                             EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
                             auto* button = qobject_cast<QAbstractButton*>(target);
                             focused = button ? button->text() : QString();
                             QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                             QCoreApplication::sendEvent(target, &press);
                             QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
                             QCoreApplication::sendEvent(target, &release);
                         });
        answerer.start(20);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        limit.start(20000);
        QTimer::singleShot(0, m_window.get(), [&] { m_window->close(); });
        EXPECT_EQ(QApplication::exec(), 5) << "0: Return quit the program";
        EXPECT_TRUE(answered);
        EXPECT_EQ(focused, QStringLiteral("Cancel"));
        EXPECT_TRUE(m_window->isVisible());
    }
}

// The welcome message: the first login shows message 1 and notes the version, later logins
// message 2 until the account settings were saved, then none. Without a tray a message is a
// line at the top of the window; clicking a welcome opens the settings.
TEST_F(MainWindowTest, WelcomeMessagesFollowTheStoredVersions)
{
    auto* line = m_window->findChild<ClickableLabel*>(QStringLiteral("trayMessageLine"));
    ASSERT_NE(line, nullptr);
    ConfigurationManager& configuration = *m_app->communicator()->Configuration();
    const QString name = QGuiApplication::applicationDisplayName();
    m_window->start();
    const auto loginAndLogout = [&](bool logOut)
    {
        line->hide();
        logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
        ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
        const bool shown = !line->isHidden();
        const QString text = line->text();
        if (logOut)
        {
            ASSERT_TRUE(m_app->logout());
            ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGIN_PAGE; }));
        }
        line->setVisible(shown);
        line->setText(text);
    };
    loginAndLogout(false);
    EXPECT_FALSE(line->isHidden());
    EXPECT_TRUE(line->text().contains(name + QStringLiteral(" - First login"))) << qPrintable(line->text());
    // A value of the user's own settings, readable while logged in.
    EXPECT_EQ(configuration.getString(Properties::CM_PROP_LAST_LOGIN_VERSION, nullptr),
              QStringLiteral("2.0.3"));
    ASSERT_TRUE(m_app->logout());
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGIN_PAGE; }));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(line, &press);
    EXPECT_TRUE(m_window->settingsDialog()->isVisible());
    EXPECT_EQ(m_window->settingsDialog()->windowTitle(), QStringLiteral("Configuration"));
    m_window->settingsDialog()->hide();

    loginAndLogout(true);
    EXPECT_FALSE(line->isHidden());
    EXPECT_TRUE(line->text().contains(name + QStringLiteral(" - Welcome back"))) << qPrintable(line->text());

    // As the account page does when saved, while logged in.
    loginAndLogout(false);
    configuration.SetPropertyValue(Properties::CM_PROP_LAST_CONFIG_VERSION, CLString(QStringLiteral("2.0.3")),
                                   true);
    ASSERT_TRUE(m_app->logout());
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGIN_PAGE; }));
    loginAndLogout(false);
    EXPECT_TRUE(line->isHidden());
}

TEST_F(MainWindowTest, TrayMessagesShowTheirTextsAndOnlyWelcomesOpenTheSettings)
{
    auto* line = m_window->findChild<ClickableLabel*>(QStringLiteral("trayMessageLine"));
    ASSERT_NE(line, nullptr);
    const QString name = QGuiApplication::applicationDisplayName();
    const std::vector<std::pair<int, QStringList>> cases = {
        {1, {name + " - First login", "Click to open settings"}},
        {2, {name + " - Welcome back", "Click to open settings"}},
        {3, {"Call failed", "Could not start your call"}},
        {4, {"Call failed", "You must be logged in to make calls"}},
        {5, {"Skype for Business disconnected", "Some features will not be available"}},
        {6, {name + " cannot communicate with Skype for Business", "please restart both " + name}},
        {7, {"Connection lost", "Some features will not be available"}},
        {8, {"Warning", "A &lt;given&gt; text"}},
    };
    for (const auto& [type, texts] : cases)
    {
        line->hide();
        m_window->showTrayMessage(type, QStringLiteral("A <given> text"));
        EXPECT_FALSE(line->isHidden()) << type;
        for (const QString& text : texts)
            EXPECT_TRUE(line->text().contains(text)) << type << " " << qPrintable(line->text());
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(line, &press);
        EXPECT_EQ(m_window->settingsDialog()->isVisible(), type <= 2) << type;
        m_window->settingsDialog()->hide();
    }
    line->hide();
    m_window->showTrayMessage(9, QString());
    EXPECT_TRUE(line->isHidden());
}

// Pictures of the login page and of the shell for a person to look at, beside the build.
TEST_F(MainWindowTest, GrabsOfTheLoginPageAndTheShell)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-artifacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    m_window->resize(m_window->sizeHint());
    m_window->start();
    RunEventsFor(50);
    EXPECT_TRUE(m_window->grab().save(folder + QStringLiteral("/login-page.png")));
    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    RunEventsFor(50);
    EXPECT_TRUE(m_window->grab().save(folder + QStringLiteral("/logged-in-shell.png")));
}

// The do-not-disturb submenu shows while logged in with an operating company that offers it,
// asks the calls model for the change and follows the state the model reports.
TEST_F(MainWindowTest, DoNotDisturbMenuFollowsTheOperatorAndTheState)
{
    QMenu* dnd = m_window->dndMenu();
    EXPECT_FALSE(dnd->menuAction()->isVisible());
    EXPECT_FALSE(dnd->menuAction()->isEnabled());
    m_window->start();
    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    EXPECT_TRUE(dnd->menuAction()->isVisible());

    CallsModel& model = *m_app->callsController()->callsListModel();
    emit model.dndStateChanged(CallsModel::DND_OFF);
    EXPECT_TRUE(dnd->menuAction()->isEnabled());
    QAction* on = dnd->actions().value(0);
    QAction* off = dnd->actions().value(1);
    EXPECT_EQ(on->text(), QStringLiteral("On"));
    EXPECT_TRUE(off->isChecked());
    on->trigger();
    // The demo calls service confirms at once.
    ASSERT_TRUE(RunEventsUntil([&] { return model.dndState() == CallsModel::DND_ON; }));
    EXPECT_TRUE(on->isChecked());
    emit model.dndStateChanged(
        static_cast<CallsModel::DndState>(CallsModel::DND_PENDING | CallsModel::DND_ON));
    EXPECT_FALSE(dnd->menuAction()->isEnabled());
    emit model.dndStateChanged(CallsModel::DND_ON);
    EXPECT_TRUE(on->isChecked());
    EXPECT_TRUE(dnd->menuAction()->isEnabled());
    // A failed change keeps the check marks and enables the menu again.
    emit model.dndStateChanged(CallsModel::DND_UNKNOWN);
    EXPECT_TRUE(on->isChecked());
    EXPECT_TRUE(dnd->menuAction()->isEnabled());

    ASSERT_TRUE(m_app->logout());
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGIN_PAGE; }));
    EXPECT_FALSE(dnd->menuAction()->isVisible());

    // An operating company without the service leaves the submenu hidden.
    ASSERT_TRUE(m_app->communicator()->Operators()->SetCurrentOperator(OperatorManager::OPERATOR_KV_ES));
    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    EXPECT_FALSE(dnd->menuAction()->isVisible());
}

// The demo entries show only while the demo account is logged in: one announces a waiting
// voicemail through the core's events, the other rings the demo calls service's sample calls.
TEST_F(MainWindowTest, DemoEntriesOnlyWhileTheDemoAccountIsLoggedIn)
{
    QAction* mwi = nullptr;
    QAction* calls = nullptr;
    for (QAction* action : m_window->trayMenu()->actions())
    {
        if (action->text() == QStringLiteral("Simulate MWI"))
            mwi = action;
        else if (action->text() == QStringLiteral("Simulate calls"))
            calls = action;
    }
    ASSERT_NE(mwi, nullptr);
    ASSERT_NE(calls, nullptr);
    EXPECT_FALSE(mwi->isVisible());
    EXPECT_FALSE(calls->isVisible());
    m_window->start();
    logIn(QStringLiteral("KIOSK"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    EXPECT_TRUE(mwi->isVisible());
    EXPECT_TRUE(calls->isVisible());

    QList<bool> voicemail;
    QObject::connect(m_app.get(), &QuillonApplication::messageWaitingIndication, m_window.get(),
                     [&](bool waiting) { voicemail << waiting; });
    mwi->trigger();
    ASSERT_TRUE(RunEventsUntil([&] { return !voicemail.isEmpty(); }));
    EXPECT_EQ(voicemail, (QList<bool>{true}));
    // ZO-RU's sample calls ring outside any queue.
    ASSERT_TRUE(m_app->communicator()->Operators()->SetCurrentOperator(OperatorManager::OPERATOR_ZO_RU));
    CLList<IncomingCallInfo> ringing;
    EXPECT_EQ(m_app->communicator()->CallsAndQueues().GetCalls(ringing), 0);
    calls->trigger();
    EXPECT_GT(m_app->communicator()->CallsAndQueues().GetCalls(ringing), 0);

    ASSERT_TRUE(m_app->logout());
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGIN_PAGE; }));
    EXPECT_FALSE(mwi->isVisible());
    EXPECT_FALSE(calls->isVisible());
}

// The program's own call URLs reach the calls services, never the desktop's opener: logged in, the
// call comes back as a row of the calls model.
TEST_F(MainWindowTest, CallUrlsReachTheCallsModel)
{
    ASSERT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("ts-callto:123"))));
    RunEventsFor(50);
    EXPECT_TRUE(m_calledNumbers.isEmpty()) << "no calls while logged out";
    m_window->start();
    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    ASSERT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("ts-callto:123"))));
    ASSERT_TRUE(RunEventsUntil([&] { return !m_calledNumbers.isEmpty(); }));
    EXPECT_EQ(m_calledNumbers, (QStringList{QStringLiteral("123")}));
}

// A tel: link handed over by a later start is called without its punctuation and parameters
// while logged in, and answered with message 4 on the login page.
TEST_F(MainWindowTest, HandedOverTelLinkCallsTheNumberOnlyWhileLoggedIn)
{
    const QString link = QStringLiteral("tel:+44 (20) 7946-0000;phone-context=+44");
    CallsModel& model = *m_app->callsController()->callsListModel();
    auto* line = m_window->findChild<ClickableLabel*>(QStringLiteral("trayMessageLine"));
    m_window->start();
    emit m_app->contactSelected(link);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(line->isHidden());
    EXPECT_TRUE(line->text().contains(QStringLiteral("You must be logged in to make calls")));

    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    emit m_app->contactSelected(link);
    emit m_app->contactSelected(QStringLiteral("callto:1.2.3"));
    emit m_app->contactSelected(QStringLiteral("Jane Doe"));
    EXPECT_EQ(m_calledNumbers, (QStringList{QStringLiteral("+44 20 79460000"), QStringLiteral("123")}));
}

} // namespace

namespace
{

void sendSessionState(QuillonApplication& app, int state, int previous)
{
    app.communicator()->Events().SendEvent(SessionStateEvent(state, previous, CLStatusCode()));
    RunEventsFor(20);
}

// Every login walk reports "registered": that must not bring up the shell before the core has
// started. A registration lost after login shows the reconnect page with message 7 once; one that
// comes back returns to the shell.
TEST_F(MainWindowTest, ReconnectPageComesOnlyForALostRegistration)
{
    auto* line = m_window->findChild<ClickableLabel*>(QStringLiteral("trayMessageLine"));
    m_window->start();
    sendSessionState(*m_app, SessionManager::STATE_REGISTERED, SessionManager::STATE_REGISTERING);
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::LOGIN_PAGE);

    std::vector<int> shellStates;
    QObject::connect(m_window->layout()->findChild<QStackedLayout*>(), &QStackedLayout::currentChanged,
                     m_window.get(),
                     [&](int page)
                     {
                         if (page == BrevonWindow::LOGGED_IN_PAGE)
                             shellStates.push_back(m_app->communicator()->GetStatus().state);
                     });
    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOADING_PAGE; }));
    emit m_window->reconnectScreen()->reconnectingChanged(false);
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::LOADING_PAGE);
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    EXPECT_EQ(shellStates, (std::vector<int>{Communicator::COMMUNICATOR_STARTED}));

    line->hide();
    sendSessionState(*m_app, SessionManager::STATE_DISCONNECTED, SessionManager::STATE_REGISTERED);
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::RECONNECT_PAGE);
    EXPECT_FALSE(line->isHidden());
    EXPECT_TRUE(line->text().contains(QStringLiteral("Connection lost")));
    auto* reconnect = m_window->reconnectScreen();
    EXPECT_EQ(reconnect->findChild<QLabel*>(QStringLiteral("headingText"))->text(),
              QStringLiteral("Network connection lost"));
    EXPECT_EQ(reconnect->findChild<QLabel*>(QStringLiteral("normalText"))->text(),
              QStringLiteral("No connection..."));
    auto* button = reconnect->findChild<QPushButton*>(QStringLiteral("reconnectButton"));
    EXPECT_EQ(button->text(), QStringLiteral("Reconnect now"));
    EXPECT_EQ(button->property("buttonStyle").toString(), QStringLiteral("secondary"));
    button->click();
    EXPECT_EQ(button->text(), QStringLiteral("Reconnecting..."));
    EXPECT_FALSE(button->isEnabled());

    // A failed attempt keeps the page, resets the button and shows no new message.
    line->hide();
    sendSessionState(*m_app, SessionManager::STATE_DISCONNECTED, SessionManager::STATE_REGISTERING);
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::RECONNECT_PAGE);
    EXPECT_TRUE(line->isHidden());
    EXPECT_EQ(button->text(), QStringLiteral("Reconnect now"));
    EXPECT_TRUE(button->isEnabled());

    sendSessionState(*m_app, SessionManager::STATE_REGISTERED, SessionManager::STATE_REGISTERING);
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::LOGGED_IN_PAGE);
}

// An update offered at login takes the window; postponing it returns to the loading page.
TEST_F(MainWindowTest, UpdateOfferShowsTheUpdatePageUntilItIsPostponed)
{
    m_window->start();
    emit m_app->updateAvailable(QStringLiteral("2.0.4"), true);
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::UPDATE_PAGE);
    auto* postpone = m_window->updateScreen()->findChild<QPushButton*>(QStringLiteral("postponeUpdate"));
    EXPECT_EQ(postpone->text(), QStringLiteral("Exit application"));
    postpone->click();
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::LOADING_PAGE);
}

// The tray seam: with a tray the icon carries the menu and no menu button or message line exists.
TEST_F(MainWindowTest, WithATrayTheIconCarriesTheMenuAndFollowsTheLogin)
{
    BrevonWindow::setSystemTrayAvailable(true);
    BrevonWindow window;
    BrevonWindow::setSystemTrayAvailable(std::nullopt);
    ASSERT_NE(window.trayIcon(), nullptr);
    EXPECT_EQ(window.trayIcon()->contextMenu(), window.trayMenu());
    EXPECT_EQ(window.findChild<QToolButton*>(QStringLiteral("windowMenuButton")), nullptr);
    EXPECT_EQ(window.findChild<ClickableLabel*>(QStringLiteral("trayMessageLine")), nullptr);
    const QImage grey = window.trayIcon()->icon().pixmap(16).toImage();
    emit m_app->communicatorStateChanged(Communicator::COMMUNICATOR_STARTED);
    EXPECT_NE(window.trayIcon()->icon().pixmap(16).toImage(), grey);
    window.showTrayMessage(1, QString());
    emit window.trayIcon()->messageClicked();
    EXPECT_TRUE(window.settingsDialog()->isVisible());
    emit m_app->communicatorStateChanged(Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(window.trayIcon()->icon().pixmap(16).toImage(), grey);
    EXPECT_EQ(m_window->trayIcon(), nullptr) << "the fixture's window asked the offscreen desktop";
}

// The program's own start value, started as "korvane-brevon Contacts=[...]".
class MainWindowStartContactTest : public MainWindowTest
{
protected:
    MainWindowStartContactTest()
    {
        m_argc = 2;
        m_argv[1] = m_contact;
    }
    char m_contact[32] = "Contacts=[tel:0800 (123)]";
};

TEST_F(MainWindowStartContactTest, OwnStartValueIsCalledAtTheFirstLoginOnly)
{
    m_window->start();
    for (int login = 0; login < 2; ++login)
    {
        logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
        ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
        ASSERT_TRUE(m_app->logout());
        ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGIN_PAGE; }));
    }
    EXPECT_EQ(m_calledNumbers, (QStringList{QStringLiteral("0800 123")}));
}

} // namespace

namespace
{

// Without a tray the message line and the menu button sit in a band above the pages: while a
// message shows, the pages move down instead of being covered.
TEST_F(MainWindowTest, MessageLineAndMenuButtonCoverNoPage)
{
    auto* line = m_window->findChild<ClickableLabel*>(QStringLiteral("trayMessageLine"));
    auto* button = m_window->findChild<QToolButton*>(QStringLiteral("windowMenuButton"));
    ASSERT_NE(line, nullptr);
    m_window->resize(300, 400);
    m_window->start();
    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    RunEventsFor(50);
    ASSERT_FALSE(line->isHidden()) << "the first login's welcome";
    auto* shell = m_window->findChild<LoggedInWidget*>();
    const QRect tabs(
        shell->findChild<QWidget*>(QStringLiteral("tabsBar"))->mapTo(m_window.get(), QPoint(0, 0)),
        shell->findChild<QWidget*>(QStringLiteral("tabsBar"))->size());
    EXPECT_FALSE(line->geometry().intersects(tabs));
    EXPECT_FALSE(button->geometry().intersects(tabs));
    EXPECT_GT(line->height(), button->height() / 2) << "both lines of the message are in view";
    EXPECT_EQ(button->geometry().right(), m_window->width() - 1);
    EXPECT_EQ(button->geometry().top(), 0);
}

} // namespace

namespace
{

QStringList* warnings = nullptr;

void noteWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg && warnings)
        warnings->append(message);
}

// The diagnostics entry asks for a folder, starting in Downloads: a cancel writes nothing; the
// chosen folder gets the archive, which the desktop shows (without a file manager on the session
// bus, by opening its folder); a folder that cannot take it is only logged.
TEST_F(MainWindowTest, DiagnosticsEntryWritesTheArchiveIntoTheChosenFolder)
{
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brevon-test-bus", 1);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    ASSERT_TRUE(QDir().mkpath(downloads));
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    QStringList seen;
    warnings = &seen;
    const QtMessageHandler previous = qInstallMessageHandler(noteWarning);
    QString startFolder;
    QString choice;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout,
                     [&]
                     {
                         auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                         if (!dialog)
                             return;
                         startFolder = dialog->directory().absolutePath();
                         if (choice.isEmpty())
                         {
                             dialog->reject();
                             return;
                         }
                         dialog->setDirectory(choice);
                         QMetaObject::invokeMethod(dialog, "accept");
                     });
    answer.start(20);
    const QStringList archives = {QStringLiteral("brevon_diagnostics-*.zip")};
    const QString failed = QStringLiteral("Something went wrong while exporting diagnostics data");

    m_window->exportDiagnosticsData();
    EXPECT_EQ(startFolder, downloads);
    EXPECT_TRUE(QDir(downloads).entryList(archives).isEmpty());
    EXPECT_TRUE(opened.urls.isEmpty());

    choice = downloads;
    m_window->exportDiagnosticsData();
    EXPECT_EQ(QDir(downloads).entryList(archives).size(), 1);
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(downloads)});
    EXPECT_FALSE(seen.contains(failed)) << qPrintable(seen.join('\n'));

    // No file can be created in /proc, whoever runs the test.
    choice = QStringLiteral("/proc");
    m_window->exportDiagnosticsData();
    qInstallMessageHandler(previous);
    warnings = nullptr;
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(seen.contains(failed)) << qPrintable(seen.join('\n'));
    EXPECT_EQ(opened.urls.size(), 1);
}

} // namespace

namespace
{

TEST(CallWindowPlacementTest, CentreThenDownTheRightEdgeThenLeftwards)
{
    const QSize size(300, 400);
    const QRect area(0, 0, 1280, 1024);
    QList<QRect> open;
    // Only the centre has to lie in the area, so a column's last window may reach below it.
    const std::vector<QPoint> topLefts = {{489, 311}, {979, 0}, {979, 400}, {979, 800}, {679, 0}};
    for (const QPoint& expected : topLefts)
    {
        const QPoint centre = BrevonWindow::callWindowCentre(size, area, open);
        const QPoint topLeft(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
        EXPECT_EQ(topLeft, expected) << open.size();
        open.append(QRect(topLeft, size));
    }
    // A window closed in the middle of the column frees its slot.
    open.removeAt(2);
    const QPoint centre = BrevonWindow::callWindowCentre(size, area, open);
    EXPECT_EQ(centre, QPoint(1129, 600));
}

// The call windows open, one per new call, as SingleCallWidget top-level windows.
std::vector<SingleCallWidget*> callWindows()
{
    std::vector<SingleCallWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<SingleCallWidget*>(widget); window && window->isVisible())
            windows.push_back(window);
    return windows;
}

// Calls handed in from outside open one window each, placed on the main window's screen: the first
// in the middle, the next from the top right; a call to a number already in a call opens none; a
// call beyond the fourth is refused with message 3.
TEST_F(MainWindowTest, NewCallsOpenPlacedCallWindows)
{
    auto* line = m_window->findChild<ClickableLabel*>(QStringLiteral("trayMessageLine"));
    m_window->start();
    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    CallsModel& model = *m_app->callsController()->callsListModel();
    emit m_app->lyncCallStarted(QStringLiteral("123"));
    ASSERT_EQ(callWindows().size(), 1u);
    SingleCallWidget* first = callWindows().front();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = first->sizeHint();
    const QPoint centre = BrevonWindow::callWindowCentre(size, area, {});
    const QPoint middle = centre - QPoint(size.width() / 2, size.height() / 2);
    EXPECT_EQ(first->pos(), middle);
    emit m_app->lyncCallStarted(QStringLiteral("123"));
    EXPECT_EQ(callWindows().size(), 1u) << "the number's call has its window";
    emit m_app->lyncCallStarted(QStringLiteral("456"));
    ASSERT_EQ(callWindows().size(), 2u);
    const QPoint topRight = BrevonWindow::callWindowCentre(size, area, {QRect(first->pos(), first->size())});
    bool placed = false;
    for (SingleCallWidget* window : callWindows())
        placed = placed || window->pos() == topRight - QPoint(size.width() / 2, size.height() / 2);
    EXPECT_TRUE(placed);
    emit m_app->lyncCallStarted(QStringLiteral("789"));
    emit m_app->lyncCallStarted(QStringLiteral("1011"));
    EXPECT_EQ(model.rowCount(), 4);
    line->clear();
    emit m_app->lyncCallStarted(QStringLiteral("1213"));
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(callWindows().size(), 4u);
    EXPECT_TRUE(line->text().contains(QStringLiteral("Could not start your call")))
        << qPrintable(line->text());

    // Closing a connected call's window ends the call; the window goes with its row.
    for (SingleCallWidget* window : callWindows())
        window->close();
    ASSERT_TRUE(RunEventsUntil(
        [&]
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return callWindows().empty() && model.rowCount() == 0;
        }));
    emit m_app->lyncCallStarted(QStringLiteral("123"));
    ASSERT_EQ(callWindows().size(), 1u);
    EXPECT_EQ(callWindows().front()->pos(), middle) << "alone again, the next window is centred";
}

// The contacts tab's call request: the chosen number is called and the tab goes back to its empty
// search; a number already in a call opens no second window; a call the model refuses gives
// message 3. A call handed in from outside also empties the tab.
TEST_F(MainWindowTest, TheContactsTabsCallIsPlacedAndTheTabCleared)
{
    auto* line = m_window->findChild<ClickableLabel*>(QStringLiteral("trayMessageLine"));
    m_window->start();
    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    CallsModel& model = *m_app->callsController()->callsListModel();
    auto* tab = m_window->findChild<MakeCallWidget*>();
    ASSERT_NE(tab, nullptr);
    auto* search = tab->findChild<QLineEdit*>(QStringLiteral("searchLineEdit"));
    auto* results = tab->findChild<QAbstractItemView*>(QStringLiteral("searchContactsView"));
    ASSERT_TRUE(search && results);
    // Without a contact backend a typed number is its own row at once.
    const auto callFromTheTab = [&](const QString& number)
    {
        m_window->findChild<LoggedInWidget*>()->lyncSearchAndCall(number);
        ASSERT_TRUE(RunEventsUntil([&] { return results->model()->rowCount() == 1; }));
        results->setCurrentIndex(results->model()->index(0, 0));
        QTest::keyClick(results, Qt::Key_Return);
    };

    callFromTheTab(QStringLiteral("999"));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data(CallsModel::RemoteNumberRole).toString(), QStringLiteral("999"));
    ASSERT_EQ(callWindows().size(), 1u);
    EXPECT_TRUE(search->text().isEmpty());
    callFromTheTab(QStringLiteral("999"));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(callWindows().size(), 1u) << "the number's call has its window";
    EXPECT_TRUE(search->text().isEmpty());

    for (const char* number : {"456", "789", "1011"})
        emit m_app->lyncCallStarted(QString::fromLatin1(number));
    ASSERT_EQ(model.rowCount(), 4);
    line->clear();
    callFromTheTab(QStringLiteral("1213"));
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_TRUE(line->text().contains(QStringLiteral("Could not start your call")))
        << qPrintable(line->text());
    EXPECT_EQ(search->text(), QStringLiteral("1213")) << "a refused call keeps the search";

    // The search's clear button fades in and then out again, each fade seen to its end.
    ASSERT_TRUE(RunEventsUntil([&] { return clearButtonsSettled(); }));
    emit m_app->lyncCallStarted(QStringLiteral("999"));
    EXPECT_TRUE(search->text().isEmpty());
    ASSERT_TRUE(RunEventsUntil([&] { return clearButtonsSettled(); }));
}

} // namespace

namespace
{

// Style sheets read from a folder (the "stylesheets-dir" option) can be reloaded from the menu,
// just above Quit; the built-in ones offer no reload.
TEST_F(MainWindowTest, ReloadStylesheetsOnlyForStyleSheetsFromAFolder)
{
    const auto texts = [](const BrevonWindow& window)
    {
        QStringList list;
        for (QAction* action : window.trayMenu()->actions())
            if (!action->isSeparator())
                list << action->text();
        return list;
    };
    EXPECT_FALSE(texts(*m_window).contains(QStringLiteral("Reload stylesheets")));
    m_app->setStylesheetsHomeDir(QStringLiteral(BREVON_SOURCE_DIR "/resources/stylesheets/v2"));
    BrevonWindow window;
    const QStringList withReload = texts(window);
    ASSERT_GE(withReload.size(), 2);
    EXPECT_EQ(withReload.at(withReload.size() - 2), QStringLiteral("Reload stylesheets"));
    EXPECT_EQ(withReload.last(), QStringLiteral("&Quit"));
    EXPECT_EQ(withReload.count(QStringLiteral("&Quit")), 1);
}

// The demo end to end as a ZO-RU user in English: the login walk under "Loading...", the shell
// with the demo entries, a waiting voicemail, one sample call, and a refused password.
class MainWindowZoRuTest : public MainWindowTest
{
protected:
    MainWindowZoRuTest()
    {
        m_argc = 3;
        m_argv[1] = m_option;
        m_argv[2] = m_company;
    }
    char m_option[8] = "-opCo";
    char m_company[8] = "ZO-RU";
};

TEST_F(MainWindowZoRuTest, DemoLoginInEnglishReachesTheShellWithTheDemoEntries)
{
    ASSERT_TRUE(m_app->communicator()->Operators()->IsCurrentOperator(OperatorManager::OPERATOR_ZO_RU));
    ASSERT_TRUE(m_app->setCurrentLanguage(QStringLiteral("en_GB")));
    m_window->start();
    logIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; }));
    EXPECT_NE(std::find(m_pages.begin(), m_pages.end(), int(BrevonWindow::LOADING_PAGE)), m_pages.end());
    QAction* mwi = nullptr;
    QAction* calls = nullptr;
    for (QAction* action : m_window->trayMenu()->actions())
    {
        if (action->text() == QStringLiteral("Simulate MWI"))
            mwi = action;
        else if (action->text() == QStringLiteral("Simulate calls"))
            calls = action;
    }
    ASSERT_TRUE(mwi && calls);
    ASSERT_TRUE(mwi->isVisible() && calls->isVisible());
    QList<bool> voicemail;
    QObject::connect(m_app.get(), &QuillonApplication::messageWaitingIndication, m_window.get(),
                     [&](bool waiting) { voicemail << waiting; });
    mwi->trigger();
    ASSERT_TRUE(RunEventsUntil([&] { return !voicemail.isEmpty(); }));
    EXPECT_EQ(voicemail, (QList<bool>{true}));
    calls->trigger();
    CLList<IncomingCallInfo> ringing;
    EXPECT_EQ(m_app->communicator()->CallsAndQueues().GetCalls(ringing), 1);
    ASSERT_TRUE(RunEventsUntil([&] { return callWindows().size() == 1; }));
    EXPECT_EQ(callWindows().front()->windowTitle(), QStringLiteral("Ringing..."));

    ASSERT_TRUE(m_app->logout());
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->currentPage() == BrevonWindow::LOGIN_PAGE; }));
    logIn(QStringLiteral("kiosk"), QStringLiteral("fable"));
    ASSERT_TRUE(RunEventsUntil([&] { return !errorLine()->text().isEmpty(); }));
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::LOGIN_PAGE);
    EXPECT_EQ(errorLine()->text(), QStringLiteral("Authentication error"));
    EXPECT_EQ(field(0)->text(), QStringLiteral("kiosk"));
    EXPECT_EQ(field(1)->text(), QStringLiteral("fable"));
}

} // namespace
