#include "CLObjectStore.h"

#include "CLBuffer.h"
#include "CLDouble.h"
#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "CLSqliteValues.h"
#include "CLStringBuilder.h"
#include "SqliteStatusCategory.h"

#include <climits>
#include <sqlite3.h>

using Parameters = CLObjectStoreConnectionImplementation::Parameters;

struct CLObjectStore::Data
{
    CLObjectStoreConnectionImplementation* connection;
    CLString table;
    CLString query;
};

namespace
{

// Values that can be compared in a condition.
bool IsScalar(const CLObject* value)
{
    return dynamic_cast<const CLString*>(value) != nullptr ||
           dynamic_cast<const CLInteger*>(value) != nullptr ||
           dynamic_cast<const CLInt64*>(value) != nullptr || dynamic_cast<const CLDouble*>(value) != nullptr;
}

// Values that can be written into a column.
bool IsWritable(const CLObject* value)
{
    return IsScalar(value) || dynamic_cast<const CLBuffer*>(value) != nullptr;
}

// Appends `column = ?` for every entry, joined by `separator`, and the values to the parameters.
// False when a value cannot travel.
bool AppendAssignments(CLStringBuilder& sql, const CLObjectHashMap& record, const wchar_t* separator,
                       bool (*accepts)(const CLObject*), Parameters& parameters)
{
    bool first = true;
    for (const CLString* key : record.GetKeys())
    {
        const CLObject* value = record.Get(*key);
        if (!accepts(value))
            return false;
        if (!first)
            sql.Append(CLString(separator));
        first = false;
        sql.Append(*key).Append(CLString(L" = ?"));
        parameters.push_back(value);
    }
    return true;
}

CLString Joined(CLStringBuilder& sql)
{
    const CLString* text = sql.AsString();
    return text != nullptr ? *text : CLString();
}

// "<verb> <table> (a, b) VALUES (?, ?)" for the columns in their order.
CLString InsertStatement(const wchar_t* verb, const CLString& table,
                         const std::vector<const CLString*>& columns)
{
    CLStringBuilder sql;
    CLStringBuilder marks;
    sql.Append(CLString(verb)).Append(table).Append(CLString(L" ("));
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        if (i > 0)
        {
            sql.Append(CLString(L", "));
            marks.Append(CLString(L", "));
        }
        sql.Append(*columns[i]);
        marks.Append(CLString(L"?"));
    }
    sql.Append(CLString(L") VALUES (")).Append(Joined(marks)).Append(CLString(L")"));
    return Joined(sql);
}

} // namespace

CLObjectStore::CLObjectStore(CLObjectStoreConnection& connection, const CLString& table)
    : m_data(new Data{connection.GetImplementation(), table, CLString()})
{
}

CLObjectStore::CLObjectStore(CLObjectStoreConnection& connection, const CLString& table,
                             const CLString& query)
    : m_data(new Data{connection.GetImplementation(), table, query})
{
}

CLObjectStore::~CLObjectStore()
{
    delete m_data;
}

namespace
{

// "[WITH t AS (q) ]SELECT c, c FROM t[ WHERE k = ? AND ...]"; false for a condition that cannot
// travel.
bool BuildSelect(CLStringBuilder& sql, const CLString& table, const CLString& query,
                 const CLList<CLString>& columns, const CLObjectHashMap& conditions, Parameters& parameters)
{
    if (!query.IsEmpty())
        sql.Append(CLString(L"WITH "))
            .Append(table)
            .Append(CLString(L" AS ("))
            .Append(query)
            .Append(CLString(L") "));
    sql.Append(CLString(L"SELECT "));
    bool first = true;
    for (const CLString* column : columns)
    {
        if (!first)
            sql.Append(CLString(L", "));
        first = false;
        sql.Append(*column);
    }
    sql.Append(CLString(L" FROM ")).Append(table);
    if (conditions.Count() > 0)
    {
        sql.Append(CLString(L" WHERE "));
        return AppendAssignments(sql, conditions, L" AND ", IsScalar, parameters);
    }
    return true;
}

} // namespace

bool CLObjectStore::Get(const CLList<CLString>& columns, CLObjectHashMap& row)
{
    return Get(columns, row, CLObjectHashMap());
}

bool CLObjectStore::Get(const CLList<CLString>& columns, CLObjectHashMap& row,
                        const CLObjectHashMap& conditions)
{
    CLStringBuilder sql;
    Parameters parameters;
    if (!BuildSelect(sql, m_data->table, m_data->query, columns, conditions, parameters))
        return false;
    sql.Append(CLString(L";"));
    return m_data->connection->Query(Joined(sql), parameters, columns, row);
}

bool CLObjectStore::GetList(const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows, int limit)
{
    return GetList(columns, rows, CLObjectHashMap(), CLString(), limit);
}

bool CLObjectStore::GetList(const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows,
                            const CLString& order, int limit)
{
    return GetList(columns, rows, CLObjectHashMap(), order, limit);
}

bool CLObjectStore::GetList(const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows,
                            const CLObjectHashMap& conditions, int limit)
{
    return GetList(columns, rows, conditions, CLString(), limit);
}

bool CLObjectStore::GetList(const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows,
                            const CLObjectHashMap& conditions, const CLString& order, int limit)
{
    CLStringBuilder sql;
    Parameters parameters;
    if (!BuildSelect(sql, m_data->table, m_data->query, columns, conditions, parameters))
        return false;
    if (!order.IsEmpty())
        sql.Append(CLString(L" ORDER BY ")).Append(order);
    if (limit > 0)
    {
        CLString number;
        number.AppendValue(limit);
        sql.Append(CLString(L" LIMIT ")).Append(number);
    }
    sql.Append(CLString(L";"));
    return m_data->connection->Query(Joined(sql), parameters, columns, rows);
}

bool CLObjectStore::GetList(const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows,
                            const CLObjectHashMap& conditions, const CLString& order,
                            const CLString& direction, int limit)
{
    if (direction.IsEmpty())
        return GetList(columns, rows, conditions, order, limit);
    CLString ordered(order);
    ordered.Append(L' ');
    ordered.Append(direction);
    return GetList(columns, rows, conditions, ordered, limit);
}

CLString CLObjectStore::InsertText(const CLList<CLString>& columns) const
{
    std::vector<const CLString*> names;
    for (const CLString* column : columns)
        names.push_back(column);
    return InsertStatement(L"INSERT INTO ", m_data->table, names);
}

CLObjectStoreConnectionImplementation& CLObjectStore::Connection() const
{
    return *m_data->connection;
}

CLStatusCode CLObjectStore::Insert(const CLList<CLString>& columns, const CLList<CLObjectHashMap>& rows,
                                   long long* firstId)
{
    CLBuffer utf8;
    if (!CLSqliteValues::ToUtf8(InsertText(columns), utf8))
        return zel::makeCLStatusCode(zel::SC_NO_MEMORY);

    CLObjectStoreConnectionImplementation& connection = *m_data->connection;
    CLSqliteLock::Scope scope(connection.Lock(), connection.Handle());
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(connection.Handle(), reinterpret_cast<const char*>(utf8.GetData()), -1,
                                  &statement, nullptr);
    if (code != SQLITE_OK)
        return CLStatusCode(code, sqliteCLStatusCategory());
    bool haveFirst = false;
    long long id = 0;
    for (const CLObjectHashMap* row : rows)
    {
        int index = 1;
        for (const CLString* column : columns)
        {
            code = CLSqliteValues::BindObject(statement, index++, row->Get(*column),
                                              CLSqliteValues::NULL_FOR_OTHER_KINDS);
            if (code != SQLITE_OK)
                break;
        }
        if (code == SQLITE_OK)
            code = sqlite3_step(statement);
        if (code != SQLITE_DONE)
        {
            sqlite3_finalize(statement);
            return CLStatusCode(code == SQLITE_OK ? SQLITE_ERROR : code, sqliteCLStatusCategory());
        }
        if (!haveFirst)
        {
            id = connection.LastInsertRowId();
            haveFirst = true;
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    if (firstId != nullptr && haveFirst)
        *firstId = id;
    return CLStatusCode();
}

bool CLObjectStore::Write(const CLString& sql, const Parameters& parameters)
{
    return m_data->connection->Execute(sql, parameters).code() == 0;
}

bool CLObjectStore::Add(const CLObjectHashMap& record)
{
    if (record.Count() == 0)
        return false;
    std::vector<const CLString*> names;
    Parameters parameters;
    for (const CLString* key : record.GetKeys())
    {
        const CLObject* value = record.Get(*key);
        if (!IsWritable(value))
            return false;
        names.push_back(key);
        parameters.push_back(value);
    }
    CLString sql = InsertStatement(L"INSERT OR REPLACE INTO ", m_data->table, names);
    sql += L";";
    return Write(sql, parameters);
}

bool CLObjectStore::Add(const CLObjectHashMap& record, CLInt64& id)
{
    CLObjectStoreConnectionImplementation& connection = *m_data->connection;
    CLSqliteLock::Scope scope(connection.Lock(), connection.Handle());
    if (!Add(record))
        return false;
    id.SetValue(connection.LastInsertRowId());
    return true;
}

bool CLObjectStore::Add(const CLObjectHashMap& record, CLInteger& id)
{
    // The row is written inside a savepoint so that it can be taken back when its id cannot be
    // handed out in 32 bits.
    CLObjectStoreConnectionImplementation& connection = *m_data->connection;
    CLSqliteLock::Scope scope(connection.Lock(), connection.Handle());
    if (connection.ExecuteScript(CLString(L"SAVEPOINT CLObjectStoreAdd")).code() != 0)
        return false;
    CLInt64 rowId;
    const bool added = Add(record, rowId);
    const bool fits = added && rowId.Value() >= INT_MIN && rowId.Value() <= INT_MAX;
    if (!fits)
        connection.ExecuteScript(CLString(L"ROLLBACK TO CLObjectStoreAdd"));
    const bool released = connection.ExecuteScript(CLString(L"RELEASE CLObjectStoreAdd")).code() == 0;
    if (!fits || !released)
        return false;
    id.SetValue(static_cast<int>(rowId.Value()));
    return true;
}

bool CLObjectStore::Add(const CLList<CLString>& columns, const CLList<CLObjectHashMap>& rows)
{
    if (rows.IsEmpty() || columns.IsEmpty())
        return false;
    CLStringBuilder sql;
    Parameters parameters;
    sql.Append(CLString(L"INSERT OR REPLACE INTO ")).Append(m_data->table).Append(CLString(L" ( "));
    bool first = true;
    for (const CLString* column : columns)
    {
        if (!first)
            sql.Append(CLString(L", "));
        first = false;
        sql.Append(*column);
    }
    sql.Append(CLString(L" ) VALUES "));
    bool firstRow = true;
    for (const CLObjectHashMap* row : rows)
    {
        if (!firstRow)
            sql.Append(CLString(L", "));
        firstRow = false;
        sql.Append(CLString(L"( "));
        bool firstValue = true;
        for (const CLString* column : columns)
        {
            const CLObject* value = row->Get(*column);
            if (!IsWritable(value))
                return false;
            if (!firstValue)
                sql.Append(CLString(L", "));
            firstValue = false;
            sql.Append(CLString(L"?"));
            parameters.push_back(value);
        }
        sql.Append(CLString(L" )"));
    }
    sql.Append(CLString(L";"));
    return Write(Joined(sql), parameters);
}

bool CLObjectStore::Update(const CLString& keyColumn, const CLObjectHashMap& record)
{
    CLStringBuilder sql;
    Parameters parameters;
    sql.Append(CLString(L"UPDATE ")).Append(m_data->table).Append(CLString(L" SET "));
    if (record.Count() == 0 || !AppendAssignments(sql, record, L", ", IsWritable, parameters))
        return false;
    if (!keyColumn.IsEmpty())
    {
        const CLObject* key = record.Get(keyColumn);
        if (!IsScalar(key))
            return false;
        sql.Append(CLString(L" WHERE ")).Append(keyColumn).Append(CLString(L" = ?"));
        parameters.push_back(key);
    }
    return Write(Joined(sql), parameters);
}

bool CLObjectStore::Update(const CLList<CLString>& keyColumns, const CLObjectHashMap& record)
{
    if (keyColumns.IsEmpty())
        return false;
    CLStringBuilder sql;
    Parameters parameters;
    sql.Append(CLString(L"UPDATE ")).Append(m_data->table).Append(CLString(L" SET "));
    if (record.Count() == 0 || !AppendAssignments(sql, record, L", ", IsWritable, parameters))
        return false;
    sql.Append(CLString(L" WHERE "));
    bool first = true;
    for (const CLString* keyColumn : keyColumns)
    {
        const CLObject* key = record.Get(*keyColumn);
        if (!IsScalar(key))
            return false;
        if (!first)
            sql.Append(CLString(L" AND "));
        first = false;
        sql.Append(*keyColumn).Append(CLString(L" = ?"));
        parameters.push_back(key);
    }
    return Write(Joined(sql), parameters);
}

bool CLObjectStore::Delete(const CLString& column, const CLObject& value)
{
    if (!IsScalar(&value))
        return false;
    CLString sql(L"DELETE FROM ");
    sql += m_data->table;
    sql += L" WHERE ";
    sql += column;
    sql += L" = ?;";
    return Write(sql, Parameters{&value});
}

bool CLObjectStore::Delete(const CLObjectHashMap& conditions)
{
    if (conditions.Count() == 0)
        return false;
    CLStringBuilder sql;
    Parameters parameters;
    sql.Append(CLString(L"DELETE FROM ")).Append(m_data->table).Append(CLString(L" WHERE "));
    if (!AppendAssignments(sql, conditions, L" AND ", IsScalar, parameters))
        return false;
    sql.Append(CLString(L";"));
    return Write(Joined(sql), parameters);
}

bool CLObjectStore::Delete(const CLString& column, const CLObjectList& values)
{
    if (values.IsEmpty())
        return false;
    CLString sql(L"DELETE FROM ");
    sql += m_data->table;
    sql += L" WHERE ";
    sql += column;
    sql += L" IN (";
    Parameters parameters;
    for (const CLObject* value : values)
    {
        if (!IsScalar(value))
            return false;
        sql += parameters.empty() ? L"?" : L", ?";
        parameters.push_back(value);
    }
    sql += L");";
    return Write(sql, parameters);
}

bool CLObjectStore::Delete(const CLList<CLString>& columns, const CLList<CLString>& valueTexts)
{
    if (columns.IsEmpty() || columns.Count() != valueTexts.Count())
        return false;
    CLString sql(L"DELETE FROM ");
    sql += m_data->table;
    sql += L" WHERE ";
    for (int i = 0; i < columns.Count(); ++i)
    {
        if (i > 0)
            sql += L" AND ";
        sql += *columns.Get(i);
        sql += L" IN (";
        sql += *valueTexts.Get(i);
        sql += L" )";
    }
    sql += L";";
    return Write(sql, Parameters());
}

bool CLObjectStore::DeleteAll()
{
    CLString sql(L"DELETE FROM ");
    sql += m_data->table;
    sql += L";";
    return Write(sql, Parameters());
}

bool CLObjectStore::CountAll(unsigned int& count)
{
    count = 0;
    CLString sql(L"SELECT COUNT(*) COUNT FROM ");
    sql += m_data->table;
    sql += L";";
    CLList<CLString> columns;
    columns.Add(new CLString(L"COUNT"));
    CLObjectHashMap row;
    if (!m_data->connection->Query(sql, columns, row))
        return false;
    const auto* value = dynamic_cast<const CLInteger*>(row.Get(CLString(L"COUNT")));
    if (value == nullptr)
        return false;
    count = static_cast<unsigned int>(value->Value());
    return true;
}
