// The calls tab of a logged-in demo program under ZO-RU in English, over the real history service
// and its SQLite file, driven as a user drives it: the four filters and the search, the wait after
// which missed calls count as seen, the pickup codes and the voicemail button, the dial pad, and
// calling, copying or saving a row. Pictures go under the build's test-artifacts/.
#include "CallsListWidget.h"

#include "AbstractContactsModel.h"
#include "ApplicationRig.h"
#include "CallsTestSupport.h"
#include "ConfigurationManager.h"
#include "ContactEditorWidget.h"
#include "ContactsListView.h"
#include "GuiTestMain.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "NumpadWidget.h"
#include "ProgramLook.h"
#include "PushButton.h"
#include "RecentCallsModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include <memory>

namespace
{

class CallsListWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto file = OperatorFile::FromXml(rig.environment.MakeDirectory("operator"),
                                                CallsTestSupport::OperatorXml("ZO-RU"));
        ASSERT_TRUE(file && rig.Start(*file, "ZO-RU"));
        artifacts = ApplyProgramLook(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
        ASSERT_FALSE(artifacts.isEmpty());
        ASSERT_TRUE(rig.LogIn(QStringLiteral("kiosk"), QStringLiteral("x")));
        tab = std::make_unique<CallsListWidget>();
        tester = std::make_unique<QAbstractItemModelTester>(
            list()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        tab->resize(360, 480);
    }
    void TearDown() override
    {
        tester.reset();
        tab.reset();
        EndQtAnimations();
    }

    void show()
    {
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    }
    RecentCallsModel& model() { return *rig.app->callsController()->recentCallsModel(); }
    ConfigurationManager& configuration() { return *rig.Core().Configuration(); }
    // Stores a call as the calls services would and waits for its row.
    void store(const QString& number, bool incoming, unsigned int duration,
               const QString& fromName = QString(), const QDateTime& time = QDateTime())
    {
        auto* entry =
            new HistoryEntry(CLString(number), CLString(fromName), HistoryEntry::TYPE_CALL, incoming);
        entry->SetDuration(duration);
        if (time.isValid())
            entry->SetTime(CLDateTime(time.toMSecsSinceEpoch()));
        const int rows = model().rowCount();
        CLInt64 id;
        ASSERT_TRUE(rig.Core().History()->AddEntry(entry, id));
        ASSERT_TRUE(RunEventsUntil([&] { return model().rowCount() == rows + 1; }));
    }
    // A small history: a missed call of the front desk, a received call, a made call of long ago
    // and a missed call from a withheld number, newest first.
    void storeHistory()
    {
        store(QStringLiteral("5551"), false, 30, QString(), QDateTime(QDate(2001, 2, 3), QTime(4, 5)));
        store(QStringLiteral("5552"), true, 12, QStringLiteral("Reception"));
        store(QStringLiteral("5553"), true, 0);
        store(QString(), true, 0);
    }

    ContactsListView* list() const { return tab->findChild<ContactsListView*>(QStringLiteral("callsView")); }
    QLineEdit* search() const { return tab->findChild<QLineEdit*>(QStringLiteral("searchLineEdit")); }
    QToolButton* dialpadButton() const
    {
        return tab->findChild<QToolButton*>(QStringLiteral("showDialpadButton"));
    }
    QToolButton* pickupButton() const
    {
        return tab->findChild<QToolButton*>(QStringLiteral("pickupMenuButton"));
    }
    PushButton* voicemailButton() const
    {
        return tab->findChild<PushButton*>(QStringLiteral("callVoicemailButton"));
    }
    QWidget* popup() const { return tab->findChild<QWidget*>(QStringLiteral("numpadPopup")); }
    QTimer* seenTimer() const { return tab->findChild<QTimer*>(QStringLiteral("seenTimer")); }
    QToolButton* filterTab(const QString& text) const
    {
        for (QToolButton* button : tab->findChildren<QToolButton*>(QStringLiteral("tabButton")))
            if (button->text() == text)
                return button;
        return nullptr;
    }
    QMenu* contextMenu() const { return tab->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly); }
    QStringList numbers() const
    {
        QStringList shown;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            shown.append(list()->model()->index(row, 0).data(RecentCallsModel::NumberRole).toString());
        return shown;
    }
    QModelIndex rowOf(const QString& number) const
    {
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            if (list()->model()->index(row, 0).data(RecentCallsModel::NumberRole).toString() == number)
                return list()->model()->index(row, 0);
        return QModelIndex();
    }
    void save(QWidget* widget, const char* name)
    {
        EXPECT_TRUE(widget->grab().save(artifacts + QLatin1Char('/') + QLatin1String(name)));
    }
    void set(Properties::Property id, const QString& value)
    {
        ASSERT_EQ(configuration().SetPropertyValue(id, CLString(value), false),
                  ConfigurationManager::RESULT_OK);
    }

    ApplicationRig rig;
    QString artifacts;
    std::unique_ptr<CallsListWidget> tab;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// Each filter tab shows the rows of its kind; the search matches the number, the date and time
// text or the shown name, and combines with a filter.
TEST_F(CallsListWidgetTest, FiltersAndSearchNarrowTheHistory)
{
    storeHistory();
    show();
    EXPECT_EQ(numbers(), (QStringList{QString(), "5553", "5552", "5551"}));
    EXPECT_EQ(tab->findChildren<QToolButton*>(QStringLiteral("tabButton")).size(), 4);
    EXPECT_TRUE(filterTab(QStringLiteral("All calls"))->isChecked());
    save(tab.get(), "calls-tab.png");

    struct Case
    {
        const char* tab;
        QStringList shown;
    };
    const Case cases[] = {
        {"Missed", {QString(), "5553"}},
        {"Received", {"5552"}},
        {"Outgoing", {"5551"}},
        {"All calls", {QString(), "5553", "5552", "5551"}},
    };
    for (const Case& c : cases)
    {
        QTest::mouseClick(filterTab(QString::fromLatin1(c.tab)), Qt::LeftButton);
        EXPECT_EQ(numbers(), c.shown) << c.tab;
        EXPECT_TRUE(search()->hasFocus()) << c.tab;
    }

    const QString longAgo = rowOf(QStringLiteral("5551")).data(RecentCallsModel::DateTimeTextRole).toString();
    struct Search
    {
        QString text;
        QStringList shown;
    };
    const Search searches[] = {
        {QStringLiteral("555"), {"5553", "5552", "5551"}},
        {QStringLiteral(" 5552 "), {"5552"}},
        {QStringLiteral("recep"), {"5552"}},
        {longAgo.section(QLatin1Char(' '), 1, 2), {"5551"}},
        {QStringLiteral("private"), {QString()}},
        {QStringLiteral("nobody"), {}},
    };
    for (const Search& s : searches)
    {
        search()->setText(s.text);
        EXPECT_EQ(numbers(), s.shown) << s.text.toStdString();
        EXPECT_FALSE(dialpadButton()->isVisible()) << "no dial pad while searching";
    }
    search()->setText(QStringLiteral("555"));
    QTest::mouseClick(filterTab(QStringLiteral("Missed")), Qt::LeftButton);
    EXPECT_EQ(numbers(), (QStringList{"5553"})) << "the search within the missed calls";

    QTest::keyClick(search(), Qt::Key_Escape);
    EXPECT_TRUE(search()->text().isEmpty());
    EXPECT_TRUE(dialpadButton()->isVisible());
    EXPECT_EQ(numbers(), (QStringList{QString(), "5553"}));
}

// Missed calls count as seen once shown on "All calls" or "Missed" for a while; "Received" or
// hiding the tab stops the wait; focusing the search starts it again.
TEST_F(CallsListWidgetTest, MissedCallsAreSeenAfterTheUserLookedAtThem)
{
    storeHistory();
    QSignalSpy attention(tab.get(), &CallsListWidget::userAttentionRequiredChanged);
    store(QStringLiteral("5554"), true, 0);
    ASSERT_FALSE(attention.isEmpty());
    EXPECT_TRUE(attention.last().at(0).toBool()) << "unseen missed calls ask for attention";
    ASSERT_EQ(model().unreadMissedCalls(), 3u);

    show();
    EXPECT_TRUE(seenTimer()->isActive());
    EXPECT_EQ(seenTimer()->interval(), 1500);
    save(tab.get(), "calls-missed.png");
    QTest::mouseClick(filterTab(QStringLiteral("Received")), Qt::LeftButton);
    EXPECT_FALSE(seenTimer()->isActive()) << "received calls do not show the missed ones";
    QTest::mouseClick(filterTab(QStringLiteral("Missed")), Qt::LeftButton);
    EXPECT_TRUE(seenTimer()->isActive());
    tab->hide();
    EXPECT_FALSE(seenTimer()->isActive()) << "a hidden tab keeps them unseen";
    EXPECT_EQ(model().unreadMissedCalls(), 3u);

    show();
    QApplication::setActiveWindow(tab.get());
    ASSERT_TRUE(RunEventsUntil([&] { return tab->isActiveWindow(); }));
    list()->setFocus();
    seenTimer()->stop();
    search()->setFocus();
    ASSERT_TRUE(RunEventsUntil([&] { return search()->hasFocus(); }));
    EXPECT_TRUE(seenTimer()->isActive()) << "focusing the search starts the wait again";
    attention.clear();
    ASSERT_TRUE(RunEventsUntil([&] { return model().unreadMissedCalls() == 0; }));
    ASSERT_FALSE(attention.isEmpty());
    EXPECT_FALSE(attention.last().at(0).toBool());
    EXPECT_EQ(list()->model()->index(1, 0).data(RecentCallsModel::CallTypeRole).toInt(),
              int(RecentCallsModel::CALL_MISSED));
}

// The pickup button offers the configured codes only; the voicemail button shows the waiting
// messages, and pressing it clears them before dialling the box.
TEST_F(CallsListWidgetTest, PickupCodesAndTheVoicemailButton)
{
    show();
    QSignalSpy dialled(tab.get(), &CallsListWidget::phoneNumberDialed);
    ASSERT_TRUE(pickupButton()->isVisible()) << "the operator's *11 and *12";
    QList<QAction*> actions = pickupButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("My Call Pickup"));
    EXPECT_EQ(actions.at(1)->text(), QStringLiteral("Group Call Pickup"));

    set(Properties::CM_PROP_FAC_PICKUP_MY_CALL, QStringLiteral("*8"));
    set(Properties::CM_PROP_FAC_PICKUP_GROUP_CALL, QString());
    tab->loadText();
    EXPECT_TRUE(pickupButton()->isVisible());
    EXPECT_TRUE(actions.at(0)->isVisible());
    EXPECT_FALSE(actions.at(1)->isVisible());
    actions.at(0)->trigger();
    actions.at(1)->trigger();
    ASSERT_EQ(dialled.size(), 1) << "an empty code is not dialled";
    EXPECT_EQ(dialled.takeFirst().at(0).toString(), QStringLiteral("*8"));
    set(Properties::CM_PROP_FAC_PICKUP_MY_CALL, QString());
    tab->loadText();
    EXPECT_FALSE(pickupButton()->isVisible());

    QSignalSpy attention(tab.get(), &CallsListWidget::userAttentionRequiredChanged);
    EXPECT_FALSE(tab->userAttentionRequired());
    EXPECT_EQ(voicemailButton()->toolTip(), QStringLiteral("Call voicemail"));
    ASSERT_EQ(configuration().SetPropertyValue(Properties::CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES, 2, true),
              ConfigurationManager::RESULT_OK);
    emit rig.app->messageWaitingIndication(true);
    EXPECT_TRUE(tab->userAttentionRequired());
    EXPECT_EQ(voicemailButton()->customState(), -1);
    EXPECT_EQ(voicemailButton()->toolTip(), QStringLiteral("Call voicemail (new messages waiting)"));
    ASSERT_EQ(attention.size(), 1);
    EXPECT_TRUE(attention.takeFirst().at(0).toBool());
    emit rig.app->messageWaitingIndication(true);
    EXPECT_TRUE(attention.isEmpty()) << "the same indication again changes nothing";
    save(tab.get(), "calls-voicemail.png");

    QTest::mouseClick(voicemailButton(), Qt::LeftButton);
    EXPECT_EQ(configuration().getInt(Properties::CM_PROP_MISC_VOICEMAIL_UNREAD_MESSAGES, -1, nullptr), 0);
    EXPECT_FALSE(tab->userAttentionRequired());
    EXPECT_EQ(voicemailButton()->toolTip(), QStringLiteral("Call voicemail"));
    ASSERT_EQ(attention.size(), 1);
    EXPECT_FALSE(attention.takeFirst().at(0).toBool());
    ASSERT_EQ(dialled.size(), 1);
    EXPECT_EQ(dialled.takeFirst().at(0).toString(), QStringLiteral("45050"));

    // Without a voicemail number the badge is still cleared.
    emit rig.app->messageWaitingIndication(true);
    set(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, QString());
    QTest::mouseClick(voicemailButton(), Qt::LeftButton);
    EXPECT_FALSE(tab->userAttentionRequired());
    EXPECT_TRUE(dialled.isEmpty());
}

// The tab's texts follow the language.
TEST_F(CallsListWidgetTest, TextsFollowTheLanguage)
{
    struct Catalogue
    {
        const char* file;
        const char* placeholder;
        const char* missed;
        const char* voicemail;
    };
    const Catalogue catalogues[] = {
        {"brevon.es.qm", "Buscar llamadas...", "Perdidas", "Llamar al buzón de voz"},
        {"brevon.pt.qm", "Pesquisar chamadas...", "Perdidas", "Ligar para o correio de voz"},
    };
    for (const Catalogue& catalogue : catalogues)
    {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QString::fromLatin1(catalogue.file), QStringLiteral(":/i18n")));
        QCoreApplication::installTranslator(&translator);
        QCoreApplication::processEvents();
        EXPECT_EQ(search()->placeholderText(), QString::fromUtf8(catalogue.placeholder)) << catalogue.file;
        EXPECT_NE(filterTab(QString::fromUtf8(catalogue.missed)), nullptr) << catalogue.file;
        EXPECT_EQ(voicemailButton()->toolTip(), QString::fromUtf8(catalogue.voicemail)) << catalogue.file;
        QCoreApplication::removeTranslator(&translator);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(search()->placeholderText(), QStringLiteral("Search calls..."));
    EXPECT_NE(filterTab(QStringLiteral("Missed")), nullptr);
}

// Ctrl+Shift+D opens the dial pad beside its button, towards the middle of the screen; Return
// dials the typed number and closes it.
TEST_F(CallsListWidgetTest, TheDialPadOpensTowardsTheScreenAndDials)
{
    QSignalSpy dialled(tab.get(), &CallsListWidget::phoneNumberDialed);
    tab->resize(360, 200);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Corner
    {
        QPoint windowAt;
        bool below;
        bool right;
    };
    const Corner corners[] = {
        {screen.topLeft() + QPoint(20, 20), true, true},
        {screen.bottomRight() - QPoint(380, 220), false, false},
    };
    for (const Corner& corner : corners)
    {
        tab->move(corner.windowAt);
        show();
        QApplication::setActiveWindow(tab.get());
        ASSERT_TRUE(RunEventsUntil([&] { return tab->isActiveWindow(); }));
        // The shortcut clicks the button with a short animation.
        QTest::keyClick(tab.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(RunEventsUntil([&] { return popup()->isVisible(); }));
        EXPECT_TRUE(dialpadButton()->isDown());
        const QRect button(dialpadButton()->mapToGlobal(QPoint(0, 0)), dialpadButton()->size());
        const QRect shown = popup()->frameGeometry();
        if (corner.below)
        {
            EXPECT_EQ(shown.top(), button.bottom() + 1);
            EXPECT_EQ(shown.left(), button.left());
        }
        else
        {
            EXPECT_EQ(shown.bottom() + 1, button.top());
            EXPECT_EQ(shown.right(), button.right());
        }
        auto* call = popup()->findChild<QPushButton*>(QStringLiteral("callButton"));
        EXPECT_FALSE(call->isEnabled());
        auto* field = popup()->findChild<NumpadWidget*>()->findChild<QLineEdit*>();
        QTest::keyClicks(field, QStringLiteral("0 21-55"));
        EXPECT_TRUE(call->isEnabled());
        if (corner.below)
            save(popup(), "calls-dialpad.png");
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_FALSE(popup()->isVisible());
        EXPECT_FALSE(dialpadButton()->isDown());
        ASSERT_EQ(dialled.size(), 1);
        EXPECT_EQ(dialled.takeFirst().at(0).toString(), QStringLiteral("02155"));
        tab->hide();
    }
}

// A row is called with Return; the shell reads its number; the context menu calls, copies or saves
// it; a row without a number only offers a disabled "Call".
TEST_F(CallsListWidgetTest, RowsAreCalledCopiedAndSaved)
{
    storeHistory();
    show();
    QSignalSpy calls(tab.get(), &CallsListWidget::makeCallTriggered);
    EXPECT_TRUE(tab->phoneNumber(nullptr).value(CLContactPhoneNumber::FieldNumber).isEmpty());

    const QModelIndex received = rowOf(QStringLiteral("5552"));
    list()->setFocus();
    list()->setCurrentIndex(received);
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(calls.size(), 1);
    CLContact contact;
    EXPECT_EQ(tab->phoneNumber(&contact).value(CLContactPhoneNumber::FieldNumber), QStringLiteral("5552"));
    EXPECT_TRUE(contact.isEmpty());

    emit list()->customContextMenuRequested(list()->visualRect(received).center());
    QMenu* menu = contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->text());
    EXPECT_EQ(texts, (QStringList{"Call", "Create contact", QString(), "Copy number"}));
    EXPECT_EQ(menu->defaultAction(), menu->actions().at(0));
    save(menu, "calls-menu.png");
    menu->actions().at(3)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("5552"));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(calls.size(), 2);
    menu->hide();

    menu->actions().at(1)->trigger();
    auto* editor = tab->findChild<ContactEditorWidget*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(CLContactPhoneNumber::preferredVoiceNumber(editor->contact())
                  .value(CLContactPhoneNumber::FieldNumber),
              QStringLiteral("5552"));
    editor->close();

    const QModelIndex withheld = rowOf(QString());
    list()->setCurrentIndex(withheld);
    emit list()->customContextMenuRequested(list()->visualRect(withheld).center());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Call"));
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    menu->hide();
}

} // namespace
