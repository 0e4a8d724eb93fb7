#include "CLSqlLiteDbConnection.h"

#include "CLSqliteLock.h"
#include "CLSqliteValues.h"
#include "SqliteStatusCategory.h"

#include <QByteArray>

#include <sqlite3.h>

struct CLSqlLiteDbConnection::Private
{
    QString databaseName;
    sqlite3* handle = nullptr;
    CLSqliteLock lock;
};

namespace
{

CLStatusCode SqliteStatus(int code)
{
    if (code == SQLITE_OK)
        return CLStatusCode();
    return CLStatusCode(code, zel_sql::sqliteCLStatusCategory());
}

int BindVariant(sqlite3_stmt* statement, int index, const QVariant& value)
{
    if (value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (value.type())
    {
    case QVariant::Int:
        return sqlite3_bind_int(statement, index, value.toInt());
    case QVariant::UInt:
    case QVariant::LongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QVariant::Double:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QVariant::String:
    {
        // The variant lives in the caller's vector for the whole run: no copy needed.
        const auto* text = static_cast<const QString*>(value.constData());
        return sqlite3_bind_text16(statement, index, text->utf16(), text->size() * 2, SQLITE_STATIC);
    }
    case QVariant::ByteArray:
    {
        const auto* bytes = static_cast<const QByteArray*>(value.constData());
        if (bytes->isEmpty())
            return sqlite3_bind_zeroblob(statement, index, 0);
        return sqlite3_bind_blob(statement, index, bytes->constData(), bytes->size(), SQLITE_STATIC);
    }
    default:
    {
        const QString text = value.toString();
        return sqlite3_bind_text16(statement, index, text.utf16(), text.size() * 2, SQLITE_TRANSIENT);
    }
    }
}

} // namespace

CLSqlLiteDbConnection::CLSqlLiteDbConnection() : d(new Private) {}

CLSqlLiteDbConnection::~CLSqlLiteDbConnection()
{
    delete d;
}

void CLSqlLiteDbConnection::setDatabaseName(const QString& name)
{
    CLSqliteLock::Scope scope(d->lock, d->handle);
    d->databaseName = name;
}

QString CLSqlLiteDbConnection::databaseName() const
{
    CLSqliteLock::Scope scope(d->lock, d->handle);
    return d->databaseName;
}

CLStatusCode CLSqlLiteDbConnection::open()
{
    CLSqliteLock::Scope scope(d->lock, d->handle);
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(d->databaseName.toUtf8().constData(), &handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK)
    {
        if (handle != nullptr)
            sqlite3_close(handle);
        return SqliteStatus(code);
    }
    d->handle = handle;
    return CLStatusCode();
}

CLStatusCode CLSqlLiteDbConnection::close()
{
    CLSqliteLock::Scope scope(d->lock, d->handle);
    if (d->handle == nullptr)
        return CLStatusCode();
    const int code = sqlite3_close(d->handle);
    if (code != SQLITE_OK)
        return SqliteStatus(code);
    d->handle = nullptr;
    return CLStatusCode();
}

bool CLSqlLiteDbConnection::isValid() const
{
    return d->handle != nullptr;
}

sqlite3* CLSqlLiteDbConnection::unsafeHandle() const
{
    return d->handle;
}

CLStatusCode CLSqlLiteDbConnection::executeStatements(const QString& sql)
{
    CLSqliteLock::Scope scope(d->lock, d->handle);
    return SqliteStatus(sqlite3_exec(d->handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr));
}

CLStatusCode CLSqlLiteDbConnection::beginTransaction()
{
    return executeStatements(QStringLiteral("BEGIN"));
}

CLStatusCode CLSqlLiteDbConnection::commitTransaction()
{
    return executeStatements(QStringLiteral("COMMIT"));
}

CLStatusCode CLSqlLiteDbConnection::rollbackTransaction()
{
    return executeStatements(QStringLiteral("ROLLBACK"));
}

CLStatusCode CLSqlLiteDbConnection::executeQuery(const QString& sql, CLSqlResultHandler* handler,
                                                 QString* rest)
{
    return runQuery(sql, nullptr, handler, rest);
}

CLStatusCode CLSqlLiteDbConnection::executeQuery(const QString& sql, const QVector<QVariant>& parameters,
                                                 CLSqlResultHandler* handler, QString* rest)
{
    return runQuery(sql, &parameters, handler, rest);
}

CLStatusCode CLSqlLiteDbConnection::runQuery(const QString& sql, const QVector<QVariant>* parameters,
                                             CLSqlResultHandler* handler, QString* rest)
{
    if (handler == nullptr)
        return SqliteStatus(SQLITE_MISUSE);
    CLSqliteLock::Scope scope(d->lock, d->handle);
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int code = sqlite3_prepare_v2(d->handle, utf8.constData(), utf8.size(), &statement, &tail);
    if (code != SQLITE_OK)
        return SqliteStatus(code);
    if (statement == nullptr)
        return SqliteStatus(SQLITE_MISUSE);

    if (parameters != nullptr)
    {
        const int count = sqlite3_bind_parameter_count(statement);
        code = count > parameters->size() ? SQLITE_RANGE : SQLITE_OK;
        for (int i = 0; code == SQLITE_OK && i < count; ++i)
            code = BindVariant(statement, i + 1, parameters->at(i));
        if (code != SQLITE_OK)
        {
            sqlite3_finalize(statement);
            return SqliteStatus(code);
        }
    }

    const int columns = sqlite3_column_count(statement);
    QVector<QString> names;
    names.reserve(columns);
    for (int i = 0; i < columns; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(statement, i)));

    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
    {
        QVector<QVariant> values;
        values.reserve(columns);
        for (int i = 0; i < columns; ++i)
            values.append(CLSqliteValues::ReadVariant(statement, i));
        if (!handler->handleRow(names, values))
        {
            sqlite3_finalize(statement);
            return SqliteStatus(SQLITE_ABORT);
        }
    }
    if (code != SQLITE_DONE)
    {
        sqlite3_finalize(statement);
        return SqliteStatus(code);
    }
    code = sqlite3_finalize(statement);
    if (code == SQLITE_OK && rest != nullptr)
    {
        const int used = static_cast<int>(tail - utf8.constData());
        const QString remaining = QString::fromUtf8(utf8.constData() + used, utf8.size() - used).trimmed();
        *rest = remaining.isEmpty() ? QString() : remaining;
    }
    return SqliteStatus(code);
}

int CLSqlLiteDbConnection::numAffectedRows() const
{
    CLSqliteLock::Scope scope(d->lock, d->handle);
    return d->handle != nullptr ? sqlite3_changes(d->handle) : 0;
}

QVariant CLSqlLiteDbConnection::lastInsertedId() const
{
    CLSqliteLock::Scope scope(d->lock, d->handle);
    const sqlite3_int64 id = d->handle != nullptr ? sqlite3_last_insert_rowid(d->handle) : 0;
    if (id == 0)
        return QVariant();
    return QVariant(static_cast<qlonglong>(id));
}

namespace zel_sql
{

namespace
{

QString Printed(const char* format, const QString* text)
{
    const QByteArray utf8 = text != nullptr ? text->toUtf8() : QByteArray();
    char* printed = sqlite3_mprintf(format, text != nullptr ? utf8.constData() : nullptr);
    const QString result = QString::fromUtf8(printed);
    sqlite3_free(printed);
    return result;
}

} // namespace

QString escapedText(const QString& text)
{
    return Printed("%q", &text);
}

QString quotedText(const QString& text)
{
    return Printed("%Q", text.isNull() ? nullptr : &text);
}

} // namespace zel_sql
