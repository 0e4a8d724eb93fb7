// The call windows of a logged-in demo program under ZO-RU in English, opened as the main window
// opens them, one per new row of the calls model, and driven as a user drives them: keyboard
// shortcuts, buttons, closing, and call cards dragged between windows. Pictures of each phase go
// under the build's test-artifacts/calls/.
#include "SingleCallWidget.h"

#include "CallEvents.h"
#include "CallWindowsFixture.h"
#include "CallsTestSupport.h"
#include "ContactCardWidget.h"
#include "HistoryEntry.h"
#include "NumpadWidget.h"
#include "SoundController.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QDrag>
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

class SingleCallWidgetTest : public CallWindowsFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(logInToTheDemo()); }

    // The window that shows the demo's sample call.
    SingleCallWidget* ringJoana()
    {
        return nextWindow([this] { rig.Core().CallsAndQueues().ResetCalls(); });
    }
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
    const auto* card = window->findChild<ContactCardWidget*>(QStringLiteral("contactCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->displayName(), QStringLiteral("Joana Silva"));
    EXPECT_EQ(card->remoteNumber(), kJoana);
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

// Closing "Calling..." ends the call being set up and waits for its row, as a connected window
// does; a ringing window closes at once and leaves the call ringing.
TEST_F(SingleCallWidgetTest, ClosingACallBeingSetUpEndsItButClosingARingingWindowDoesNot)
{
    SingleCallWidget* calling = placeCall(QStringLiteral("123"));
    ASSERT_NE(calling, nullptr);
    QPointer<SingleCallWidget> watched(calling);
    EXPECT_EQ(calling->windowTitle(), QStringLiteral("Calling..."));
    EXPECT_EQ(shownButtons(calling), QStringList{"hangupButton"});
    grab(calling, QStringLiteral("calling"), true);
    calling->close();
    EXPECT_TRUE(calling->isVisible()) << "open until the call has ended";
    ASSERT_TRUE(gone(watched));
    EXPECT_EQ(rig.Calls().rowCount(), 0);
    EXPECT_EQ(liveCalls(), 0);
    EXPECT_EQ(CallsTestSupport::HistoryEntries(rig.Core()), 1);

    SingleCallWidget* ringing = ringJoana();
    ASSERT_NE(ringing, nullptr);
    watched = ringing;
    ringing->close();
    ASSERT_TRUE(gone(watched));
    ASSERT_EQ(rig.Calls().rowCount(), 1);
    EXPECT_EQ(rig.Calls().callState(rig.Calls().index(0, 0)), CallsModel::CALL_STATE_RINGING);
}

// A ringing call that ends elsewhere leaves its window open as a missed call with a recall
// button; the same number ringing again uses the window and counts on; recall calls back. A call
// refused here closes its window.
TEST_F(SingleCallWidgetTest, MissedCallsKeepTheirWindowWhichCallsBack)
{
    SingleCallWidget* window = ringJoana();
    ASSERT_NE(window, nullptr);
    const auto endElsewhere = [&]
    {
        ASSERT_TRUE(rig.Core().CallsAndQueues().HangUpCall(rig.Calls().callId(rig.Calls().index(0, 0))));
        ASSERT_TRUE(RunEventsUntil([&] { return rig.Calls().rowCount() == 0; }));
    };
    endElsewhere();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("1 Missed call"));
    EXPECT_EQ(shownButtons(window), QStringList{"recallButton"});
    EXPECT_EQ(button(window, "recallButton")->toolTip(), QStringLiteral("Recall"));
    grab(window, QStringLiteral("missed"));

    EXPECT_EQ(ringJoana(), window) << "the same number rings in the missed call's window";
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ringing..."));
    EXPECT_EQ(shownButtons(window), (QStringList{"acceptButton", "hangupButton"}));
    endElsewhere();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("2 Missed calls"));
    EXPECT_FALSE(window->handleNewCallIndex(rig.Calls().makeCall(QStringLiteral("999")))) << "another number";

    button(window, "recallButton")->click();
    ASSERT_EQ(rig.Calls().rowCount(), 2);
    EXPECT_EQ(rig.Calls().index(1, 0).data(CallsModel::RemoteNumberRole).toString(), kJoana);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Calling..."));
    EXPECT_EQ(shownButtons(window), QStringList{"hangupButton"});
    ASSERT_TRUE(titleStarts(window, QStringLiteral("Active - ")));
    QPointer<SingleCallWidget> watched(window);
    button(window, "hangupButton")->click();
    ASSERT_TRUE(gone(watched));

    SingleCallWidget* refused = ringJoana();
    ASSERT_NE(refused, nullptr);
    watched = refused;
    button(refused, "hangupButton")->click();
    ASSERT_TRUE(gone(watched)) << "a refused call is no missed call";
}

// The microphone is muted for every call at once: each window's button shows it.
TEST_F(SingleCallWidgetTest, EveryWindowShowsTheOneMicrophoneMute)
{
    SingleCallWidget* first = placeCall(QStringLiteral("123"));
    SingleCallWidget* second = placeCall(QStringLiteral("456"));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(titleStarts(first, QStringLiteral("Active")) &&
                titleStarts(second, QStringLiteral("Active")));
    SoundController& sound = *rig.app->soundController();
    ASSERT_FALSE(sound.microphoneMute());
    button(first, "micMuteButton")->click();
    EXPECT_TRUE(sound.microphoneMute());
    EXPECT_TRUE(button(first, "micMuteButton")->isChecked());
    EXPECT_TRUE(button(second, "micMuteButton")->isChecked());
    grab(second, QStringLiteral("muted"));
    SingleCallWidget* third = placeCall(QStringLiteral("789"));
    EXPECT_TRUE(button(third, "micMuteButton")->isChecked()) << "a new window starts muted";
    button(second, "micMuteButton")->click();
    EXPECT_FALSE(sound.microphoneMute());
    EXPECT_FALSE(button(first, "micMuteButton")->isChecked());
    EXPECT_FALSE(button(third, "micMuteButton")->isChecked());
}

// The dial pad opens below the options button, or above it in the lower half of the screen, and
// reaches left in the right half; only for a connected call.
TEST_F(SingleCallWidgetTest, TheDialPadOpensBesideTheOptionsButton)
{
    SingleCallWidget* ringing = ringJoana();
    ASSERT_NE(ringing, nullptr);
    press(ringing, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(ringing->findChild<NumpadWidget*>(QStringLiteral("numpadWidget"))->isVisible())
        << "not before the call is connected";
    SingleCallWidget* window = placeCall(QStringLiteral("123"));
    ASSERT_NE(window, nullptr);
    auto* numpad = window->findChild<NumpadWidget*>(QStringLiteral("numpadWidget"));
    ASSERT_NE(numpad, nullptr);
    ASSERT_TRUE(titleStarts(window, QStringLiteral("Active")));
    // The offscreen platform learns the popup's frame at its first show.
    press(window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(numpad->isVisible());
    QToolButton* options = button(window, "extraOptionsButton");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const struct
    {
        bool right;
        bool lower;
    } corners[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& corner : corners)
    {
        numpad->hide();
        const QSize size = window->sizeHint();
        window->move(corner.right ? screen.right() - size.width() - 10 : screen.left() + 10,
                     corner.lower ? screen.bottom() - size.height() - 10 : screen.top() + 10);
        RunEventsFor(10);
        press(window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(numpad->isVisible());
        const QRect button(options->mapToGlobal(QPoint(0, 0)), options->size());
        const QRect popup = numpad->frameGeometry();
        if (corner.right)
            EXPECT_EQ(popup.right(), button.right()) << "right";
        else
            EXPECT_EQ(popup.left(), button.left()) << "left";
        if (corner.lower)
            EXPECT_EQ(popup.bottom(), button.top() - 2) << "lower";
        else
            EXPECT_EQ(popup.top(), button.bottom()) << "upper";
    }
    grab(numpad, QStringLiteral("dial-pad"));
}

// A connected window's card dropped on another connected window transfers that window's call to
// the dragged call: both end. A window takes no drop of its own call, nor a ringing one any drop.
TEST_F(SingleCallWidgetTest, ADroppedCallTakesTheTargetWindowsCall)
{
    SingleCallWidget* dragged = placeCall(QStringLiteral("123"));
    SingleCallWidget* target = placeCall(QStringLiteral("456"));
    ASSERT_TRUE(dragged && target);
    ASSERT_TRUE(titleStarts(dragged, QStringLiteral("Active")) &&
                titleStarts(target, QStringLiteral("Active")));
    SingleCallWidget* ringing = ringJoana();
    ASSERT_NE(ringing, nullptr);
    const QString draggedId = rig.Calls().index(0, 0).data(CallsModel::CallIdRole).toString();
    const auto enters = [&](SingleCallWidget* window, const QString& id)
    {
        QMimeData data;
        data.setData(QLatin1String(SingleCallWidget::CALL_ID_MIME_TYPE), id.toLatin1());
        QDragEnterEvent event(QPoint(10, 10), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(enters(dragged, draggedId)) << "a call onto itself";
    EXPECT_FALSE(enters(ringing, draggedId)) << "onto a ringing call";
    EXPECT_TRUE(enters(target, draggedId));

    QPointer<SingleCallWidget> first(dragged);
    QPointer<SingleCallWidget> second(target);
    QMimeData data;
    // Whatever follows a NUL byte is no part of the id.
    data.setData(QLatin1String(SingleCallWidget::CALL_ID_MIME_TYPE),
                 draggedId.toLatin1() + QByteArray("\0x", 2));
    QDropEvent drop(QPointF(10, 10), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(gone(first) && gone(second));
    expectTransferred(2, 0, QStringLiteral("456"), QStringLiteral("123"));
}

// A number nobody is known by shows as "Unknown"; the card of a connected call starts the drag
// that carries the call's id to another window, a ringing call's card none.
TEST_F(SingleCallWidgetTest, TheCardOfAConnectedCallCarriesItsCall)
{
    SingleCallWidget* ringing = ringJoana();
    SingleCallWidget* window = placeCall(QStringLiteral("456"));
    ASSERT_TRUE(ringing && window);
    auto* card = window->findChild<ContactCardWidget*>(QStringLiteral("contactCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->displayName(), QStringLiteral("Unknown"));
    EXPECT_EQ(card->remoteNumber(), QStringLiteral("456"));
    EXPECT_GE(window->sizeHint().width(), card->sizeHint().width() + 48);
    ASSERT_TRUE(titleStarts(window, QStringLiteral("Active")));
    grab(window, QStringLiteral("unknown-active"));

    // The offscreen platform ends every drag at once, unanswered; the drag object stays until the
    // event loop deletes it.
    const QPoint pressed(6, 4);
    auto* ringingCard = ringing->findChild<ContactCardWidget*>(QStringLiteral("contactCard"));
    QTest::mousePress(ringingCard, Qt::LeftButton, Qt::NoModifier, pressed);
    EXPECT_EQ(ringing->findChild<QDrag*>(), nullptr) << "a ringing call is not carried";
    QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, pressed);
    const QDrag* drag = window->findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->mimeData()->data(QLatin1String(SingleCallWidget::CALL_ID_MIME_TYPE)),
              rig.Calls().index(1, 0).data(CallsModel::CallIdRole).toString().toLatin1());
    EXPECT_EQ(drag->pixmap().size(), card->size());
    EXPECT_EQ(drag->hotSpot(), pressed);
    EXPECT_EQ(drag->supportedActions(), Qt::LinkAction);
    EXPECT_TRUE(window->isVisible()) << "the call goes on";
}

// The logout drops every call: a ringing call's window stays as a missed call, a connected call's
// window closes.
TEST_F(SingleCallWidgetTest, TheLogoutLeavesMissedCallsAndClosesTheRest)
{
    SingleCallWidget* ringing = ringJoana();
    SingleCallWidget* connected = placeCall(QStringLiteral("123"));
    ASSERT_TRUE(ringing && connected);
    ASSERT_TRUE(titleStarts(connected, QStringLiteral("Active")));
    QPointer<SingleCallWidget> watched(connected);
    ASSERT_TRUE(rig.LogOut());
    ASSERT_TRUE(gone(watched));
    EXPECT_EQ(rig.Calls().rowCount(), 0);
    EXPECT_EQ(ringing->windowTitle(), QStringLiteral("1 Missed call"));
    EXPECT_EQ(shownButtons(ringing), QStringList{"recallButton"});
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
