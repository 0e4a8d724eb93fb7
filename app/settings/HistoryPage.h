#pragma once

#include "ConfigurationPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The "History" page, shown while logged in: how long the call history is kept, a clearing of
// the whole history on Save, and an export of the call history to a CSV file that works at once.
class HistoryPage : public ConfigurationPage
{
    Q_OBJECT
public:
    // The retention choices; the stored value is the index.
    enum Retention
    {
        RETENTION_NO_RECORD = 0,
        RETENTION_ALL = 7,
    };

    explicit HistoryPage(QWidget* parent = nullptr);

    // Sets the texts and refills the retention choices, which selects "No record": only loadPage
    // calls it, right before selecting the stored choice.
    void loadText();
    bool savePage() override;
    void loadPage() override;
    void tabChanged(bool selected) override;
    bool canShowPage() override;

public slots:
    void exportHistoryButtonClicked();

private:
    // Shows the message below the export button, coloured by its severity ("info" or "error").
    void showExportMessage(const QString& text, const char* severity);

    QLabel* m_optionLabel;
    QComboBox* m_retention;
    QCheckBox* m_clearHistory;
    QPushButton* m_exportButton;
    QLabel* m_exportMessage;
};
