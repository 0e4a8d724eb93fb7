// Call forwarding set from the status bar's menu reaches the operator's feature-event server and
// comes back in the indicator: kamailio registers alice and routes her feature-event subscription
// to sipp, which checks each change on the wire and reports the setting it then holds.
#include "AbstractContactsModel.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallTransferWidget.h"
#include "CallsController.h"
#include "CallsModel.h"
#include "CallsTestSupport.h"
#include "ContactOperations.h"
#include "FreePort.h"
#include "KamailioServer.h"
#include "LoggedInWidget.h"
#include "SippProcess.h"
#include "StatusMenusProgram.h"
#include "WaitFor.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

namespace
{

// The contacts the busy forwarding is sent to, one after the other, with "Other...".
const struct
{
    const char* first;
    const char* last;
    const char* number;
} people[] = {{"Ann", "Lee", "+441000000001"},
              {"Bob", "Cole", "+441000000002"},
              {"Cleo", "Hart", "+441000000003"},
              {"Dan", "Moss", "+441000000004"}};

class ForwardingRoundTripTest : public StatusMenusProgram
{
protected:
    void SetUp() override
    {
        StatusMenusProgram::SetUp();
        if (HasFatalFailure())
            return;
        server.SetTimeoutSeconds(240);
        ASSERT_TRUE(server.Start(BREVON_TEST_DATA_DIR "/forwarding-round-trip.xml", {"-m", "1"},
                                 m_environment.MakeDirectory("as")));
        ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(server.Port()); }, 5000)) << server.LogText();
        KamailioServer::Options options;
        options.users = {{"alice", "sip-pw"}};
        options.applicationServer = "127.0.0.1:" + std::to_string(server.Port());
        ASSERT_TRUE(kamailio.Start(options, m_environment.MakeDirectory("kamailio"))) << kamailio.LogText();
        startWithMenus(kamailio.UdpPort());
        // The contacts picked with "Other..." are the user's own.
        m_app->communicator()->Configuration()->SetPropertyValue(Properties::CM_PROP_CONTACTLIST_LOCAL,
                                                                 CLString(L"true"), false);
    }

    LoggedInWidget* shell() const { return m_window->findChild<LoggedInWidget*>(); }
    CallsModel* calls() const { return m_app->callsController()->callsListModel(); }
    QToolButton* indicator() const { return button("callsForwardIndication"); }
    // The submenu of a kind: 1 immediate, 2 no answer, 3 busy.
    QMenu* submenu(int kind) const { return indicator()->menu()->actions().at(kind)->menu(); }
    QAction* entry(int kind, const QString& text) const
    {
        for (QAction* action : submenu(kind)->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    bool pending() const { return calls()->dndState() & CallsModel::DND_PENDING; }
    // How often sipp sent or received a message with that text.
    int traced(const std::string& text) const
    {
        const std::string trace = server.MessageTrace();
        int count = 0;
        for (std::size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
            ++count;
        return count;
    }

    // Waits for the server's report of the change just asked for: until then the indicator and the
    // do-not-disturb button stay locked; then both are free again.
    void expectLockedUntilTheReport(const QString& tip)
    {
        EXPECT_FALSE(indicator()->isEnabled());
        EXPECT_FALSE(button("dndButton")->isEnabled());
        EXPECT_TRUE(pending());
        int unlockedWhilePending = 0;
        ASSERT_TRUE(RunEventsUntil(
            [&]
            {
                if (pending() && (indicator()->isEnabled() || button("dndButton")->isEnabled()))
                    ++unlockedWhilePending;
                return indicator()->toolTip() == tip;
            },
            30000))
            << qPrintable(indicator()->toolTip()) << server.ErrorTrace();
        EXPECT_EQ(unlockedWhilePending, 0);
        EXPECT_FALSE(pending());
        EXPECT_TRUE(indicator()->isEnabled());
        EXPECT_TRUE(button("dndButton")->isEnabled());
    }

    // The "Setup call forward" entries of a contact's menu, each with whether it can be chosen.
    QStringList contactEntries(const QString& number) const
    {
        QMenu menu;
        shell()->addExtraContactMenuOptions(number, &menu);
        QStringList found;
        if (menu.actions().size() != 1 || !menu.actions().first()->menu())
            return found;
        for (const QAction* action : menu.actions().first()->menu()->actions())
            found << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        return found;
    }

    // Opens "Other..." of a kind with the window placed so that the indicator's centre lies at that
    // point of the screen; checks where the picker opens, against the indicator and the screen.
    CallTransferWidget* openPicker(int kind, QPointF screenPoint, const char* picture)
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint target(screen.x() + int(screen.width() * screenPoint.x()),
                            screen.y() + int(screen.height() * screenPoint.y()));
        const QPoint centre = indicator()->mapTo(m_window.get(), indicator()->rect().center());
        m_window->move(m_window->pos() + target - m_window->mapToGlobal(centre));
        // The window manager may nudge the window: the quarter is what counts.
        const auto quarter = [&](const QPoint& point)
        { return std::make_pair(point.x() > screen.center().x(), point.y() > screen.center().y()); };
        EXPECT_TRUE(RunEventsUntil(
            [&]
            { return quarter(indicator()->mapToGlobal(indicator()->rect().center())) == quarter(target); },
            5000));
        entry(kind, QStringLiteral("Other..."))->trigger();
        auto* picker = m_window->findChild<CallTransferWidget*>(QStringLiteral("cfwNumberSelector"));
        if (!picker)
            return nullptr;
        EXPECT_TRUE(RunEventsUntil([&] { return picker->isVisible(); }, 5000));
        const QRect tool(indicator()->mapToGlobal(QPoint(0, 0)), indicator()->size());
        const QRect opened = picker->frameGeometry();
        const auto [right, below] = quarter(target);
        EXPECT_EQ(opened.size(), picker->sizeHint());
        if (right)
            EXPECT_EQ(opened.right(), tool.right()) << "right edges aligned";
        else
            EXPECT_EQ(opened.left(), tool.left()) << "left edges aligned";
        if (below)
            EXPECT_EQ(opened.bottom(), tool.top() - 2) << "just above the indicator";
        else
            EXPECT_EQ(opened.top(), tool.bottom() + 1) << "just below the indicator";
        EXPECT_EQ(picker->findChild<QPushButton*>(QStringLiteral("transferButton"))->text(),
                  QStringLiteral("OK"));
        if (picture)
        {
            // The window and the open picker where they sit on the screen.
            QImage shot(screen.size(), QImage::Format_RGB32);
            shot.fill(Qt::darkGray);
            QPainter painter(&shot);
            painter.drawPixmap(m_window->frameGeometry().topLeft() - screen.topLeft(), m_window->grab());
            painter.drawPixmap(opened.topLeft() - screen.topLeft(), picker->grab());
            painter.end();
            QDir().mkpath(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
            EXPECT_TRUE(shot.save(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR "/") + QLatin1String(picture)));
        }
        return picker;
    }

    // Chooses a contact in the open picker as a user does: a click on its row, then "OK".
    void choose(CallTransferWidget* picker, const QString& name)
    {
        auto* list = picker->findChild<QListView*>(QStringLiteral("contactsListView"));
        ASSERT_NE(list, nullptr);
        QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QModelIndex row;
        for (int i = 0; i < list->model()->rowCount(); ++i)
            if (list->model()->index(i, 0).data().toString() == name)
                row = list->model()->index(i, 0);
        ASSERT_TRUE(row.isValid()) << qPrintable(name);
        list->scrollTo(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(row).center());
        auto* ok = picker->findChild<QPushButton*>(QStringLiteral("transferButton"));
        ASSERT_TRUE(ok->isEnabled()) << "a contact is chosen, no transfer source is needed";
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_FALSE(picker->isVisible());
    }

    SippProcess server;
    KamailioServer kamailio;
};

TEST_F(ForwardingRoundTripTest, ChangesReachTheServerAndComeBackInTheIndicator)
{
    typeLogin();
    ASSERT_TRUE(pageIs(BrevonWindow::LOGGED_IN_PAGE)) << kamailio.LogText();
    // The subscription stands once the server's first report was taken.
    ASSERT_TRUE(RunEventsUntil([&] { return traced("CSeq: 1 NOTIFY") >= 2; }, 20000)) << server.ErrorTrace();
    for (const auto& person : people)
    {
        CLContact contact =
            CallsTestSupport::Person(QString::fromLatin1(person.first), QString::fromLatin1(person.last),
                                     QString::fromLatin1(person.number));
        ASSERT_EQ(m_app->communicator()->Contacts().saveContact(contact), CLStatusCode());
    }
    ASSERT_TRUE(RunEventsUntil(
        [&] { return m_app->addressBookController()->addressBookModel()->rowCount() >= 4; }, 10000));
    ASSERT_FALSE(indicator()->isHidden());
    const QString immediateOff = QStringLiteral("Calls Forwarding:\n - Unconditional -> Off");
    EXPECT_EQ(indicator()->toolTip(), immediateOff + QStringLiteral("\n - No Answer -> Off\n - Busy -> Off"));

    // Immediate forwarding to the own mobile: the other kinds give way to it.
    entry(1, QStringLiteral("Mobile (+447700900123)"))->trigger();
    expectLockedUntilTheReport(
        QStringLiteral("Calls Forwarding:\n - Unconditional -> Mobile (+447700900123)\n"
                       " - No Answer -> Off\n - Busy -> Off"));
    EXPECT_TRUE(indicator()->property("immediateEnabled").toBool());
    EXPECT_EQ(checked(submenu(1)), QStringLiteral("Mobile (+447700900123)"));
    for (int kind : {2, 3})
        for (const QAction* action : submenu(kind)->actions())
        {
            EXPECT_TRUE(action->isSeparator() || !action->isEnabled()) << kind << qPrintable(action->text());
        }
    save(submenu(1), "cfw-immediate-on.png");
    EXPECT_EQ(contactEntries(QStringLiteral("+447700900123")),
              QStringList({"Unconditional (disabled)", "No Answer (disabled)", "Busy (disabled)"}));
    EXPECT_EQ(contactEntries(QStringLiteral("+441000000001")),
              QStringList({"Unconditional", "No Answer (disabled)", "Busy (disabled)"}));

    // Off again: the other kinds can be chosen again.
    entry(1, QStringLiteral("Off"))->trigger();
    expectLockedUntilTheReport(immediateOff + QStringLiteral("\n - No Answer -> Off\n - Busy -> Off"));
    EXPECT_FALSE(indicator()->property("immediateEnabled").toBool());
    EXPECT_TRUE(entry(3, QStringLiteral("Off"))->isEnabled());
    EXPECT_EQ(contactEntries(QStringLiteral("+441000000001")),
              QStringList({"Unconditional", "No Answer", "Busy"}));

    // The server adds the ring count to the voicemail it was asked for.
    entry(2, QStringLiteral("Voicemail (901)"))->trigger();
    const QString noAnswer = QStringLiteral("\n - No Answer -> Voicemail (901) (after 20 rings)");
    expectLockedUntilTheReport(immediateOff + noAnswer + QStringLiteral("\n - Busy -> Off"));
    EXPECT_EQ(checked(submenu(2)), QStringLiteral("Voicemail (901)"));

    // Busy forwarding to four contacts picked one after the other: each number becomes an entry of
    // its own, and the fourth takes the place of the least recently used one. The picker opens
    // beside the indicator, wherever the window sits.
    const QStringList own = {"Off", "-", "Voicemail (901)", "Fixed (+441234567890)", "Mobile (+447700900123)",
                             "-"};
    const struct
    {
        QPointF where; // the indicator's centre on the screen, as fractions of its size
        const char* picture;
        QStringList extra; // the busy submenu's remembered numbers afterwards
    } picks[] = {{{0.75, 0.75}, "cfw-picker.png", {"+441000000001"}},
                 {{0.25, 0.25}, "cfw-picker-upper-left.png", {"+441000000001", "+441000000002"}},
                 {{0.75, 0.25}, nullptr, {"+441000000001", "+441000000002", "+441000000003"}},
                 {{0.25, 0.75}, nullptr, {"+441000000004", "+441000000002", "+441000000003"}}};
    for (std::size_t i = 0; i < std::size(picks); ++i)
    {
        SCOPED_TRACE(people[i].number);
        CallTransferWidget* picker = openPicker(3, picks[i].where, picks[i].picture);
        ASSERT_NE(picker, nullptr);
        choose(picker,
               QString::fromLatin1(people[i].first) + QLatin1Char(' ') + QLatin1String(people[i].last));
        if (HasFatalFailure())
            return;
        expectLockedUntilTheReport(immediateOff + noAnswer + QStringLiteral("\n - Busy -> ") +
                                   QLatin1String(people[i].number));
        EXPECT_EQ(texts(submenu(3)), own + picks[i].extra + QStringList({"Other..."}));
        EXPECT_EQ(checked(submenu(3)), QLatin1String(people[i].number));
    }
    save(submenu(3), "cfw-busy-menu.png");

    // The logout ends the subscription; sipp found every change it checks.
    ASSERT_TRUE(m_app->communicator()->StopRegistration());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return m_app->communicator()->GetStatus().state == Communicator::COMMUNICATOR_STOPPED; },
        40000));
    EXPECT_EQ(server.Wait(20000), 0) << server.ErrorTrace() << server.LogText();
}

} // namespace
