#pragma once

#include "CLSqlResultHandler.h"
#include "CLStatusCode.h"

#include <QString>
#include <QVariant>
#include <QVector>

struct sqlite3;

// An SQLite connection for Qt text: open a database by file name, run statements and
// transactions, and run queries whose rows go one at a time to a CLSqlResultHandler. Failures are
// SQLite's primary codes in the category "sqlite3". Nothing is logged.
//
// Values of a result row: INTEGER an int when it fits in 32 bits, else a qlonglong; FLOAT a
// double; TEXT a QString from UTF-8; BLOB a QByteArray copy; NULL an invalid variant.
//
// Any thread may use one connection: each operation runs under the connection's recursive lock,
// and a thread that began a transaction holds it until the transaction ends.
class CLSqlLiteDbConnection
{
public:
    CLSqlLiteDbConnection();
    // Does not close the database: the owner calls close first.
    ~CLSqlLiteDbConnection();
    CLSqlLiteDbConnection(const CLSqlLiteDbConnection&) = delete;
    CLSqlLiteDbConnection& operator=(const CLSqlLiteDbConnection&) = delete;

    // Takes effect at the next open.
    void setDatabaseName(const QString& name);
    QString databaseName() const;

    // Opens read-write, creating a missing file.
    CLStatusCode open();
    // Success without a handle; SQLITE_BUSY (the handle kept) while statements are open.
    CLStatusCode close();
    bool isValid() const;
    // The raw handle for direct use of SQLite; null while closed. Its user takes care of threads.
    sqlite3* unsafeHandle() const;

    // Every statement of the text in turn until one fails.
    CLStatusCode executeStatements(const QString& sql);
    CLStatusCode beginTransaction();
    CLStatusCode commitTransaction();
    CLStatusCode rollbackTransaction();

    // Runs the first statement of `sql`, handing each row to the handler (required). SQLITE_MISUSE
    // for a text without a statement, SQLITE_ABORT when the handler stops. On success `rest` (when
    // given) receives the trimmed text after the statement, or a null QString when none is left.
    CLStatusCode executeQuery(const QString& sql, CLSqlResultHandler* handler, QString* rest);
    // The same with parameters 1..n bound from the variants: null as NULL, Int as 32 bits, UInt and
    // LongLong as 64 bits, Double, String as UTF-16 text, ByteArray as a blob, anything else as
    // the UTF-16 text of toString. A vector shorter than the statement's parameters is refused with
    // SQLITE_RANGE before anything runs.
    CLStatusCode executeQuery(const QString& sql, const QVector<QVariant>& parameters,
                              CLSqlResultHandler* handler, QString* rest);

    // Rows changed by the last INSERT, UPDATE or DELETE.
    int numAffectedRows() const;
    // The last inserted row id as a qlonglong; an invalid variant before anything was inserted.
    QVariant lastInsertedId() const;

private:
    struct Private;
    CLStatusCode runQuery(const QString& sql, const QVector<QVariant>* parameters,
                          CLSqlResultHandler* handler, QString* rest);
    Private* d;
};

namespace zel_sql
{

// The text with every single quote doubled, nothing added around it (for inside a literal the
// caller quotes itself, such as a LIKE pattern).
QString escapedText(const QString& text);
// A complete literal: NULL for a null QString, otherwise the text in single quotes with every
// single quote doubled.
QString quotedText(const QString& text);

} // namespace zel_sql
