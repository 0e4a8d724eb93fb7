#pragma once

#include <QWizardPage>

class ClickableLabel;
class QLabel;
class QLineEdit;
class QPushButton;
struct CsvImportData;

// The first page of the CSV import: the file to import, the example of the format (saved as a
// file by a click on it or the wizard's custom button) and why a file was refused.
class SelectCsvPage : public QWizardPage
{
    Q_OBJECT
public:
    SelectCsvPage(CsvImportData* data, QWidget* parent);

    void initializePage() override;
    // While a refusal is shown, only another file lets the wizard go on.
    bool isComplete() const override;
    // Loads the file into the table of the next page.
    bool validatePage() override;
    void loadText();

public slots:
    void saveCsvExample();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onBrowseButtonClicked();

private:
    CsvImportData* m_data;
    QLabel* m_title;
    QLabel* m_description;
    QLineEdit* m_path;
    QPushButton* m_browse;
    ClickableLabel* m_exampleHeader;
    ClickableLabel* m_exampleData;
    QLabel* m_error;
};
