#pragma once

#include <QString>

class Communicator;
class ContactSelectionModel;
class QWidget;

// How the CSV import asks for file names: Qt's file dialogs, unless a test puts its own answers in
// their place.
class CsvFileDialogs
{
public:
    virtual ~CsvFileDialogs() = default;

    // An empty name when the user gave none.
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter);
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter);
};

// What the pages of the CSV import share: the core, the table's model (a child of the wizard) and
// the file dialogs (not owned).
struct CsvImportData
{
    Communicator* communicator = nullptr;
    ContactSelectionModel* model = nullptr;
    CsvFileDialogs* dialogs = nullptr;
};
