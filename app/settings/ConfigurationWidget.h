#pragma once

#include "TranslatableWidget.h"

// The settings dialog. For now an empty "Configuration" dialog; its pages are still to come.
class ConfigurationWidget : public TranslatableDialog
{
    Q_OBJECT
public:
    explicit ConfigurationWidget(QWidget* parent = nullptr);

    void loadText() override;
    // Fills the pages from the stored configuration; there are no pages yet.
    void reloadConfiguration();
};
