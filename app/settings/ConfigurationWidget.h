#pragma once

#include "TranslatableWidget.h"

#include <QList>

class ConfigurationPage;
class ConfigurationTabWidget;
class QPushButton;

// The settings dialog: the tabs of the settings pages with Cancel and Save. Save stores the
// pages shown since the dialog was made and closes it; a page that refuses keeps it open. The
// window's close button neither saves nor cancels.
class ConfigurationWidget : public TranslatableDialog
{
    Q_OBJECT
public:
    explicit ConfigurationWidget(QWidget* parent = nullptr);
    ~ConfigurationWidget() override;

    void loadText() override;
    void loadStylesheet() override;
    // Shows the pages that may be shown now, fills them from the stored settings and selects
    // the first.
    void reloadConfiguration();
    ConfigurationTabWidget* tabs() const { return m_tabs; }

public slots:
    void save();
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Tab
    {
        int index;
        const char* label;
    };
    void addPage(ConfigurationPage* page, const char* label);

    ConfigurationTabWidget* m_tabs;
    QList<Tab> m_tabLabels;
    QPushButton* m_cancelButton;
    QPushButton* m_saveButton;
};
