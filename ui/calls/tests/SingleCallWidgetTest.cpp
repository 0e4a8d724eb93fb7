// The call windows of a logged-in demo program under ZO-RU in English, opened as the main window
// opens them, one per new row of the calls model, and driven as a user drives them: keyboard
// shortcuts, buttons, closing, and call cards dragged between windows. Pictures of each phase go
// under the build's test-artifacts/calls/.
#include "SingleCallWidget.h"

#include "ApplicationRig.h"
#include "CallEvents.h"
#include "CallsTestSupport.h"
#include "NumpadWidget.h"
#include "SoundController.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

namespace
{

const QString kJoana = QStringLiteral("+351211234567");

class SingleCallWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto file = OperatorFile::FromXml(rig.environment.MakeDirectory("operator"),
                                                CallsTestSupport::OperatorXml("ZO-RU"));
        ASSERT_TRUE(file && rig.Start(*file, "ZO-RU"));
        tester = std::make_unique<QAbstractItemModelTester>(
            &rig.Calls(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QObject::connect(&rig.Calls(), &CallsModel::incomingCallAdded, rig.app.get(),
                         [this](const QModelIndex& index) { open(index); });
        QObject::connect(&rig.Calls(), &CallsModel::spontaneousCallAdded, rig.app.get(),
                         [this](const QModelIndex& index) { open(index); });
        ASSERT_TRUE(rig.LogIn(QStringLiteral("kiosk"), QStringLiteral("x")));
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
                return window;
            }
        }
        auto* window = new SingleCallWidget(index);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        windows.push_back(window);
        return window;
    }
    SingleCallWidget* placeCall(const QString& number)
    {
        bool existed = false;
        const QModelIndex index = rig.Calls().makeCall(number, &existed);
        return index.isValid() && !existed ? open(index) : nullptr;
    }
    SingleCallWidget* ringJoana()
    {
        const size_t before = windows.size();
        rig.Core().CallsAndQueues().ResetCalls();
        if (!RunEventsUntil([&] { return windows.size() > before; }))
            return nullptr;
        return windows.back();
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
    static bool titleStarts(SingleCallWidget* window, const QString& text)
    {
        return RunEventsUntil([&] { return window->windowTitle().startsWith(text); });
    }
    // A picture of the window for a person to look at.
    static void grab(QWidget* window, const QString& name)
    {
        const QString folder = QStringLiteral(BREVON_TEST_ARTIFACTS_DIR "/calls");
        QDir().mkpath(folder);
        RunEventsFor(20);
        EXPECT_TRUE(window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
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
};

// "Simulate calls" rings one window: answered with the keyboard it counts the call's time in its
// title, holds with the keyboard, and Esc hangs up and closes it; the history has the call.
TEST_F(SingleCallWidgetTest, ARingingCallIsAnsweredHeldAndHungUpFromTheKeyboard)
{
    SingleCallWidget* window = ringJoana();
    ASSERT_NE(window, nullptr);
    QPointer<SingleCallWidget> watched(window);
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ringing..."));
    EXPECT_EQ(shownButtons(window), (QStringList{"acceptButton", "hangupButton"}));
    EXPECT_EQ(button(window, "acceptButton")->toolTip(), QStringLiteral("Answer call (Ctrl+Return)"));
    EXPECT_EQ(button(window, "hangupButton")->toolTip(), QStringLiteral("Hangup (Esc)"));
    grab(window, QStringLiteral("ringing"));

    std::vector<int> states;
    QObject::connect(&rig.Calls(), &QAbstractItemModel::dataChanged, window,
                     [&](const QModelIndex& row) { states.push_back(int(rig.Calls().callState(row))); });
    press(window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(titleStarts(window, QStringLiteral("Active - 00:0")));
    EXPECT_EQ(states,
              (std::vector<int>{CallsModel::CALL_STATE_CONNECTING, CallsModel::CALL_STATE_CONNECTED}));
    EXPECT_EQ(shownButtons(window),
              (QStringList{"holdCheckButton", "micMuteButton", "extraOptionsButton", "hangupButton"}));
    EXPECT_EQ(button(window, "holdCheckButton")->toolTip(), QStringLiteral("Toggle hold (Ctrl+Shift+H)"));
    EXPECT_EQ(button(window, "micMuteButton")->toolTip(),
              QStringLiteral("Toggle microphone mute (Ctrl+Shift+S)"));
    EXPECT_EQ(button(window, "extraOptionsButton")->toolTip(), QStringLiteral("More options"));
    grab(window, QStringLiteral("active"));

    press(window, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(titleStarts(window, QStringLiteral("On hold - 00:0")));
    EXPECT_TRUE(button(window, "holdCheckButton")->isChecked());
    EXPECT_FALSE(button(window, "micMuteButton")->isEnabled());
    grab(window, QStringLiteral("on-hold"));

    press(window, Qt::Key_Escape, Qt::NoModifier);
    ASSERT_TRUE(gone(watched));
    EXPECT_EQ(rig.Calls().rowCount(), 0);
    EXPECT_EQ(CallsTestSupport::HistoryEntries(rig.Core()), 1);
}

TEST(SingleCallWidgetDurationTest, MinutesAndSecondsThenHours)
{
    const struct
    {
        qint64 seconds;
        const char* text;
    } cases[] = {{0, " - 00:00"},       {59, " - 00:59"},        {187, " - 03:07"},
                 {3599, " - 59:59"},    {3600, " - 01h00:00"},   {3725, " - 01h02:05"},
                 {3723, " - 01h02:03"}, {360000, " - 100h00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(SingleCallWidget::durationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

} // namespace
