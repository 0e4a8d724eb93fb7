// The contact card as the call window shows it: the tool tip of name and number, the fading long
// name, texts from outside shown as written, the placeholder; and a picture of it.
#include "ContactCardWidget.h"
#include "ProgramLook.h"
#include "QtEventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace
{

class ContactCardWidgetTest : public ::testing::Test
{
protected:
    QLabel* Line(const char* name) const { return card.findChild<QLabel*>(QString::fromLatin1(name)); }

    ContactCardWidget card;
};

TEST_F(ContactCardWidgetTest, TheToolTipHasTheNameAndOnceItIsSetTheNumber)
{
    card.setDisplayName(QStringLiteral("Eve Example"));
    EXPECT_EQ(card.toolTip(), QStringLiteral("Eve Example"));
    card.setRemoteNumber(QStringLiteral("+44 20 7946 0000"));
    EXPECT_EQ(card.toolTip(), QStringLiteral("Eve Example\n+44 20 7946 0000"));
    EXPECT_EQ(card.displayName(), QStringLiteral("Eve Example"));
    EXPECT_EQ(card.remoteNumber(), QStringLiteral("+44 20 7946 0000"));
    card.setDisplayName(QString());
    EXPECT_EQ(card.toolTip(), QStringLiteral("+44 20 7946 0000"));
}

// Names and numbers come from the network and the directories: markup in them shows as written,
// on the lines and in the tool tip.
TEST_F(ContactCardWidgetTest, MarkupFromOutsideShowsAsWritten)
{
    card.setDisplayName(QStringLiteral("<b>Eve</b>"));
    card.setRemoteNumber(QStringLiteral("<sip:eve@example.test>"));
    for (const char* line : {"displayNameLabel", "remoteNumberLabel"})
        EXPECT_EQ(Line(line)->textFormat(), Qt::PlainText) << line;
    card.resize(300, 60);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    // Drawn as plain text, "<b>Eve</b>" is much wider than a bold "Eve".
    EXPECT_GT(Line("displayNameLabel")->fontMetrics().horizontalAdvance(Line("displayNameLabel")->text()),
              2 * Line("displayNameLabel")->fontMetrics().horizontalAdvance(QStringLiteral("Eve")));
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), card.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&card, &help);
    ASSERT_TRUE(RunEventsUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), Qt::convertFromPlainText(card.toolTip(), Qt::WhiteSpaceNormal));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;b&gt;Eve&lt;/b&gt;")));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;sip:eve@example.test&gt;")));
    QToolTip::hideText();
}

// The name line is as wide as twenty average characters; a longer name fades out towards its
// right edge instead of being cut.
TEST_F(ContactCardWidgetTest, ALongNameFadesOut)
{
    const QString folder = ApplyProgramLook(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
    ASSERT_FALSE(folder.isEmpty());
    QLabel* name = Line("displayNameLabel");
    card.setDisplayName(QStringLiteral("Wolfgang Amadeus Mozart-Wellington of Westminster"));
    card.setRemoteNumber(QStringLiteral("+44 20 7946 0000"));
    EXPECT_EQ(name->sizeHint().width(), 20 * name->fontMetrics().averageCharWidth());
    EXPECT_EQ(name->minimumSizeHint(), name->sizeHint());
    card.show();
    card.resize(card.sizeHint());
    RunEventsFor(20);
    const QImage line = name->grab().toImage();
    // The darkest pixel of the first half against that of the last few columns.
    const auto darkest = [&line](int from, int to)
    {
        int value = 255;
        for (int x = from; x < to; ++x)
            for (int y = 0; y < line.height(); ++y)
                value = qMin(value, qGray(line.pixel(x, y)));
        return value;
    };
    const int width = line.width();
    EXPECT_LT(darkest(0, width / 2), 120) << "the text is drawn";
    EXPECT_GT(darkest(width - 3, width), darkest(0, width / 2) + 80) << "and fades out at the right";
    EXPECT_TRUE(card.grab().save(folder + QStringLiteral("/contact-card.png")));

    // A name that fits is drawn as it is.
    card.setDisplayName(QStringLiteral("Eve"));
    RunEventsFor(20);
    EXPECT_LT(qGray(name->grab().toImage().pixel(1, name->height() / 2)), 255);
    qApp->setStyleSheet(QString());
}

TEST_F(ContactCardWidgetTest, AnEmptyAvatarShowsThePlaceholder)
{
    QPixmap photo(40, 40);
    photo.fill(Qt::red);
    card.setAvatar(photo);
    EXPECT_FALSE(card.avatar().isNull());
    card.setAvatar(QPixmap());
    EXPECT_TRUE(card.avatar().isNull());
    auto* avatar = card.findChild<QWidget*>(QStringLiteral("avatarImage"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->sizeHint(), QSize(38, 38)) << "the 34-pixel placeholder";
}

} // namespace
