#include "CallsController.h"
#include "CallsListWidget.h"
#include "ConfigurationManager.h"
#include "ErrorLogController.h"
#include "ErrorLogManager.h"
#include "GuiTestMain.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "LoggedInWidget.h"
#include "MakeCallWidget.h"
#include "OperatorManager.h"
#include "QtEventLoop.h"
#include "QuillonApplication.h"
#include "RecentCallsModel.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QActionGroup>
#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

namespace
{

// The logged-in shell of a program with a real core on the shipped operator file, in English.
class LoggedInShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceRegistry::InstallServices();
        m_app = std::make_unique<QuillonApplication>(m_argc, m_argv, "Korvane Brevon", "2.0.3");
        ASSERT_EQ(m_app->initialize(), CLStatusCode());
        ASSERT_TRUE(m_app->communicator()->Operators()->SetCurrentOperator(OperatorManager::OPERATOR_KV_UK));
        ASSERT_TRUE(m_app->setCurrentLanguage(QStringLiteral("en_GB")));
        m_shell = std::make_unique<LoggedInWidget>();
        RunEventsFor(20);
    }

    void TearDown() override
    {
        m_shell.reset();
        EndQtAnimations();
        m_app.reset();
        ServiceManager::ClearServiceCreators();
    }

    QToolButton* button(const char* name) const
    {
        return m_shell->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    CallsModel& calls() const { return *m_app->callsController()->callsListModel(); }

    TempEnvironment m_environment;
    int m_argc = 1;
    char m_program[16] = "korvane-brevon";
    char* m_argv[2] = {m_program, nullptr};
    std::unique_ptr<QuillonApplication> m_app;
    std::unique_ptr<LoggedInWidget> m_shell;
};

TEST_F(LoggedInShellTest, DoNotDisturbButtonFollowsTheState)
{
    QToolButton* dnd = button("dndButton");
    ASSERT_NE(dnd, nullptr);
    LoggedInWidget fresh;
    EXPECT_EQ(fresh.findChild<QToolButton*>(QStringLiteral("dndButton"))->text(), QStringLiteral("DND: off"))
        << "a new shell starts off";
    EXPECT_EQ(dnd->text(), QStringLiteral("DND: off"))
        << "a language change before the calls model's first answer keeps the start text";
    const std::vector<std::tuple<int, QString, bool, bool>> cases = {
        {CallsModel::DND_ON, "DND: on", true, true},
        {CallsModel::DND_OFF, "DND: off", false, true},
        {CallsModel::DND_UNKNOWN, "DND: err", false, true},
        {CallsModel::DND_PENDING | CallsModel::DND_ON, "DND: on", true, false},
        {CallsModel::DND_ON, "DND: on", true, true},
        // A failure keeps the check state.
        {CallsModel::DND_UNKNOWN, "DND: err", true, true},
    };
    for (const auto& [state, text, checked, enabled] : cases)
    {
        emit calls().dndStateChanged(static_cast<CallsModel::DndState>(state));
        EXPECT_EQ(dnd->text(), text) << state;
        EXPECT_EQ(dnd->isChecked(), checked) << state;
        EXPECT_EQ(dnd->isEnabled(), enabled) << state;
    }

    // Logged in, a click asks the calls services, whose answer the button shows.
    ASSERT_TRUE(m_app->login(QStringLiteral("kiosk"), QStringLiteral("x")));
    Communicator& core = *m_app->communicator();
    ASSERT_TRUE(RunEventsUntil([&] { return core.GetStatus().state == Communicator::COMMUNICATOR_STARTED; }));
    dnd->click();
    ASSERT_TRUE(RunEventsUntil([&] { return calls().dndState() == CallsModel::DND_OFF; }));
    EXPECT_EQ(dnd->text(), QStringLiteral("DND: off"));
    EXPECT_FALSE(dnd->isChecked());
    dnd->click();
    ASSERT_TRUE(RunEventsUntil([&] { return calls().dndState() == CallsModel::DND_ON; }));
    EXPECT_EQ(dnd->text(), QStringLiteral("DND: on"));
    EXPECT_TRUE(dnd->isChecked());
    ASSERT_TRUE(m_app->logout());
    ASSERT_TRUE(RunEventsUntil([&] { return core.GetStatus().state == Communicator::COMMUNICATOR_STOPPED; }));
}

TEST_F(LoggedInShellTest, IdentityButtonOnlyForUserSelection)
{
    ConfigurationManager& configuration = *m_app->communicator()->Configuration();
    for (const auto& [value, visible] : std::vector<std::pair<QString, bool>>{
             {QString(), false}, {"OFF", false}, {"user", false}, {"USER", true}, {"OFF", false}})
    {
        if (!value.isEmpty())
            configuration.SetPropertyValue(Properties::CM_PROP_MISC_CLIP_SELECTION, CLString(value), false);
        m_shell->loadUi();
        EXPECT_EQ(!button("cliButton")->isHidden(), visible) << qPrintable(value);
    }
}

// Failures logged while the demo account is logged in count on the log button; closing the log
// window marks them read in the core, and the button follows.
TEST_F(LoggedInShellTest, ErrorLogButtonCountsAndClosingTheLogMarksItRead)
{
    QToolButton* log = button("messagesLog");
    EXPECT_EQ(log->toolTip(), QStringLiteral("Error log (no new messages)"));
    Communicator& core = *m_app->communicator();
    ASSERT_TRUE(m_app->login(QStringLiteral("kiosk"), QStringLiteral("x")));
    ASSERT_TRUE(RunEventsUntil([&] { return core.GetStatus().state == Communicator::COMMUNICATOR_STARTED; }));
    for (const auto& [count, tip] : std::vector<std::pair<int, QString>>{{1, "Error log (1 new message)"},
                                                                         {3, "Error log (3 new messages)"}})
    {
        while (log->property("newMessagesCount").toInt() < count)
        {
            const int before = log->property("newMessagesCount").toInt();
            core.ErrorLog()->LogError(ErrorLogEntry::ACTION_MAKE_CALL, 486, CLString());
            ASSERT_TRUE(
                RunEventsUntil([&] { return log->property("newMessagesCount").toInt() == before + 1; }));
        }
        EXPECT_EQ(log->toolTip(), tip);
    }

    log->click();
    QTableView* table = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("errorLogTable"))
            table = qobject_cast<QTableView*>(widget);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), QStringLiteral("New"));
    log->click();
    int tables = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        tables += widget->objectName() == QLatin1String("errorLogTable");
    EXPECT_EQ(tables, 1) << "a second press only raises the open log";

    QAbstractItemModel* model = table->model();
    table->close();
    // The closed window deletes itself once deferred deletions run; the core then confirms.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(RunEventsUntil([&] { return log->property("newMessagesCount").toInt() == 0; }));
    EXPECT_EQ(log->toolTip(), QStringLiteral("Error log (no new messages)"));
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("Seen"));
    ASSERT_TRUE(m_app->logout());
    ASSERT_TRUE(RunEventsUntil([&] { return core.GetStatus().state == Communicator::COMMUNICATOR_STOPPED; }));
}

// The number becomes a call of the calls services, which the calls model shows as a call it did
// not place itself.
TEST_F(LoggedInShellTest, DialledNumberIsPlacedThroughTheCallUrl)
{
    Communicator& core = *m_app->communicator();
    ASSERT_TRUE(m_app->login(QStringLiteral("kiosk"), QStringLiteral("x")));
    ASSERT_TRUE(RunEventsUntil([&] { return core.GetStatus().state == Communicator::COMMUNICATOR_STARTED; }));
    QList<QModelIndex> spontaneous;
    QObject::connect(&calls(), &CallsModel::spontaneousCallAdded, m_shell.get(),
                     [&](const QModelIndex& index) { spontaneous << index; });
    m_shell->callPhoneNumber(QString());
    m_shell->callPhoneNumber(QStringLiteral("123"));
    ASSERT_TRUE(RunEventsUntil([&] { return spontaneous.size() == 1; }));
    EXPECT_EQ(spontaneous.first().data(CallsModel::RemoteNumberRole).toString(), QStringLiteral("123"));
    EXPECT_EQ(calls().rowCount(), 1);
    ASSERT_TRUE(m_app->logout());
    EXPECT_TRUE(RunEventsUntil([&] { return calls().rowCount() == 0; })) << "the logout ends the call";
    ASSERT_TRUE(RunEventsUntil([&] { return core.GetStatus().state == Communicator::COMMUNICATOR_STOPPED; }));
}

TEST_F(LoggedInShellTest, SearchHandedOverSelectsTheContactsTab)
{
    button("callsTab")->click();
    EXPECT_TRUE(button("callsTab")->isChecked());
    m_shell->lyncSearchAndCall(QStringLiteral("Jane Doe"));
    EXPECT_TRUE(button("contactsTab")->isChecked());
    m_shell->nextTab();
    RunEventsFor(200);
    EXPECT_TRUE(button("callsTab")->isChecked());
}

// The contacts tab is the first page; what it asks to call reaches the shell, which gives its
// number. Logged in as the demo account on the shipped operator file, which has no contact
// backend: a typed number is its own row at once.
TEST_F(LoggedInShellTest, TheContactsTabsCallRequestsReachTheShell)
{
    std::vector<Communicator::State> states;
    QObject::connect(m_app.get(), &QuillonApplication::communicatorStateChanged,
                     [&](Communicator::State state) { states.push_back(state); });
    ASSERT_TRUE(m_app->login(QStringLiteral("kiosk"), QStringLiteral("secret")));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !states.empty() && states.back() == Communicator::COMMUNICATOR_STARTED; }));
    auto* content = m_shell->findChild<QStackedWidget*>(QStringLiteral("contentArea"));
    auto* tab = m_shell->findChild<MakeCallWidget*>();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(content->widget(0), tab);
    EXPECT_TRUE(tab->layout()->contentsMargins().isNull());
    EXPECT_TRUE(tab->findChild<QWidget*>(QStringLiteral("makeCallButton"))->isHidden());
    EXPECT_TRUE(tab->findChild<QWidget*>(QStringLiteral("showDialpadButton"))->isHidden());
    int calls = 0;
    QObject::connect(m_shell.get(), &LoggedInWidget::makeCallTriggered, [&] { ++calls; });

    // A second start's search: the contacts tab comes to the front and searches.
    button("callsTab")->click();
    m_shell->lyncSearchAndCall(QStringLiteral("999"));
    EXPECT_TRUE(button("contactsTab")->isChecked());
    EXPECT_EQ(content->currentIndex(), 0);
    EXPECT_EQ(tab->findChild<QLineEdit*>(QStringLiteral("searchLineEdit"))->text(), QStringLiteral("999"));
    auto* results = tab->findChild<QAbstractItemView*>(QStringLiteral("searchContactsView"));
    ASSERT_EQ(results->model()->rowCount(), 1);
    m_shell->resize(360, 520);
    m_shell->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_shell.get()));
    const QModelIndex row = results->model()->index(0, 0);
    QTest::mouseClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, results->visualRect(row).center());
    QTest::keyClick(results, Qt::Key_Return);
    EXPECT_EQ(calls, 1);
    CLContact contact;
    EXPECT_EQ(m_shell->phoneNumber(&contact).value(CLContactPhoneNumber::FieldNumber), QStringLiteral("999"));

    button("callsTab")->click();
    EXPECT_TRUE(m_shell->phoneNumber(&contact).isEmpty()) << "the calls tab has no number yet";
    button("contactsTab")->click();
    m_shell->clear();
    EXPECT_TRUE(tab->findChild<QLineEdit*>(QStringLiteral("searchLineEdit"))->text().isEmpty());
    EXPECT_TRUE(m_shell->phoneNumber(&contact).isEmpty());
    ASSERT_TRUE(m_app->logout());
    ASSERT_TRUE(RunEventsUntil([&] { return states.back() == Communicator::COMMUNICATOR_STOPPED; }));
}

// The calls tab is the second page: a missed call makes its button ask for attention until the
// user has looked at it; a row called from the tab reaches the shell, which gives its number, and
// a number dialled in the tab becomes a call through the call URL.
TEST_F(LoggedInShellTest, TheCallsTabAsksForAttentionAndCalls)
{
    Communicator& core = *m_app->communicator();
    ASSERT_TRUE(m_app->login(QStringLiteral("kiosk"), QStringLiteral("x")));
    ASSERT_TRUE(RunEventsUntil([&] { return core.GetStatus().state == Communicator::COMMUNICATOR_STARTED; }));
    auto* content = m_shell->findChild<QStackedWidget*>(QStringLiteral("contentArea"));
    auto* tab = m_shell->findChild<CallsListWidget*>();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(content->widget(1), tab);
    EXPECT_TRUE(tab->layout()->contentsMargins().isNull());
    auto* list = tab->findChild<QAbstractItemView*>(QStringLiteral("callsView"));
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(button("callsTab")->property("requiresUserAttention").toBool());

    RecentCallsModel& history = *m_app->callsController()->recentCallsModel();
    CLInt64 id;
    ASSERT_TRUE(core.History()->AddEntry(
        new HistoryEntry(CLString(QStringLiteral("5557")), CLString(), HistoryEntry::TYPE_CALL, true), id));
    ASSERT_TRUE(RunEventsUntil([&] { return history.unreadMissedCalls() == 1; }));
    EXPECT_TRUE(button("callsTab")->property("requiresUserAttention").toBool());

    m_shell->resize(360, 520);
    m_shell->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_shell.get()));
    button("callsTab")->click();
    EXPECT_EQ(content->currentIndex(), 1);
    ASSERT_TRUE(RunEventsUntil([&] { return history.unreadMissedCalls() == 0; }));
    EXPECT_FALSE(button("callsTab")->property("requiresUserAttention").toBool()) << "seen on the tab";

    int calls = 0;
    QObject::connect(m_shell.get(), &LoggedInWidget::makeCallTriggered, [&] { ++calls; });
    const QModelIndex row = list->model()->index(0, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(row).center());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(calls, 1);
    CLContact contact;
    EXPECT_EQ(m_shell->phoneNumber(&contact).value(CLContactPhoneNumber::FieldNumber),
              QStringLiteral("5557"));

    QList<QModelIndex> spontaneous;
    QObject::connect(&this->calls(), &CallsModel::spontaneousCallAdded, m_shell.get(),
                     [&](const QModelIndex& index) { spontaneous << index; });
    emit tab->phoneNumberDialed(QStringLiteral("123"));
    ASSERT_TRUE(RunEventsUntil([&] { return spontaneous.size() == 1; }));
    EXPECT_EQ(spontaneous.first().data(CallsModel::RemoteNumberRole).toString(), QStringLiteral("123"));
    ASSERT_TRUE(m_app->logout());
    ASSERT_TRUE(RunEventsUntil([&] { return core.GetStatus().state == Communicator::COMMUNICATOR_STOPPED; }));
}

// A submenu as the shell fills it for no-answer forwarding: "Off", the voicemail, "Other...".
// The server's settings check the matching entry and give the tool tip's status text; numbers
// the menu lacks become at most three remembered entries just above "Other...".
TEST_F(LoggedInShellTest, ForwardingEntriesFollowTheServersSettings)
{
    QMenu menu;
    auto* group = new QActionGroup(&menu);
    const auto add = [&](const QString& text, bool enabled, const QString& number, bool checkable)
    {
        CallsForwardActionData data;
        data.forwardingType = CALLS_FORWARDING_NO_ANSWER;
        data.enabled = enabled;
        data.number = number;
        QAction* action = menu.addAction(text);
        action->setCheckable(checkable);
        action->setData(QVariant::fromValue(data));
        group->addAction(action);
        return action;
    };
    QAction* off = add("Off", false, QString(), true);
    menu.addSeparator();
    QAction* voicemail = add("Voicemail (901)", true, "901", true);
    menu.addSeparator();
    QAction* other = add("Other...", true, QString(), false);
    const auto settings = [](bool enabled, const char* number, int rings)
    {
        CallsForwardingSettings forwarding;
        forwarding.enabled = enabled;
        forwarding.forwardTo = QString::fromLatin1(number);
        forwarding.ringCount = rings;
        return forwarding;
    };
    const auto status = [&](const CallsForwardingSettings& forwarding)
    { return updateCfwCheckboxes(CALLS_FORWARDING_NO_ANSWER, forwarding, group); };

    EXPECT_EQ(updateCfwCheckboxes(CALLS_FORWARDING_NO_ANSWER, settings(true, "555", 0), nullptr), "555");
    EXPECT_EQ(status(settings(false, "", 0)), "Off");
    EXPECT_TRUE(off->isChecked());
    // The server counts rings, not seconds.
    EXPECT_EQ(status(settings(true, "901", 20)), "Voicemail (901) (after 20 rings)");
    EXPECT_TRUE(voicemail->isChecked());
    EXPECT_EQ(status(settings(true, "901", 1)), "Voicemail (901) (after 1 ring)");
    EXPECT_EQ(status(settings(true, "901", 0)), "Voicemail (901)");
    EXPECT_EQ(status(settings(true, "", 0)), "") << "an enabled setting without number checks nothing";
    EXPECT_TRUE(voicemail->isChecked());

    for (const char* number : {"555", "556", "557"})
        EXPECT_EQ(status(settings(true, number, 0)), QString::fromLatin1(number));
    QList<QAction*> entries = menu.actions();
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries.last(), other);
    QStringList extra;
    for (int i = 4; i < 7; ++i)
        extra << entries.at(i)->text();
    EXPECT_EQ(extra, QStringList({"555", "556", "557"}));
    EXPECT_TRUE(entries.at(6)->isChecked());
    const CallsForwardActionData stored = entries.at(6)->data().value<CallsForwardActionData>();
    EXPECT_EQ(stored.forwardingType, CALLS_FORWARDING_NO_ANSWER);
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.number, "557");

    // A fourth number takes the place of the least recently used one.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 4; i < 7; ++i)
    {
        CallsForwardActionData data = entries.at(i)->data().value<CallsForwardActionData>();
        data.lastUsed = base.addSecs(i == 5 ? 0 : 60);
        entries.at(i)->setData(QVariant::fromValue(data));
    }
    EXPECT_EQ(status(settings(true, "558", 5)), "558 (after 5 rings)");
    entries = menu.actions();
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries.at(5)->text(), "558");
    EXPECT_TRUE(entries.at(5)->isChecked());
    EXPECT_EQ(entries.at(5)->data().value<CallsForwardActionData>().timeout, 5);
    EXPECT_EQ(entries.at(4)->text(), "555");
    EXPECT_EQ(entries.at(6)->text(), "557");

    QDir().mkpath(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
    menu.adjustSize();
    EXPECT_TRUE(menu.grab().save(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR "/cfw-menu.png")));
}

// The demo account offers no forwarding and has no identities: no indicator, no forwarding in a
// contact's menu, and the identity button names the computer over an empty menu.
TEST_F(LoggedInShellTest, DemoAccountHasNoForwardingAndThePcIdentity)
{
    Communicator& core = *m_app->communicator();
    core.Configuration()->SetPropertyValue(Properties::CM_PROP_MISC_CLIP_SELECTION, CLString(L"USER"), false);
    ASSERT_TRUE(m_app->login(QStringLiteral("kiosk"), QStringLiteral("x")));
    ASSERT_TRUE(RunEventsUntil([&] { return core.GetStatus().state == Communicator::COMMUNICATOR_STARTED; }));
    m_shell->loadUi();
    m_shell->loadText();
    EXPECT_TRUE(button("callsForwardIndication")->isHidden());
    QToolButton* clip = button("cliButton");
    EXPECT_FALSE(clip->isHidden());
    EXPECT_EQ(clip->text(), QStringLiteral("ACLI: PC"));
    ASSERT_NE(clip->menu(), nullptr);
    EXPECT_TRUE(clip->menu()->actions().isEmpty());
    QMenu contactMenu;
    m_shell->addExtraContactMenuOptions(QStringLiteral("+447700900123"), &contactMenu);
    EXPECT_TRUE(contactMenu.actions().isEmpty());
    ASSERT_TRUE(m_app->logout());
    ASSERT_TRUE(RunEventsUntil([&] { return core.GetStatus().state == Communicator::COMMUNICATOR_STOPPED; }));
}

} // namespace
