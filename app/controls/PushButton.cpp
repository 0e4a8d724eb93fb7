#include "PushButton.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>

PushButton::PushButton(QWidget* parent) : QToolButton(parent)
{
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
}

PushButton::PushButton(const QString& text, QWidget* parent) : PushButton(parent)
{
    setText(text);
}

void PushButton::setCustomState(int state)
{
    m_customState = state;
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void PushButton::setBadgeTextColor(const QColor& color)
{
    m_badgeTextColor = color;
    update();
}

void PushButton::setBadgeBaseColor(const QColor& color)
{
    m_badgeBaseColor = color;
    update();
}

void PushButton::setBadgeCorner(Qt::Corner corner)
{
    m_badgeCorner = corner;
    update();
}

void PushButton::setBadgeMarginSize(const QSize& size)
{
    m_badgeMarginSize = size;
    update();
}

bool PushButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !isEnabled())
    {
        event->accept();
        return true;
    }
    return QToolButton::event(event);
}

void PushButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (m_customState == 0 || !m_badgeBaseColor.isValid())
        return;

    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QRect button = option.rect;

    QPainter painter(this);
    QString text;
    QRect badge;
    if (m_customState < 0)
    {
        const int side = painter.fontMetrics().ascent();
        badge = QRect(0, 0, side, side);
    }
    else
    {
        text = QString::number(m_customState);
        badge = painter.fontMetrics().boundingRect(text);
        if (badge.width() < badge.height())
            badge.setWidth(badge.height());
    }
    const int dx = m_badgeMarginSize.width();
    const int dy = m_badgeMarginSize.height();
    switch (m_badgeCorner)
    {
    case Qt::TopLeftCorner:
        badge.moveTopLeft(button.topLeft() + QPoint(dx, dy));
        break;
    case Qt::TopRightCorner:
        badge.moveTopRight(QPoint(button.right() - dx, button.top() + dy));
        break;
    case Qt::BottomLeftCorner:
        badge.moveBottomLeft(QPoint(button.left() + dx, button.bottom() - dy));
        break;
    case Qt::BottomRightCorner:
        badge.moveBottomRight(button.bottomRight() - QPoint(dx, dy));
        break;
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_badgeBaseColor);
    painter.setBrush(QBrush(m_badgeBaseColor, Qt::SolidPattern));
    painter.drawRoundedRect(badge, 100, 100, Qt::AbsoluteSize);
    painter.restore();

    if (m_badgeTextColor.isValid())
        painter.setPen(m_badgeTextColor);
    if (!text.isEmpty())
        painter.drawText(badge, Qt::AlignCenter, text);
}
