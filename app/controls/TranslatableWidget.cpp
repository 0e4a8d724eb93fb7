#include "TranslatableWidget.h"

#include <QEvent>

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
