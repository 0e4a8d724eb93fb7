#include "CLSqliteValues.h"

#include "CLBuffer.h"
#include "CLDouble.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "CLString.h"
#include "CLTextCodec.h"

#include <QByteArray>
#include <QString>

#include <climits>
#include <sqlite3.h>

namespace CLSqliteValues
{

namespace
{

bool FitsInInt(sqlite3_int64 value)
{
    return value >= INT_MIN && value <= INT_MAX;
}

} // namespace

CLObject* ReadObject(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column))
    {
    case SQLITE_INTEGER:
    {
        const sqlite3_int64 value = sqlite3_column_int64(statement, column);
        if (FitsInInt(value))
            return new CLInteger(static_cast<int>(value));
        return new CLInt64(value);
    }
    case SQLITE_FLOAT:
        return new CLDouble(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int bytes = sqlite3_column_bytes(statement, column);
        if (text == nullptr)
            return nullptr;
        return new CLString(text, static_cast<unsigned long>(bytes), CLFixedString::CONVERSION_UTF8);
    }
    case SQLITE_BLOB:
    {
        const void* data = sqlite3_column_blob(statement, column);
        const int bytes = sqlite3_column_bytes(statement, column);
        return new CLBuffer(data, static_cast<std::size_t>(bytes));
    }
    default:
        return nullptr;
    }
}

QVariant ReadVariant(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column))
    {
    case SQLITE_INTEGER:
    {
        const sqlite3_int64 value = sqlite3_column_int64(statement, column);
        if (FitsInInt(value))
            return QVariant(static_cast<int>(value));
        return QVariant(static_cast<qlonglong>(value));
    }
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int bytes = sqlite3_column_bytes(statement, column);
        return QVariant(QString::fromUtf8(text, bytes));
    }
    case SQLITE_BLOB:
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        const int bytes = sqlite3_column_bytes(statement, column);
        return QVariant(QByteArray(data, bytes));
    }
    default:
        return QVariant();
    }
}

int BindObject(sqlite3_stmt* statement, int index, const CLObject* value, OtherKinds others)
{
    if (value == nullptr)
        return sqlite3_bind_null(statement, index);
    if (const auto* text = dynamic_cast<const CLString*>(value))
    {
        // One conversion buffer per thread, reused: SQLite copies the text.
        thread_local CLBuffer utf8;
        if (!ToUtf8(*text, utf8))
            return SQLITE_NOMEM;
        return sqlite3_bind_text(statement, index, reinterpret_cast<const char*>(utf8.GetData()),
                                 static_cast<int>(utf8.GetPosition() - 1), SQLITE_TRANSIENT);
    }
    if (const auto* integer = dynamic_cast<const CLInteger*>(value))
        return sqlite3_bind_int(statement, index, integer->Value());
    if (const auto* integer64 = dynamic_cast<const CLInt64*>(value))
    {
        long long number = 0;
        integer64->GetValue(number);
        return sqlite3_bind_int64(statement, index, number);
    }
    if (const auto* real = dynamic_cast<const CLDouble*>(value))
    {
        double number = 0.0;
        real->GetValue(number);
        return sqlite3_bind_double(statement, index, number);
    }
    if (const auto* buffer = dynamic_cast<const CLBuffer*>(value))
    {
        // A null data pointer would bind NULL; an empty buffer is an empty blob.
        if (buffer->GetPosition() == 0)
            return sqlite3_bind_zeroblob(statement, index, 0);
        return sqlite3_bind_blob64(statement, index, buffer->GetData(), buffer->GetPosition(), SQLITE_STATIC);
    }
    if (others == NULL_FOR_OTHER_KINDS)
        return sqlite3_bind_null(statement, index);
    return SQLITE_MISMATCH;
}

bool ToUtf8(const CLString& text, CLBuffer& utf8)
{
    utf8.Reset();
    return CLTextCodec::AppendUtf8Once(text, utf8, true);
}

bool PathBytes(const CLString& path, CLBuffer& bytes)
{
    bytes.Reset();
    for (unsigned long i = 0; i < path.Length(); ++i)
    {
        // Wider than a byte: code points, which the shared rule encodes.
        if (static_cast<unsigned long>(path.ToUnicode()[i]) > 0xFF)
            return CLTextCodec::AppendUtf8Once(path, bytes, true);
    }
    return path.ToMultiByte(bytes, CLFixedString::CONVERSION_LATIN1, true);
}

QString LikeEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar unit : text)
    {
        if (unit == QLatin1Char('\\') || unit == QLatin1Char('%') || unit == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(unit);
    }
    return escaped;
}

} // namespace CLSqliteValues
