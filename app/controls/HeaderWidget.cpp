#include "HeaderWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

HeaderWidget::HeaderWidget(QWidget* parent)
    : TranslatableWidget(parent), m_title(new QLabel(this)), m_close(new QToolButton(this))
{
    setObjectName(QStringLiteral("headerWidget"));
    m_title->setObjectName(QStringLiteral("titleText"));
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_close, 0);
    loadText();
    connect(m_close, &QToolButton::clicked, this, &HeaderWidget::closePressed);
}

void HeaderWidget::showCloseButton(bool show)
{
    m_close->setVisible(show);
}

void HeaderWidget::loadText()
{
    m_close->setToolTip(tr("Close"));
}

void HeaderWidget::setTitleText(const QString& text)
{
    m_title->setText(text);
}

void HeaderWidget::closePressed()
{
    emit closeButtonPressed();
}

void HeaderWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragStart = event->pos();
    setAttribute(Qt::WA_MouseTracking, true);
}

void HeaderWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !parentWidget())
        return;
    parentWidget()->move(mapToGlobal(event->pos() - m_dragStart));
}

void HeaderWidget::mouseReleaseEvent(QMouseEvent*)
{
    setAttribute(Qt::WA_MouseTracking, false);
}

void HeaderWidget::paintEvent(QPaintEvent*)
{
    paintStyledBackground();
}
