#pragma once

#include <QWizardPage>

class QLabel;
struct CsvImportData;

// The last page of the CSV import: saves the checked contacts in one batch when it is entered and
// shows the outcome.
class CsvFinishPage : public QWizardPage
{
    Q_OBJECT
public:
    CsvFinishPage(CsvImportData* data, QWidget* parent);

    void initializePage() override;

private:
    CsvImportData* m_data;
    QLabel* m_picture;
    QLabel* m_status;
    QLabel* m_result;
};
