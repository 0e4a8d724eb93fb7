#include "ConfigurationWidget.h"

ConfigurationWidget::ConfigurationWidget(QWidget* parent) : TranslatableDialog(parent)
{
    setObjectName(QStringLiteral("ConfigurationWidget"));
    loadText();
}

void ConfigurationWidget::loadText()
{
    setWindowTitle(tr("Configuration"));
}

void ConfigurationWidget::reloadConfiguration() {}
