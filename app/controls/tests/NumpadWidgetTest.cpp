// The dial pad as a user types and clicks on it: what the field takes, the number it gives, the
// long press of 0, the DTMF mode, the shortcuts and the texts, and a picture of it.
#include "NumpadWidget.h"
#include "ProgramLook.h"
#include "QtEventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <memory>

namespace
{

class NumpadWidgetTest : public ::testing::Test
{
protected:
    NumpadWidgetTest()
    {
        QObject::connect(&pad, &NumpadWidget::keyPressed, [this](const QString& key) { keys << key; });
        QObject::connect(&pad, &NumpadWidget::dialpadTextChanged,
                         [this](const QString& text) { changes << text; });
        QObject::connect(&pad, &NumpadWidget::makeCall, [this] { ++calls; });
    }

    QLineEdit& field() { return *pad.findChild<QLineEdit*>(); }

    QPushButton* key(const QString& text)
    {
        for (QPushButton* button : pad.findChildren<QPushButton*>(QStringLiteral("keypadButton")))
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // Presses key 0 and holds it until its long press is over, then lets it go.
    bool holdZero()
    {
        auto* timer = pad.findChild<QTimer*>(QStringLiteral("longPressTimer"));
        QTest::mousePress(key(QStringLiteral("0")), Qt::LeftButton);
        const bool held = timer != nullptr && timer->isActive() &&
                          RunEventsUntil([&] { return !timer->isActive(); }, 10000);
        QTest::mouseRelease(key(QStringLiteral("0")), Qt::LeftButton);
        return held;
    }

    NumpadWidget pad;
    QStringList keys;
    QStringList changes;
    int calls = 0;
};

TEST_F(NumpadWidgetTest, TwelveKeysInThreeColumnsBelowTheField)
{
    pad.resize(240, 320);
    pad.show();
    const QList<QPushButton*> buttons = pad.findChildren<QPushButton*>(QStringLiteral("keypadButton"));
    ASSERT_EQ(buttons.size(), 12);
    const char* rows[4][3] = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {"*", "0", "#"}};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
        {
            QPushButton* button = key(QString::fromLatin1(rows[row][column]));
            ASSERT_NE(button, nullptr) << rows[row][column];
            EXPECT_GT(button->geometry().top(), field().geometry().bottom());
            EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
            EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
            if (column > 0)
            {
                EXPECT_GT(button->x(), key(QString::fromLatin1(rows[row][column - 1]))->x());
            }
            if (row > 0)
            {
                EXPECT_GT(button->y(), key(QString::fromLatin1(rows[row - 1][column]))->y());
            }
        }
    EXPECT_EQ(pad.focusProxy(), &field());
}

// What the field takes as typed, the number it gives and whether Return calls it.
TEST_F(NumpadWidgetTest, TypedTextGivesTheDialableNumberAndReturnCallsOnlyThat)
{
    struct Case
    {
        const char* typed;
        const char* shown;
        const char* number;
    } cases[] = {
        {"+44 (20) 7946-0000", "+44 (20) 7946-0000", "+442079460000"},
        {"+1", "+1", ""},
        {"*#", "*#", ""},
        {"+", "+", ""},
        {"+12", "+12", "+12"},
        {"5", "5", "5"},
        {"  0800 12a3-b ", "  0800 123- ", "0800123"},
        {"*21*5#", "*21*5#", "*21*5#"},
        {"++1", "++1", ""},
        {"+49+1", "+49+1", "+49+1"},
    };
    for (const Case& c : cases)
    {
        pad.clear();
        changes.clear();
        const int before = calls;
        QTest::keyClicks(&field(), QString::fromLatin1(c.typed));
        EXPECT_EQ(field().text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(pad.dialpadText(), QString::fromLatin1(c.number)) << c.typed;
        ASSERT_FALSE(changes.isEmpty()) << c.typed;
        EXPECT_EQ(changes.last(), QString::fromLatin1(c.number)) << c.typed;
        QTest::keyClick(&field(), Qt::Key_Return);
        EXPECT_EQ(calls - before, *c.number ? 1 : 0) << c.typed;
    }
    const int called = calls;
    pad.clear();
    EXPECT_EQ(changes.last(), QString()) << "clearing is a change too";
    QTest::keyClick(&field(), Qt::Key_Enter);
    EXPECT_EQ(calls, called) << "an empty field calls nothing";
}

TEST_F(NumpadWidgetTest, ClickedKeysTypeAtTheCursorAndReportTheirCharacter)
{
    pad.show();
    QTest::keyClicks(&field(), QStringLiteral("1234"));
    field().setCursorPosition(2);
    for (const char* text : {"*", "9", "#"})
        QTest::mouseClick(key(QString::fromLatin1(text)), Qt::LeftButton);
    EXPECT_EQ(field().text(), QStringLiteral("12*9#34"));
    EXPECT_EQ(keys, (QStringList{"*", "9", "#"}));
}

TEST_F(NumpadWidgetTest, HoldingZeroTypesAPlusAndStillReportsTheZero)
{
    pad.show();
    ASSERT_TRUE(holdZero());
    EXPECT_EQ(field().text(), QStringLiteral("+"));
    EXPECT_EQ(keys, QStringList{"0"});
    // A short press types the 0; the press and release reach the key without a turn of the event
    // loop between them, so the long-press timer cannot fire.
    QTest::mouseClick(key(QStringLiteral("0")), Qt::LeftButton);
    QTest::mouseClick(key(QStringLiteral("4")), Qt::LeftButton);
    EXPECT_EQ(field().text(), QStringLiteral("+04"));
    EXPECT_EQ(keys, (QStringList{"0", "0", "4"}));
}

TEST_F(NumpadWidgetTest, TheHundredAndFirstCharacterIsRefused)
{
    pad.show();
    const QString hundred = QStringLiteral("(20) 7946-0000").repeated(7) + QStringLiteral("+44");
    ASSERT_EQ(hundred.size(), 101);
    QTest::keyClicks(&field(), hundred);
    EXPECT_EQ(field().text(), hundred.left(100));
    QTest::mouseClick(key(QStringLiteral("7")), Qt::LeftButton);
    EXPECT_EQ(field().text(), hundred.left(100));
    EXPECT_EQ(keys, QStringList{"7"}) << "a refused key still reports its click";
    // A long press on the full field types nothing either, and its click reports the 0.
    ASSERT_TRUE(holdZero());
    EXPECT_EQ(field().text(), hundred.left(100));
    EXPECT_EQ(keys, (QStringList{"7", "0"}));
}

TEST_F(NumpadWidgetTest, DtmfModeShowsTheKeysInTheDisabledField)
{
    pad.show();
    EXPECT_TRUE(field().isEnabled());
    EXPECT_TRUE(field().isClearButtonEnabled());
    EXPECT_EQ(field().placeholderText(), QStringLiteral("Enter number"));
    pad.setDtmfMode(true);
    EXPECT_FALSE(field().isEnabled());
    EXPECT_FALSE(field().isClearButtonEnabled());
    EXPECT_EQ(field().placeholderText(), QStringLiteral("Dial number"));
    EXPECT_EQ(field().toolTip(), QStringLiteral("Dial number"));
    EXPECT_EQ(field().accessibleName(), QStringLiteral("Dial number"));

    for (const char* text : {"5", "#", "*"})
        QTest::mouseClick(key(QString::fromLatin1(text)), Qt::LeftButton);
    EXPECT_EQ(field().text(), QStringLiteral("5#*"));
    // The tones take no "+": the long press of 0 shows the 0 it sends.
    ASSERT_TRUE(holdZero());
    EXPECT_EQ(field().text(), QStringLiteral("5#*0"));
    EXPECT_EQ(keys, (QStringList{"5", "#", "*", "0"}));
    field().insert(QStringLiteral("(1)"));
    EXPECT_EQ(field().text(), QStringLiteral("5#*0")) << "the tones' validator is installed";

    pad.setDtmfMode(false);
    EXPECT_TRUE(field().isEnabled());
    EXPECT_EQ(field().placeholderText(), QStringLiteral("Enter number"));
    field().insert(QStringLiteral("(1)"));
    EXPECT_EQ(field().text(), QStringLiteral("5#*0(1)"));
}

// With the keyboard on a key, each key's shortcut clicks it.
TEST_F(NumpadWidgetTest, ShortcutsClickTheirKeys)
{
    pad.show();
    QApplication::setActiveWindow(&pad);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pad));
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    } cases[] = {{Qt::Key_1, Qt::NoModifier, "1"},        {Qt::Key_2, Qt::NoModifier, "2"},
                 {Qt::Key_3, Qt::NoModifier, "3"},        {Qt::Key_4, Qt::NoModifier, "4"},
                 {Qt::Key_5, Qt::NoModifier, "5"},        {Qt::Key_6, Qt::NoModifier, "6"},
                 {Qt::Key_7, Qt::NoModifier, "7"},        {Qt::Key_8, Qt::NoModifier, "8"},
                 {Qt::Key_9, Qt::NoModifier, "9"},        {Qt::Key_0, Qt::NoModifier, "0"},
                 {Qt::Key_Asterisk, Qt::NoModifier, "*"}, {Qt::Key_NumberSign, Qt::NoModifier, "#"},
                 {Qt::Key_5, Qt::KeypadModifier, "5"}};
    for (const auto& c : cases)
    {
        // The key takes the keyboard back from the field, which a click gives it.
        key(QStringLiteral("1"))->setFocus();
        ASSERT_TRUE(RunEventsUntil([&] { return key(QStringLiteral("1"))->hasFocus(); }, 5000));
        const int before = keys.size();
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        ASSERT_TRUE(RunEventsUntil([&] { return keys.size() > before; }, 5000)) << c.text;
        EXPECT_EQ(keys.last(), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(field().text(), QStringLiteral("1234567890*#5"));
}

TEST_F(NumpadWidgetTest, TextsFollowTheLanguage)
{
    struct Case
    {
        const char* language;
        const char* enter;
        const char* dial;
    } cases[] = {{"es", "Introduzca el número", "Marcar número"},
                 {"pt", "Introduza o número", "Marcar número"}};
    for (const Case& c : cases)
    {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral("brevon.%1.qm").arg(QLatin1String(c.language)),
                                    QStringLiteral(":/i18n")));
        QCoreApplication::installTranslator(&translator);
        QCoreApplication::processEvents();
        EXPECT_EQ(field().placeholderText(), QString::fromUtf8(c.enter)) << c.language;
        pad.setDtmfMode(true);
        EXPECT_EQ(field().placeholderText(), QString::fromUtf8(c.dial)) << c.language;
        pad.setDtmfMode(false);
        QCoreApplication::removeTranslator(&translator);
        QCoreApplication::processEvents();
        EXPECT_EQ(field().placeholderText(), QStringLiteral("Enter number"));
    }
}

// Pictures of the pad in the program's style and sheets, dialling and sending tones, for a person
// to look at, beside the build.
TEST_F(NumpadWidgetTest, PicturesOfThePad)
{
    const QString folder = ApplyProgramLook(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
    ASSERT_FALSE(folder.isEmpty());

    pad.resize(260, 340);
    pad.show();
    RunEventsFor(50);
    EXPECT_TRUE(pad.grab().save(folder + QStringLiteral("/numpad-empty.png")));
    QTest::keyClicks(&field(), QStringLiteral("+44 (20) 7946-0000"));
    RunEventsFor(50);
    EXPECT_TRUE(pad.grab().save(folder + QStringLiteral("/numpad-dialling.png")));
    pad.clear();
    pad.setDtmfMode(true);
    for (const char* text : {"5", "0", "#"})
        QTest::mouseClick(key(QString::fromLatin1(text)), Qt::LeftButton);
    RunEventsFor(50);
    EXPECT_TRUE(pad.grab().save(folder + QStringLiteral("/numpad-dtmf.png")));

    // No key's text is clipped in the sheets' font sizes.
    for (QPushButton* button : pad.findChildren<QPushButton*>(QStringLiteral("keypadButton")))
        EXPECT_LE(button->sizeHint().height(), button->height()) << qPrintable(button->text());
    qApp->setStyleSheet(QString());
}

} // namespace
