#include "CSVWriter.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QItemSelectionModel>
#include <QStringList>
#include <QTextStream>

namespace
{

CLStatusCode invalidArgument()
{
    return zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
}

bool hasColumns(const QAbstractItemModel& model)
{
    return model.columnCount(QModelIndex()) >= 1;
}

} // namespace

const char* CSVWriterCategory::name() const
{
    return "csv_writer";
}

const char* CSVWriterCategory::errorDescription(int code, bool* genericText) const
{
    return CLStatusCategory::errorDescription(code, genericText);
}

const CLStatusCategory& csvWriterCLStatusCategory()
{
    static const CSVWriterCategory category;
    return category;
}

CLStatusCode zel::makeCLStatusCode(CSVWriterError code)
{
    if (code == CSV_WRITER_SUCCESS)
        return CLStatusCode();
    return CLStatusCode(code, csvWriterCLStatusCategory());
}

CSVWriter::CSVWriter() : m_separator(QStringLiteral(";")), m_quote(QStringLiteral("\"")) {}

CSVWriter::~CSVWriter() = default;

QString CSVWriter::field(const QString& text) const
{
    QString escaped = text;
    if (!m_quote.isEmpty())
        escaped.replace(m_quote, m_quote + m_quote);
    return m_quote + escaped + m_quote;
}

CLStatusCode CSVWriter::writeToStream(QTextStream& stream, QItemSelectionModel* selection,
                                      QAbstractItemModel* model)
{
    if (model == nullptr)
        return invalidArgument();
    const bool horizontal = m_orientation == Qt::Horizontal;
    const int headerCount = m_nHeaders >= 1 ? m_nHeaders
                            : horizontal    ? model->columnCount(QModelIndex())
                                            : model->rowCount(QModelIndex());
    if (headerCount >= 1 && m_writeHeaders)
    {
        QStringList cells;
        for (int section = 0; section < headerCount; ++section)
            cells.append(
                field(model->headerData(section, m_orientation, m_headerRole).toString().simplified()));
        stream << cells.join(m_separator) << Qt::endl;
    }

    for (QModelIndex record = model->index(0, 0); record.isValid();
         record = horizontal ? record.sibling(record.row() + 1, record.column())
                             : record.sibling(record.row(), record.column() + 1))
    {
        if (selection != nullptr && !selection->isSelected(record))
            continue;
        QStringList cells;
        for (QModelIndex cell = record; cell.isValid();
             cell = horizontal ? cell.sibling(cell.row(), cell.column() + 1)
                               : cell.sibling(cell.row() + 1, cell.column()))
            cells.append(field(model->data(cell, m_dataRole).toString()));
        stream << cells.join(m_separator) << Qt::endl;
    }
    if (stream.status() != QTextStream::Ok)
        return zel::makeCLStatusCode(zel::CSV_WRITER_ERR_WRITE_FAILED);
    return CLStatusCode();
}

CLStatusCode CSVWriter::writeToStream(QTextStream& stream, QAbstractItemModel* model)
{
    if (model == nullptr || !hasColumns(*model))
        return invalidArgument();
    return writeToStream(stream, nullptr, model);
}

CLStatusCode CSVWriter::writeToFile(const QString& fileName, QItemSelectionModel* selection,
                                    QAbstractItemModel* model)
{
    if (model == nullptr || selection == nullptr || fileName.isEmpty())
        return invalidArgument();
    return writeFile(fileName, selection, model, false);
}

CLStatusCode CSVWriter::writeToFile(const QString& fileName, QAbstractItemModel* model)
{
    if (model == nullptr || fileName.isEmpty())
        return invalidArgument();
    return writeFile(fileName, nullptr, model, true);
}

CLStatusCode CSVWriter::writeFile(const QString& fileName, QItemSelectionModel* selection,
                                  QAbstractItemModel* model, bool needsColumns)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return zel::makeCLStatusCode(zel::CSV_WRITER_ERR_OPEN_FAILED);
    CLStatusCode result = invalidArgument();
    if (!needsColumns || hasColumns(*model))
    {
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        result = writeToStream(stream, selection, model);
    }
    // Closing writes what the file still buffers; a failure there is a failed write too.
    file.close();
    if (result.isNonError() && file.error() != QFileDevice::NoError)
        return zel::makeCLStatusCode(zel::CSV_WRITER_ERR_WRITE_FAILED);
    return result;
}
