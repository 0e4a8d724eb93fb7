#include "LoggingWidget.h"

#include <QLabel>
#include <QVBoxLayout>

LoggingWidget::LoggingWidget(State state, QWidget* parent) : TranslatableWidget(parent), m_state(state)
{
    m_label = new QLabel(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetMaximumSize);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    loadText();
}

void LoggingWidget::loadText()
{
    m_label->setText(m_state == LOGGING_IN ? tr("Loading...") : tr("Stopping..."));
}
