// The call windows on real SIP calls: alice's typed KV-UK login registers at kamailio, bob is
// baresip, and the program's sound cards are named test cards that record what they play.
#include "CallWindowsFixture.h"

#include "CallsTestSupport.h"
#include "ErrorLogEntry.h"
#include "NumpadWidget.h"
#include "PeerFiles.h"
#include "ProgramSounds.h"
#include "SipCallPeers.h"
#include "SoundController.h"
#include "TestSoundCards.h"
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

namespace
{

using program_sounds::Heard;
using program_sounds::kPopHz;
using program_sounds::kRingtoneHz;
using program_sounds::SoundFile;
using tone_analysis::FramesOnCard;
using tone_analysis::FramesWith;
using tone_analysis::Samples;

class SingleCallWidgetSipTest : public CallWindowsFixture
{
protected:
    void SetUp() override
    {
        desk = rig.environment.File("desk.wav");
        headset = rig.environment.File("headset.wav");
        sipua::SetTestSoundCards(
            {{"Desk Speaker", true, true, desk, false}, {"Headset", true, true, headset, false}});
        SipCallPeers::Options options;
        options.answerMode = "manual";
        // bob keeps quiet, so that what the cards hear of the calls is the program's own sounds.
        options.bobSourceWav = rig.environment.File("silence.wav");
        ASSERT_TRUE(RunToCompletion({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer",
                                     options.bobSourceWav, "trim", "0", "60"},
                                    options.bobSourceWav + ".log"));
        ASSERT_TRUE(peers.Start(rig.environment, options));
        ASSERT_TRUE(rig.Start(peers.LabFile(), "KV-UK"));
        ASSERT_TRUE(SipCallPeers::Prepare(rig.Core()));
        followCalls();
        ASSERT_TRUE(rig.LogIn(QStringLiteral("alice"), QStringLiteral("web-pw"), 60000));
        // The ring devices: the speaker in use only, the second card.
        ASSERT_TRUE(rig.app->soundController()->setSpeakerSelection(QStringLiteral("Headset")));
    }

    void TearDown() override
    {
        CallWindowsFixture::TearDown();
        if (rig.Core().GetStatus().state == Communicator::COMMUNICATOR_STARTED)
        {
            EXPECT_TRUE(rig.LogOut());
        }
        sipua::SetTestSoundCards({});
    }

    // bob calls alice: the window that rings.
    SingleCallWidget* bobCalls()
    {
        return nextWindow([this] { EXPECT_TRUE(peers.bob.Dial("sip:alice@sip.test")); }, 15000);
    }
    void hearTheWitness()
    {
        program_sounds::HearTheWitness(rig.Core(), rig.environment.File("witness.wav"), headset);
    }

    SipCallPeers peers;
    std::string desk;
    std::string headset;
};

// While bob's phone rings the window says "Calling..."; closing it cancels the call.
TEST_F(SingleCallWidgetSipTest, ClosingTheWindowOfACallBeingSetUpCancelsIt)
{
    bool existed = true;
    const QModelIndex row = rig.Calls().makeCall(QStringLiteral("bob"), &existed);
    ASSERT_TRUE(row.isValid());
    SingleCallWidget* window = open(row);
    QPointer<SingleCallWidget> watched(window);
    ASSERT_TRUE(peers.bob.WaitForEvent("CALL_INCOMING", 15000)) << peers.bob.LogText();
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.Calls().callId(row).IsEmpty(); }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Calling..."));
    EXPECT_EQ(shownButtons(window), QStringList{"hangupButton"});
    grab(window, QStringLiteral("sip-calling"), true);
    window->close();
    ASSERT_TRUE(peers.bob.WaitForEvent("CALL_CLOSED", 15000)) << peers.bob.LogText();
    ASSERT_TRUE(gone(watched));
    EXPECT_EQ(rig.Calls().rowCount(), 0);
}

// A hang-up right after the call was placed, before the SIP layer has named it, ends the call
// without a failure in the error log.
TEST_F(SingleCallWidgetSipTest, AHangupBeforeTheCallIsNamedIsNoFailure)
{
    const QModelIndex row = rig.Calls().makeCall(QStringLiteral("bob"));
    ASSERT_TRUE(row.isValid());
    ASSERT_TRUE(rig.Calls().callId(row).IsEmpty());
    EXPECT_TRUE(rig.Calls().hangupCall(row));
    ASSERT_TRUE(RunEventsUntil([&] { return rig.Calls().rowCount() == 0; }, 15000));
    for (const auto& [action, code] : CallsTestSupport::ErrorLog(rig.Core()))
        EXPECT_NE(action, ErrorLogEntry::ACTION_HANGUP_CALL) << code;
    CLList<ActiveCallInfo> live;
    EXPECT_EQ(rig.Core().CallsAndQueues().GetCalls(live), 0);
}

// bob gives up: the window stays as a missed call; again, the same window counts two; recall
// rings bob.
TEST_F(SingleCallWidgetSipTest, BobsMissedCallsShareAWindowThatCallsHimBack)
{
    SingleCallWidget* window = bobCalls();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ringing..."));
    EXPECT_EQ(window->findChild<QToolButton*>(QStringLiteral("acceptButton"))->isHidden(), false);
    ASSERT_TRUE(peers.bob.Hangup());
    ASSERT_TRUE(titleStarts(window, QStringLiteral("1 Missed call")));
    EXPECT_EQ(shownButtons(window), QStringList{"recallButton"});
    grab(window, QStringLiteral("sip-missed"));
    ASSERT_TRUE(peers.bob.WaitForEvent("CALL_CLOSED", 15000));

    EXPECT_EQ(bobCalls(), window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ringing..."));
    ASSERT_TRUE(peers.bob.Hangup());
    ASSERT_TRUE(titleStarts(window, QStringLiteral("2 Missed calls")));
    ASSERT_TRUE(peers.bob.WaitForEvent("CALL_CLOSED", 15000));

    button(window, "recallButton")->click();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Calling..."));
    ASSERT_TRUE(peers.bob.WaitForEvent("CALL_INCOMING", 15000)) << peers.bob.LogText();
    ASSERT_TRUE(peers.bob.Accept());
    ASSERT_TRUE(titleStarts(window, QStringLiteral("Active - ")));
    QPointer<SingleCallWidget> watched(window);
    window->close();
    ASSERT_TRUE(peers.bob.WaitForEvent("CALL_CLOSED", 15000));
    ASSERT_TRUE(gone(watched));
}

// A connected call's dial pad sends its keys to bob as RFC 2833 events.
TEST_F(SingleCallWidgetSipTest, TheDialPadSendsItsKeysToBob)
{
    const QModelIndex row = rig.Calls().makeCall(QStringLiteral("bob"));
    SingleCallWidget* window = open(row);
    ASSERT_TRUE(peers.bob.WaitForEvent("CALL_INCOMING", 15000)) << peers.bob.LogText();
    ASSERT_TRUE(peers.bob.Accept());
    ASSERT_TRUE(titleStarts(window, QStringLiteral("Active - ")));
    ASSERT_TRUE(peers.bob.WaitForEvent("CALL_ESTABLISHED", 15000));
    press(window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    auto* numpad = window->findChild<NumpadWidget*>(QStringLiteral("numpadWidget"));
    ASSERT_TRUE(numpad->isVisible());
    QPushButton* five = nullptr;
    for (QPushButton* key : numpad->findChildren<QPushButton*>(QStringLiteral("keypadButton")))
        if (key->text() == QLatin1String("5"))
            five = key;
    ASSERT_NE(five, nullptr);
    five->click();
    ASSERT_TRUE(RunEventsUntil([&] { return !peers.BobsDigits().empty(); }, 15000));
    EXPECT_EQ(peers.BobsDigits(), "5");
}

// A number typed into the transfer picker of a connected call is where bob is sent: he gets the
// REFER to it and calls it.
TEST_F(SingleCallWidgetSipTest, ATypedNumberIsWhereBobIsTransferred)
{
    SingleCallWidget* window = open(rig.Calls().makeCall(QStringLiteral("bob")));
    ASSERT_TRUE(peers.bob.WaitForEvent("CALL_INCOMING", 15000)) << peers.bob.LogText();
    ASSERT_TRUE(peers.bob.Accept());
    ASSERT_TRUE(titleStarts(window, QStringLiteral("Active - ")));
    ASSERT_TRUE(peers.bob.WaitForEvent("CALL_ESTABLISHED", 15000));
    CallTransferWidget* picker = openTransferPicker(window);
    ASSERT_NE(picker, nullptr);
    QTest::keyClicks(picker->findChild<QLineEdit*>(QStringLiteral("searchFilterLineEdit")),
                     QStringLiteral("1003"));
    auto* contacts = picker->findChild<QListView*>(QStringLiteral("contactsListView"));
    ASSERT_TRUE(RunEventsUntil([&] { return contacts->model()->rowCount() == 1; }, 15000));
    ASSERT_TRUE(click(contacts, QStringLiteral("1003")));
    grab(picker, QStringLiteral("sip-transfer-picker"), true);
    QTest::keyClick(contacts, Qt::Key_Return);
    // baresip takes the REFER and calls its target at once (kamailio knows no 1003).
    EXPECT_TRUE(RunEventsUntil(
        [&]
        {
            const std::string log = peers.bob.LogText();
            return log.find("transferring call") != std::string::npos &&
                   log.find("sip:1003@sip.test") != std::string::npos;
        },
        15000))
        << peers.bob.LogText();
    EXPECT_TRUE(RunEventsUntil([&] { return !picker->isVisible(); }))
        << "a transfer under way shuts the picker";
}

// The ringtone rings on the speaker in use while bob's call rings and stops when it is answered;
// a call that rings during another pops once; the end of the first brings the ringtone back; the
// logout silences both lines.
TEST_F(SingleCallWidgetSipTest, RingingFollowsTheWindowsOfTheCalls)
{
    const int ring = FramesWith(Samples(SoundFile("call-ringing_incoming.wav")), kRingtoneHz);
    const int pop = FramesWith(Samples(SoundFile("pop.wav")), kPopHz);
    ASSERT_GE(ring, 25);
    SingleCallWidget* first = bobCalls();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Heard(headset, kRingtoneHz, ring + ring / 2)) << "the ringtone loops on the speaker in use";
    const int deskRung = FramesOnCard(desk, kRingtoneHz);
    press(first, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(titleStarts(first, QStringLiteral("Active - ")));
    const int rung = FramesOnCard(headset, kRingtoneHz);
    hearTheWitness();
    EXPECT_LE(FramesOnCard(headset, kRingtoneHz), rung + 2) << "answered, the ringtone stopped";
    EXPECT_LE(FramesOnCard(desk, kRingtoneHz), deskRung + 2) << "the other speaker stays silent";

    // bob calls again during the call: the second call pops once.
    const int popsBefore = FramesOnCard(headset, kPopHz);
    SingleCallWidget* second = bobCalls();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_TRUE(Heard(headset, kPopHz, popsBefore + pop - 1)) << "the pop";
    // The end of the first call brings the ringtone back.
    QPointer<SingleCallWidget> watched(first);
    press(first, Qt::Key_Escape, Qt::NoModifier);
    ASSERT_TRUE(gone(watched));
    const int ringsBefore = FramesOnCard(headset, kRingtoneHz);
    EXPECT_TRUE(Heard(headset, kRingtoneHz, ringsBefore + ring)) << "the ringtone is back";
    EXPECT_LT(FramesOnCard(headset, kPopHz), popsBefore + 2 * pop - 1) << "the pop played once";

    // The logout drops the ringing call: its window stays as a missed call, and the next login
    // keeps no ringing of this one.
    ASSERT_TRUE(rig.LogOut());
    EXPECT_EQ(second->windowTitle(), QStringLiteral("1 Missed call"));
    peers.bob.Hangup();
    ASSERT_TRUE(rig.LogIn(QStringLiteral("alice"), QStringLiteral("web-pw"), 60000));
    ASSERT_TRUE(rig.app->soundController()->setSpeakerSelection(QStringLiteral("Headset")));
    const int before = FramesOnCard(headset, kRingtoneHz);
    EXPECT_EQ(bobCalls(), second) << "the missed call's window takes bob's next call";
    EXPECT_TRUE(Heard(headset, kRingtoneHz, before + ring)) << "a new call rings aloud";
    press(second, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(titleStarts(second, QStringLiteral("Active - ")));
    const int answered = FramesOnCard(headset, kRingtoneHz);
    hearTheWitness();
    EXPECT_LE(FramesOnCard(headset, kRingtoneHz), answered + 2) << "and stops when answered";
}

} // namespace
