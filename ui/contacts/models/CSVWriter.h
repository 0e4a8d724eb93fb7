#pragma once

#include "CLStatusCategory.h"
#include "CLStatusCode.h"

#include <QString>
#include <Qt>

class QAbstractItemModel;
class QItemSelectionModel;
class QTextStream;

namespace zel
{

// The codes of the category "csv_writer".
enum CSVWriterError
{
    CSV_WRITER_SUCCESS = 0,
    // The file could not be opened for writing; nothing was written.
    CSV_WRITER_ERR_OPEN_FAILED = 1,
    // The stream or the file reported an error: the text may be incomplete.
    CSV_WRITER_ERR_WRITE_FAILED = 2,
};

// A code of "csv_writer"; 0 gives the default category's success.
CLStatusCode makeCLStatusCode(CSVWriterError code);

} // namespace zel

// The category "csv_writer": the base texts; only 0 is not an error.
class CSVWriterCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
};

// The one instance, created on first use.
const CLStatusCategory& csvWriterCLStatusCategory();

// Writes an item model as comma-separated values: an optional header line from the model's header
// data, then one line per record. Every cell is put between the quote texts, a quote text inside a
// cell doubled (RFC 4180); cells are joined by the separator and each line ends with a line feed.
// With the defaults a record is a row, the cells its columns' display texts, the separator ";" and
// the quote '"'. Files are written in UTF-8 without a byte-order mark.
class CSVWriter
{
public:
    CSVWriter();
    ~CSVWriter();

    int dataRole() const { return m_dataRole; }
    void setDataRole(int role) { m_dataRole = role; }
    int headerRole() const { return m_headerRole; }
    void setHeaderRole(int role) { m_headerRole = role; }
    // Horizontal: records are rows and cells are columns; vertical swaps the two.
    Qt::Orientation orientation() const { return m_orientation; }
    void setOrientation(Qt::Orientation orientation) { m_orientation = orientation; }
    QString separator() const { return m_separator; }
    void setSeparator(const QString& separator) { m_separator = separator; }
    QString quote() const { return m_quote; }
    void setQuote(const QString& quote) { m_quote = quote; }
    bool writeHeaders() const { return m_writeHeaders; }
    void setWriteHeaders(bool write) { m_writeHeaders = write; }
    // 1 or more fixes the number of header cells; 0 or less takes it from the model.
    int nHeaders() const { return m_nHeaders; }
    void setNHeaders(int count) { m_nHeaders = count; }

    // Writes the records whose first cell the selection holds, every record without a selection.
    // SC_INVALID_ARGUMENT without a model; "csv_writer" 2 when the stream reports an error.
    CLStatusCode writeToStream(QTextStream& stream, QItemSelectionModel* selection,
                               QAbstractItemModel* model);
    // Every record; SC_INVALID_ARGUMENT also for a model without columns.
    CLStatusCode writeToStream(QTextStream& stream, QAbstractItemModel* model);
    // Replaces the file with the selected records. SC_INVALID_ARGUMENT, with no file touched,
    // without a name, a model or a selection; "csv_writer" 1 when the file cannot be opened (nothing
    // is written), 2 when writing or closing it fails.
    CLStatusCode writeToFile(const QString& fileName, QItemSelectionModel* selection,
                             QAbstractItemModel* model);
    // Replaces the file with every record. A model without columns leaves the file empty and gives
    // SC_INVALID_ARGUMENT; otherwise as above.
    CLStatusCode writeToFile(const QString& fileName, QAbstractItemModel* model);

private:
    QString field(const QString& text) const;
    // Opens and truncates the file, writes the records unless a model without columns is refused,
    // closes it.
    CLStatusCode writeFile(const QString& fileName, QItemSelectionModel* selection, QAbstractItemModel* model,
                           bool needsColumns);

    int m_dataRole = Qt::DisplayRole;
    int m_headerRole = Qt::DisplayRole;
    Qt::Orientation m_orientation = Qt::Horizontal;
    QString m_separator;
    QString m_quote;
    bool m_writeHeaders = true;
    int m_nHeaders = -1;
};
