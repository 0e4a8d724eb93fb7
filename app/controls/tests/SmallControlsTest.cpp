#include "ClickableLabel.h"
#include "CustomStyle.h"
#include "HeaderWidget.h"
#include "PushButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleFactory>
#include <QToolButton>
#include <QTranslator>

namespace
{

const QColor badgeColour(0, 200, 0);

// The bounding box of the badge's colour in the button's picture; empty when none is painted.
QRect badgeArea(PushButton& button)
{
    const QImage image = button.grab().toImage();
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == badgeColour)
                area |= QRect(x, y, 1, 1);
    return area;
}

TEST(SmallControlsTest, PushButtonBadgeFollowsItsState)
{
    struct Case
    {
        int state;
        QColor base;
        bool painted;
        bool widerThanHigh;
    } cases[] = {
        {0, badgeColour, false, false}, {7, QColor(), false, false},    {7, badgeColour, true, false},
        {123, badgeColour, true, true}, {-1, badgeColour, true, false},
    };
    for (const Case& c : cases)
    {
        PushButton button;
        button.resize(80, 40);
        button.setBadgeBaseColor(c.base);
        button.setBadgeTextColor(Qt::white);
        button.setBadgeCorner(Qt::TopRightCorner);
        button.setCustomState(c.state);
        const QRect area = badgeArea(button);
        EXPECT_EQ(!area.isEmpty(), c.painted) << c.state;
        if (!c.painted)
            continue;
        EXPECT_LE(area.right(), 79);
        EXPECT_LE(area.top(), 1) << "at the top-right corner";
        if (c.widerThanHigh)
            EXPECT_GT(area.width(), area.height() + 4) << "a pill";
        else
            EXPECT_NEAR(area.width(), area.height(), 2) << "a circle or a dot";
    }
}

TEST(SmallControlsTest, DisabledPushButtonShowsNoToolTip)
{
    PushButton button(QStringLiteral("Voicemail"));
    button.setToolTip(QStringLiteral("Call voicemail"));
    button.setEnabled(false);
    QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    help.ignore();
    EXPECT_TRUE(QCoreApplication::sendEvent(&button, &help));
    EXPECT_TRUE(help.isAccepted());
}

TEST(SmallControlsTest, HeaderLeftDragMovesTheParentRightDragDoesNot)
{
    QWidget window;
    window.move(100, 100);
    HeaderWidget header(&window);
    header.setGeometry(0, 0, 200, 30);
    window.show();
    const QPoint before = window.pos();
    // The parent goes where the header's point under the pointer, less the press point, is on screen.
    const QPoint expected = header.mapToGlobal(QPoint(40, 25) - QPoint(10, 10));
    for (Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton})
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(&header, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 25), Qt::NoButton, button, Qt::NoModifier);
        QCoreApplication::sendEvent(&header, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 25), button, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&header, &release);
        if (button == Qt::RightButton)
        {
            EXPECT_EQ(window.pos(), before);
        }
    }
    EXPECT_EQ(window.pos(), expected);
    EXPECT_FALSE(header.testAttribute(Qt::WA_MouseTracking));
}

TEST(SmallControlsTest, LanguageChangeRetranslatesTheHeader)
{
    HeaderWidget header;
    auto* close = header.findChild<QToolButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
    QTranslator spanish;
    ASSERT_TRUE(spanish.load(QStringLiteral("brevon.es.qm"), QStringLiteral(":/i18n")));
    QCoreApplication::installTranslator(&spanish);
    QCoreApplication::processEvents();
    EXPECT_EQ(close->toolTip(), QStringLiteral("Cerrar"));
    QCoreApplication::removeTranslator(&spanish);
    QCoreApplication::processEvents();
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
}

TEST(SmallControlsTest, ClickableLabelReportsAnyButton)
{
    ClickableLabel label(QStringLiteral("125%"));
    int clicks = 0;
    QObject::connect(&label, &ClickableLabel::clicked, [&] { ++clicks; });
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(&label, &press);
    }
    EXPECT_EQ(clicks, 3);
}

TEST(SmallControlsTest, CustomStyleGivesThePaletteMarginsAndIcons)
{
    CustomStyle style;
    QPalette palette;
    style.polish(palette);
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::WindowText), QColor(74, 77, 78));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight), QColor(0, 124, 146));
    EXPECT_EQ(style.pixelMetric(QStyle::PM_LayoutLeftMargin), 9);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_LayoutVerticalSpacing), 6);
    EXPECT_EQ(style.standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(64).toImage(),
              QImage(":/images/v2/help-hi_64x64.png")
                  .convertToFormat(
                      style.standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(64).toImage().format()));
    EXPECT_FALSE(style.standardIcon(QStyle::SP_MessageBoxCritical).isNull());
}

// The lightness of the darkest pixel in `area` of the picture: the ink of its text.
int inkLightness(const QImage& picture, const QRect& area)
{
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            darkest = std::min(darkest, picture.pixelColor(x, y).lightness());
    return darkest;
}

// The application's style while the object lives; the one before it comes back after.
class ApplicationStyle
{
public:
    ApplicationStyle() : m_previous(QApplication::style()->objectName())
    {
        QApplication::setStyle(new CustomStyle);
    }
    ~ApplicationStyle() { QApplication::setStyle(QStyleFactory::create(m_previous)); }

private:
    QString m_previous;
};

// Under the program's style a disabled label, button or menu entry is drawn in lighter ink than an
// enabled one; the pictures go to the build's test-artifacts folder.
TEST(SmallControlsTest, DisabledControlsAreDrawnInTheStylesDisabledInk)
{
    ApplicationStyle style;
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::ButtonText), QColor(74, 77, 78));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Button), QColor(Qt::white));
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-artifacts");
    ASSERT_TRUE(QDir().mkpath(folder));

    QLabel label(QStringLiteral("Do Not Disturb"));
    QPushButton button(QStringLiteral("Login"));
    for (QWidget* widget : {static_cast<QWidget*>(&label), static_cast<QWidget*>(&button)})
    {
        widget->resize(widget->sizeHint());
        widget->setEnabled(true);
        const QImage enabled = widget->grab().toImage();
        widget->setEnabled(false);
        const QImage disabled = widget->grab().toImage();
        const QString name = QString::fromLatin1(widget->metaObject()->className());
        EXPECT_TRUE(enabled.save(folder + QStringLiteral("/style-%1-enabled.png").arg(name)));
        EXPECT_TRUE(disabled.save(folder + QStringLiteral("/style-%1-disabled.png").arg(name)));
        EXPECT_GT(inkLightness(disabled, disabled.rect()), inkLightness(enabled, enabled.rect()) + 60)
            << qPrintable(name);
    }

    QMenu menu;
    menu.addAction(QStringLiteral("Settings"));
    menu.addAction(QStringLiteral("Do Not Disturb"))->setEnabled(false);
    menu.resize(menu.sizeHint());
    const QImage picture = menu.grab().toImage();
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/style-menu.png")));
    const QRect live = menu.actionGeometry(menu.actions().at(0));
    const QRect dead = menu.actionGeometry(menu.actions().at(1));
    EXPECT_GT(inkLightness(picture, dead), inkLightness(picture, live) + 60);
}

} // namespace
