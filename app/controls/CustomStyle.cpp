#include "CustomStyle.h"

#include <QIcon>
#include <QStyleFactory>

CustomStyle::CustomStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}

// White backgrounds for every group; the program's text and highlight colours for the active and
// inactive groups only: the disabled group keeps the wrapped style's, so that what cannot be used
// looks so.
void CustomStyle::polish(QPalette& palette)
{
    QProxyStyle::polish(palette);
    const QColor text(74, 77, 78);
    const QColor highlight(0, 124, 146);
    for (QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::ToolTipBase, QPalette::Button})
        palette.setBrush(QPalette::All, role, QBrush(Qt::white, Qt::SolidPattern));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    {
        for (QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
            palette.setBrush(group, role, QBrush(text, Qt::SolidPattern));
        palette.setBrush(group, QPalette::Highlight, QBrush(highlight, Qt::SolidPattern));
    }
}

QPalette CustomStyle::standardPalette() const
{
    return QProxyStyle::standardPalette();
}

int CustomStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric)
    {
    case PM_LayoutLeftMargin:
    case PM_LayoutTopMargin:
    case PM_LayoutRightMargin:
    case PM_LayoutBottomMargin:
        return 9;
    case PM_LayoutHorizontalSpacing:
    case PM_LayoutVerticalSpacing:
        return 6;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QIcon CustomStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    switch (icon)
    {
    case SP_MessageBoxInformation:
        return QIcon(QStringLiteral(":/images/v2/tutorials-hi_64x64.png"));
    case SP_MessageBoxWarning:
        return QIcon(QStringLiteral(":/images/v2/warning-hi_64x64.png"));
    case SP_MessageBoxQuestion:
        return QIcon(QStringLiteral(":/images/v2/help-hi_64x64.png"));
    case SP_LineEditClearButton:
    {
        QIcon clear;
        clear.addFile(QStringLiteral(":/images/v2/Calls_tab/clear.png"), QSize(16, 16));
        clear.addFile(QStringLiteral(":/images/v2/Calls_tab/clear_32x32.png"), QSize(32, 32));
        return clear;
    }
    default:
        return QProxyStyle::standardIcon(icon, option, widget);
    }
}
