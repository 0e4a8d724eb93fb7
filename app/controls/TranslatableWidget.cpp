#include "TranslatableWidget.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

TranslatableWidget::TranslatableWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

void TranslatableWidget::loadStylesheet() {}

void TranslatableWidget::changeEvent(QEvent* event)
{
    if (event->type() != QEvent::LanguageChange)
    {
        QWidget::changeEvent(event);
        return;
    }
    loadStylesheet();
    loadText();
}

void paintStyleSheetBackground(QWidget* widget)
{
    QStyleOption option;
    option.initFrom(widget);
    QPainter painter(widget);
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}

void TranslatableWidget::paintStyledBackground()
{
    paintStyleSheetBackground(this);
}

TranslatableDialog::TranslatableDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void TranslatableDialog::loadStylesheet() {}

void TranslatableDialog::changeEvent(QEvent* event)
{
    if (event->type() != QEvent::LanguageChange)
    {
        QDialog::changeEvent(event);
        return;
    }
    loadStylesheet();
    loadText();
}
