#pragma once

#include "CLContact.h"
#include "CLStatusCategory.h"
#include "CLStatusCode.h"

#include <QAbstractTableModel>
#include <QList>

class Communicator;
class ContactSelectionModelImpl;

namespace zel
{

// The codes of the category "CsvImportError": why a CSV file cannot be imported.
enum CsvImportError
{
    CSV_IMPORT_SUCCESS = 0,
    CSV_IMPORT_ERR_INVALID_FILE = 1,
    CSV_IMPORT_ERR_NO_VALID_COLUMNS = 2,
    CSV_IMPORT_ERR_NO_CONTACTS = 3,
    CSV_IMPORT_ERR_TOO_MANY_CONTACTS = 4,
    // Larger than ContactSelectionModel::MAX_FILE_SIZE.
    CSV_IMPORT_ERR_FILE_TOO_LARGE = 5,
};

// A code of "CsvImportError"; 0 gives the default category's success.
CLStatusCode makeCLStatusCode(CsvImportError code);

} // namespace zel

// The category "CsvImportError": its texts are not translated; only 0 is not an error.
class CsvImportErrorCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
};

// The one instance, created on first use.
const CLStatusCategory& csvImportErrorCLStatusCategory();

// The contacts of a CSV file for the user to check before they are imported: the file is parsed by
// the contacts core's import engine on its own thread, and its contacts arrive here one by one, as
// rows in file order. Each row is validated (a number or an e-mail address, numbers made of an
// optional "+" and up to 16 digits and spaces); only valid rows can be checked, and only checked
// valid rows are handed back. Names and the mobile number can be corrected in place. Columns: the
// check box, first name, last name, mobile number. GUI thread only.
class ContactSelectionModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        COLUMN_CHECK = 0,
        COLUMN_FIRST_NAME = 1,
        COLUMN_LAST_NAME = 2,
        COLUMN_PHONE = 3,
        COLUMN_COUNT = 4,
    };

    // The maximum number of contacts at creation.
    static constexpr int DEFAULT_MAXIMUM_CONTACTS = 5000;
    // The largest file read, in bytes: the parse holds the mapped values of every line at once.
    static constexpr qint64 MAX_FILE_SIZE = 64 * 1024 * 1024;

    ContactSelectionModel(Communicator& communicator, QObject* parent);
    // Waits for a running parse to stop.
    ~ContactSelectionModel() override;

    // Starts the parse of the file in place of the current one, whose rows go. On any failure the
    // rows and the running parse stay as they were: SC_INVALID_ARGUMENT without a name, a code of
    // "CsvImportError" for a file that cannot be read, names none of the accepted columns, has no
    // data line or more than the maximum, SC_UNKNOWN when the parse cannot start. Returns once an
    // earlier parse has stopped; rows it still had under way are dropped.
    CLStatusCode loadCsvFile(const QString& fileName);

    int maximumContacts() const;
    // Values below 1 are ignored.
    void setMaximumContacts(int maximum);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The check state (any column; an invalid row cannot be checked) and the edit role (names and
    // the mobile number; an empty number removes it).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Checks or unchecks every valid row.
    void selectAllContacts(bool select);
    // The rows checked and valid.
    int numberSelectedContacts() const;
    // Appends the contacts of the rows checked and valid, in row order.
    void selectedContacts(QList<CLContact>& contacts) const;

private:
    friend class ContactSelectionModelImpl;
    ContactSelectionModelImpl* d;
};
