#pragma once

#include <QWizardPage>

class ClickableLabel;
class ContactSelectionListView;
class QLabel;
struct CsvImportData;

// The second page of the CSV import: the file's contacts to check and correct, with "select all",
// "deselect all" and the count of the checked ones. Its commit saves them.
class SelectContactsPage : public QWizardPage
{
    Q_OBJECT
public:
    SelectContactsPage(CsvImportData* data, QWidget* parent);

    void initializePage() override;
    // Back to the first page.
    void cleanupPage() override;
    // At least one contact checked.
    bool isComplete() const override;
    bool validatePage() override;
    void loadText();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void updateSelectedContactsText();
    void unselectAllPressed();
    void selectAllPressed();

private:
    CsvImportData* m_data;
    ClickableLabel* m_selectAll;
    ClickableLabel* m_deselectAll;
    QLabel* m_count;
    ContactSelectionListView* m_table;
};
