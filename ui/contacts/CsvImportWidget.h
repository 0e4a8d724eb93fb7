#pragma once

#include <QWizard>

class CsvFileDialogs;
class CsvImportWidgetImpl;

// The wizard that imports contacts from a CSV file: pick a file (or save an example of the
// format), check and correct its contacts, save the checked ones as the user's own contacts in
// one batch. Contacts are saved only when the last page is entered; closing the window at any page
// ends the wizard. Deleting it waits for a parse that still runs.
class CsvImportWidget : public QWizard
{
    Q_OBJECT
public:
    enum Page
    {
        PAGE_SELECT_FILE = 0,
        PAGE_SELECT_CONTACTS = 1,
        PAGE_FINISH = 2,
    };

    explicit CsvImportWidget(QWidget* parent = nullptr);
    ~CsvImportWidget() override;

    void loadText();
    // Puts other file dialogs in place of Qt's (not owned; null gives Qt's back).
    void setFileDialogs(CsvFileDialogs* dialogs);

protected:
    void changeEvent(QEvent* event) override;

private:
    CsvImportWidgetImpl* d;
};
