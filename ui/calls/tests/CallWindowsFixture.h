#pragma once

#include "AbstractContactsModel.h"
#include "ApplicationRig.h"
#include "CallInfo.h"
#include "CallTransferWidget.h"
#include "CallsOperations.h"
#include "CallsTestSupport.h"
#include "HistoryEntry.h"
#include "SingleCallWidget.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

// The call windows of a program, opened as the main window opens them, one per new row of the
// calls model, and the steps a user takes with them. Pictures go under the build's
// test-artifacts/calls/.
class CallWindowsFixture : public ::testing::Test
{
protected:
    // Opens a window for every new row of the calls model, as the main window does, with the model
    // under a fatal tester.
    void followCalls()
    {
        tester = std::make_unique<QAbstractItemModelTester>(
            &rig.Calls(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QObject::connect(&rig.Calls(), &CallsModel::incomingCallAdded, rig.app.get(),
                         [this](const QModelIndex& index) { open(index); });
        QObject::connect(&rig.Calls(), &CallsModel::spontaneousCallAdded, rig.app.get(),
                         [this](const QModelIndex& index) { open(index); });
    }

    // The demo account "kiosk" under ZO-RU in English, with local contacts, its calls followed.
    bool logInToTheDemo()
    {
        const auto file = OperatorFile::FromXml(rig.environment.MakeDirectory("operator"),
                                                CallsTestSupport::OperatorXml("ZO-RU"));
        if (!file || !rig.Start(*file, "ZO-RU"))
            return false;
        followCalls();
        return rig.LogIn(QStringLiteral("kiosk"), QStringLiteral("x"));
    }

    void TearDown() override
    {
        for (const QPointer<SingleCallWidget>& window : windows)
            delete window.data();
        tester.reset();
    }

    // As the main window does: offered to the open windows first, else a new window.
    SingleCallWidget* open(const QModelIndex& index)
    {
        for (const QPointer<SingleCallWidget>& window : windows)
        {
            if (window && window->handleNewCallIndex(index))
            {
                window->show();
                return lastOpened = window;
            }
        }
        auto* window = new SingleCallWidget(index);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        windows.push_back(window);
        return lastOpened = window;
    }
    SingleCallWidget* placeCall(const QString& number)
    {
        bool existed = false;
        const QModelIndex index = rig.Calls().makeCall(number, &existed);
        return index.isValid() && !existed ? open(index) : nullptr;
    }
    // Runs until a window shows a new row of the calls model; that window.
    SingleCallWidget* nextWindow(const std::function<void()>& action, int timeoutMs = 20000)
    {
        lastOpened = nullptr;
        action();
        if (!RunEventsUntil([&] { return !lastOpened.isNull(); }, timeoutMs))
            return nullptr;
        return lastOpened;
    }
    // Gives the window the keyboard and presses the keys.
    static void press(SingleCallWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, key, modifiers);
    }
    static QToolButton* button(SingleCallWidget* window, const char* name)
    {
        return window->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    // The object names of the buttons shown, left to right.
    static QStringList shownButtons(SingleCallWidget* window)
    {
        QStringList shown;
        for (const char* name : {"acceptButton", "holdCheckButton", "micMuteButton", "extraOptionsButton",
                                 "hangupButton", "recallButton"})
            if (!button(window, name)->isHidden())
                shown << QString::fromLatin1(name);
        return shown;
    }
    // Opens a connected window's transfer picker from the keyboard; null when it does not open.
    static CallTransferWidget* openTransferPicker(SingleCallWidget* window)
    {
        press(window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        auto* picker = window->findChild<CallTransferWidget*>(QStringLiteral("callTransferWidget"));
        return picker && picker->isVisible() ? picker : nullptr;
    }
    // As a user does: a click on the row of the list that shows the name.
    static bool click(QListView* list, const QString& name)
    {
        for (int row = 0; row < list->model()->rowCount(); ++row)
        {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data(AbstractContactsModel::DisplayNameRole).toString() != name)
                continue;
            list->scrollTo(index);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                              list->visualRect(index).center());
            return true;
        }
        return false;
    }
    static bool titleStarts(SingleCallWidget* window, const QString& text)
    {
        return RunEventsUntil([&] { return window->windowTitle().startsWith(text); });
    }
    // A picture of the window for a person to look at; unless `now`, after a moment for the
    // window to settle (the demo's calls move on meanwhile).
    static void grab(QWidget* window, const QString& name, bool now = false)
    {
        const QString folder = QStringLiteral(BREVON_TEST_ARTIFACTS_DIR "/calls");
        QDir().mkpath(folder);
        if (!now)
            RunEventsFor(20);
        EXPECT_TRUE(window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // The history holds `count` calls, and its call `at` (oldest first) to or from `number` was
    // transferred to `to`.
    void expectTransferred(std::size_t count, std::size_t at, const QString& number, const QString& to)
    {
        const std::vector<CallsTestSupport::HistoryRecord> history = CallsTestSupport::History(rig.Core());
        ASSERT_EQ(history.size(), count);
        EXPECT_EQ(history[at].number, number);
        EXPECT_EQ(history[at].termination, HistoryEntry::TRANSFERRED);
        EXPECT_EQ(history[at].transferredTo, to);
    }
    int liveCalls()
    {
        CLList<ActiveCallInfo> live;
        return rig.Core().CallsAndQueues().GetCalls(live);
    }
    bool gone(const QPointer<SingleCallWidget>& window)
    {
        return RunEventsUntil(
            [&]
            {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return window.isNull();
            });
    }

    ApplicationRig rig;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::vector<QPointer<SingleCallWidget>> windows;
    QPointer<SingleCallWidget> lastOpened;
};
