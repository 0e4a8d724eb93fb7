#include "CLObjectStoreConnectionImplementation.h"

#include "CLBuffer.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "CLSqliteValues.h"
#include "SqliteStatusCategory.h"

#include <cerrno>
#include <cstring>
#include <sqlite3.h>

namespace
{

CLStatusCode SqliteStatus(int code)
{
    if (code == SQLITE_OK)
        return CLStatusCode();
    return CLStatusCode(code, sqliteCLStatusCategory());
}

// Puts result column i of the current row under the i-th name; NULL puts nothing.
void FillRecord(sqlite3_stmt* statement, const CLList<CLString>& columns, CLObjectHashMap& row)
{
    const int count = sqlite3_column_count(statement);
    int index = 0;
    for (const CLString* name : columns)
    {
        if (index >= count)
            break;
        if (CLObject* value = CLSqliteValues::ReadObject(statement, index))
            row.Put(*name, value);
        ++index;
    }
}

} // namespace

CLObjectStoreConnectionImplementation::CLObjectStoreConnectionImplementation(const CLString& path)
    : m_path(path)
{
}

CLObjectStoreConnectionImplementation::~CLObjectStoreConnectionImplementation()
{
    FinalizeKept();
}

int CLObjectStoreConnectionImplementation::Prepare(const CLString& sql, const Parameters& parameters,
                                                   bool read, sqlite3_stmt** statement)
{
    *statement = nullptr;
    CLBuffer utf8;
    if (!CLSqliteValues::ToUtf8(sql, utf8))
        return SQLITE_NOMEM;
    const char* text = reinterpret_cast<const char*>(utf8.GetData());
    if (read)
    {
        for (auto kept = m_keptReads.begin(); kept != m_keptReads.end(); ++kept)
        {
            if (std::strcmp(sqlite3_sql(*kept), text) == 0)
            {
                *statement = *kept;
                m_keptReads.erase(kept);
                break;
            }
        }
    }
    if (*statement == nullptr)
    {
        const int code = sqlite3_prepare_v2(m_handle, text, -1, statement, nullptr);
        if (code != SQLITE_OK)
            return code;
        if (*statement == nullptr)
            return SQLITE_MISUSE;
    }
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        const int code = CLSqliteValues::BindObject(*statement, static_cast<int>(i + 1), parameters[i],
                                                    CLSqliteValues::REFUSE_OTHER_KINDS);
        if (code != SQLITE_OK)
        {
            if (read)
                KeepRead(*statement);
            else
                sqlite3_finalize(*statement);
            *statement = nullptr;
            return code;
        }
    }
    return SQLITE_OK;
}

void CLObjectStoreConnectionImplementation::KeepRead(sqlite3_stmt* statement)
{
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (m_keptReads.size() == kKeptReads)
    {
        sqlite3_finalize(m_keptReads.front());
        m_keptReads.erase(m_keptReads.begin());
    }
    m_keptReads.push_back(statement);
}

void CLObjectStoreConnectionImplementation::FinalizeKept()
{
    for (sqlite3_stmt* statement : m_keptReads)
        sqlite3_finalize(statement);
    m_keptReads.clear();
}

CLStatusCode CLObjectStoreConnectionImplementation::Open(bool create)
{
    CLSqliteLock::Scope scope(m_lock, m_handle);
    CLBuffer path;
    if (!CLSqliteValues::PathBytes(m_path, path))
        return zel::makeCLStatusCode(zel::SC_NO_MEMORY);
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(reinterpret_cast<const char*>(path.GetData()), &handle, flags, nullptr);
    if (code != SQLITE_OK)
    {
        if (handle != nullptr)
            sqlite3_close(handle);
        return SqliteStatus(code);
    }
    m_handle = handle;
    return CLStatusCode();
}

CLStatusCode CLObjectStoreConnectionImplementation::Close()
{
    CLSqliteLock::Scope scope(m_lock, m_handle);
    if (m_handle == nullptr)
        return CLStatusCode();
    FinalizeKept();
    const int code = sqlite3_close(m_handle);
    if (code != SQLITE_OK)
        return SqliteStatus(code);
    m_handle = nullptr;
    return CLStatusCode();
}

int CLObjectStoreConnectionImplementation::Remember(int code)
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE || m_handle == nullptr)
        return code;
    // The system error as the failing call left it, for an I/O failure whose error SQLite did not
    // keep (a write past the file-size limit or a quota comes back so).
    const int left = errno;
    if (m_failure.code != SQLITE_OK)
        return code;
    m_failure.code = sqlite3_extended_errcode(m_handle);
    m_failure.systemError = sqlite3_system_errno(m_handle);
    if (m_failure.systemError == 0 && (m_failure.code & 0xFF) == SQLITE_IOERR)
        m_failure.systemError = left;
    m_failure.message.SetText(sqlite3_errmsg(m_handle), CLFixedString::CONVERSION_UTF8);
    return code;
}

void CLObjectStoreConnectionImplementation::ForgetFailure()
{
    CLSqliteLock::Scope scope(m_lock, m_handle);
    m_failure = Failure();
}

CLObjectStoreConnectionImplementation::Failure CLObjectStoreConnectionImplementation::FirstFailure()
{
    CLSqliteLock::Scope scope(m_lock, m_handle);
    return m_failure;
}

bool CLObjectStoreConnectionImplementation::IsReadOnly()
{
    CLSqliteLock::Scope scope(m_lock, m_handle);
    return m_handle != nullptr && sqlite3_db_readonly(m_handle, "main") == 1;
}

CLStatusCode CLObjectStoreConnectionImplementation::Query(const char* sql, QList<QVector<QVariant>>& rows)
{
    CLSqliteLock::Scope scope(m_lock, m_handle);
    sqlite3_stmt* statement = nullptr;
    int code = Remember(sqlite3_prepare_v2(m_handle, sql, -1, &statement, nullptr));
    if (code != SQLITE_OK)
        return SqliteStatus(code);
    if (statement == nullptr)
        return SqliteStatus(SQLITE_MISUSE);
    const int count = sqlite3_column_count(statement);
    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
    {
        QVector<QVariant> values;
        values.reserve(count);
        for (int i = 0; i < count; ++i)
            values.append(CLSqliteValues::ReadVariant(statement, i));
        rows.append(values);
    }
    Remember(code);
    sqlite3_finalize(statement);
    return SqliteStatus(code == SQLITE_DONE ? SQLITE_OK : code);
}

template <class Sink>
bool CLObjectStoreConnectionImplementation::QueryRows(const CLString& sql, const Parameters& parameters,
                                                      bool firstOnly, Sink sink)
{
    CLSqliteLock::Scope scope(m_lock, m_handle);
    sqlite3_stmt* statement = nullptr;
    if (Remember(Prepare(sql, parameters, true, &statement)) != SQLITE_OK)
        return false;
    int code;
    bool anyRow = false;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
    {
        anyRow = true;
        if (!sink(statement))
        {
            code = SQLITE_NOMEM;
            break;
        }
        if (firstOnly)
            break;
    }
    Remember(code);
    KeepRead(statement);
    return firstOnly ? anyRow : code == SQLITE_DONE;
}

bool CLObjectStoreConnectionImplementation::Query(const CLString& sql, const CLList<CLString>& columns,
                                                  CLObjectHashMap& row)
{
    return Query(sql, Parameters(), columns, row);
}

bool CLObjectStoreConnectionImplementation::Query(const CLString& sql, const Parameters& parameters,
                                                  const CLList<CLString>& columns, CLObjectHashMap& row)
{
    return QueryRows(sql, parameters, true,
                     [&](sqlite3_stmt* statement)
                     {
                         FillRecord(statement, columns, row);
                         return true;
                     });
}

bool CLObjectStoreConnectionImplementation::Query(const CLString& sql, const CLList<CLString>& columns,
                                                  CLList<CLObjectHashMap>& rows)
{
    return Query(sql, Parameters(), columns, rows);
}

bool CLObjectStoreConnectionImplementation::Query(const CLString& sql, const Parameters& parameters,
                                                  const CLList<CLString>& columns,
                                                  CLList<CLObjectHashMap>& rows)
{
    return QueryRows(sql, parameters, false,
                     [&](sqlite3_stmt* statement)
                     {
                         auto* row = new CLObjectHashMap(16, 0.75f);
                         if (row == nullptr)
                             return false;
                         FillRecord(statement, columns, *row);
                         if (!rows.Add(row))
                         {
                             delete row;
                             return false;
                         }
                         return true;
                     });
}

CLStatusCode CLObjectStoreConnectionImplementation::Execute(const CLString& sql, const Parameters& parameters)
{
    CLSqliteLock::Scope scope(m_lock, m_handle);
    sqlite3_stmt* statement = nullptr;
    int code = Remember(Prepare(sql, parameters, false, &statement));
    if (code == SQLITE_NOMEM)
        return zel::makeCLStatusCode(zel::SC_NO_MEMORY);
    if (code != SQLITE_OK)
        return SqliteStatus(code);
    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
    {
    }
    Remember(code);
    const int finalized = sqlite3_finalize(statement);
    return SqliteStatus(code == SQLITE_DONE ? finalized : code);
}

CLStatusCode CLObjectStoreConnectionImplementation::ExecuteScript(const CLString& sql)
{
    CLSqliteLock::Scope scope(m_lock, m_handle);
    CLBuffer utf8;
    if (!CLSqliteValues::ToUtf8(sql, utf8))
        return zel::makeCLStatusCode(zel::SC_NO_MEMORY);
    return SqliteStatus(Remember(
        sqlite3_exec(m_handle, reinterpret_cast<const char*>(utf8.GetData()), nullptr, nullptr, nullptr)));
}

bool CLObjectStoreConnectionImplementation::AsQueryString(const CLObject* value, CLString* out)
{
    if (value == nullptr || out == nullptr)
        return false;
    if (const auto* text = dynamic_cast<const CLString*>(value))
    {
        CLBuffer utf8;
        if (!CLSqliteValues::ToUtf8(*text, utf8))
            return false;
        char* quoted = sqlite3_mprintf("'%q'", reinterpret_cast<const char*>(utf8.GetData()));
        if (quoted == nullptr)
            return false;
        out->Empty();
        out->SetText(quoted, CLFixedString::CONVERSION_UTF8);
        sqlite3_free(quoted);
        return true;
    }
    if (const auto* integer = dynamic_cast<const CLInteger*>(value))
    {
        out->Empty();
        out->AppendValue(integer->Value());
        return true;
    }
    if (const auto* integer64 = dynamic_cast<const CLInt64*>(value))
    {
        long long number = 0;
        integer64->GetValue(number);
        out->Empty();
        out->AppendInt64(number);
        return true;
    }
    return false;
}

long long CLObjectStoreConnectionImplementation::LastInsertRowId() const
{
    return m_handle != nullptr ? sqlite3_last_insert_rowid(m_handle) : 0;
}
