#include "CLObjectStoreBatch.h"

#include "CLBuffer.h"
#include "CLObjectStore.h"
#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "CLSqliteValues.h"
#include "SqliteStatusCategory.h"

#include <sqlite3.h>

namespace
{

CLStatusCode SqliteFailure(int code)
{
    return CLStatusCode(code, sqliteCLStatusCategory());
}

} // namespace

CLObjectStoreBatch::CLObjectStoreBatch(CLObjectStoreConnection& connection)
    : m_connection(*connection.GetImplementation())
{
    CLSqliteLock::Scope scope(m_connection.Lock(), m_connection.Handle());
    if (m_connection.Handle() == nullptr)
    {
        m_status = SqliteFailure(SQLITE_MISUSE);
        return;
    }
    // Without a transaction of the caller's, the savepoint is the transaction: ending it ends
    // the transaction too.
    m_outermost = sqlite3_get_autocommit(m_connection.Handle()) != 0;
    m_status = m_connection.ExecuteScript(CLString(L"SAVEPOINT CLObjectStoreBatch"));
    m_open = m_status.code() == 0;
}

CLObjectStoreBatch::~CLObjectStoreBatch()
{
    if (m_open)
        RollBack();
}

void CLObjectStoreBatch::Fail(const CLStatusCode& status)
{
    if (m_status.code() == 0)
        m_status = status;
}

void CLObjectStoreBatch::RollBack()
{
    // The outcome is not looked at: after some failures (a full disk, an I/O error) SQLite has
    // already rolled the whole transaction back itself.
    m_connection.ExecuteScript(
        CLString(m_outermost ? L"ROLLBACK" : L"ROLLBACK TO CLObjectStoreBatch; RELEASE CLObjectStoreBatch"));
    m_open = false;
}

CLStatusCode CLObjectStoreBatch::Commit()
{
    if (!m_open)
        return m_status;
    if (m_status.code() == 0)
    {
        const CLStatusCode released = m_connection.ExecuteScript(CLString(L"RELEASE CLObjectStoreBatch"));
        if (released.code() == 0)
        {
            m_open = false;
            return m_status;
        }
        Fail(released);
    }
    RollBack();
    return m_status;
}

CLObjectStoreBulkInsert::CLObjectStoreBulkInsert(CLObjectStoreBatch& batch, CLObjectStore& store,
                                                 const CLList<CLString>& columns)
    : m_batch(batch)
{
    if (!batch.m_open || batch.m_status.code() != 0)
        return;
    if (&store.Connection() != &batch.m_connection)
    {
        batch.Fail(zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT));
        return;
    }
    CLBuffer utf8;
    if (!CLSqliteValues::ToUtf8(store.InsertText(columns), utf8))
    {
        batch.Fail(zel::makeCLStatusCode(zel::SC_NO_MEMORY));
        return;
    }
    CLObjectStoreConnectionImplementation& connection = batch.m_connection;
    CLSqliteLock::Scope scope(connection.Lock(), connection.Handle());
    const int code = connection.Remember(sqlite3_prepare_v2(
        connection.Handle(), reinterpret_cast<const char*>(utf8.GetData()), -1, &m_statement, nullptr));
    if (code != SQLITE_OK)
        batch.Fail(SqliteFailure(code));
}

CLObjectStoreBulkInsert::~CLObjectStoreBulkInsert()
{
    CLObjectStoreConnectionImplementation& connection = m_batch.m_connection;
    CLSqliteLock::Scope scope(connection.Lock(), connection.Handle());
    sqlite3_finalize(m_statement);
}

void CLObjectStoreBulkInsert::Bound(int code)
{
    if (m_rowFailure == SQLITE_OK)
        m_rowFailure = code;
}

void CLObjectStoreBulkInsert::SetText(int position, const QString& text)
{
    if (m_statement == nullptr)
        return;
    const QByteArray utf8 = text.toUtf8();
    Bound(sqlite3_bind_text64(m_statement, position + 1, utf8.constData(),
                              static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void CLObjectStoreBulkInsert::SetText(int position, const CLFixedString& text)
{
    if (m_statement == nullptr)
        return;
    // One conversion buffer per thread, reused: SQLite copies the text.
    thread_local CLBuffer utf8;
    if (!CLSqliteValues::ToUtf8(text, utf8))
    {
        Bound(SQLITE_NOMEM);
        return;
    }
    Bound(sqlite3_bind_text64(m_statement, position + 1, reinterpret_cast<const char*>(utf8.GetData()),
                              utf8.GetPosition() - 1, SQLITE_TRANSIENT, SQLITE_UTF8));
}

void CLObjectStoreBulkInsert::SetInteger(int position, long long value)
{
    if (m_statement != nullptr)
        Bound(sqlite3_bind_int64(m_statement, position + 1, value));
}

void CLObjectStoreBulkInsert::SetBlob(int position, const QByteArray& bytes)
{
    if (m_statement == nullptr || bytes.isNull())
        return;
    Bound(sqlite3_bind_blob64(m_statement, position + 1, bytes.constData(),
                              static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT));
}

CLStatusCode CLObjectStoreBulkInsert::AddRow(long long* rowId)
{
    if (!m_batch.m_open)
        return m_batch.m_status.code() != 0 ? m_batch.m_status
                                            : zel::makeCLStatusCode(zel::SC_INVALID_OPERATION);
    if (m_batch.m_status.code() != 0 || m_statement == nullptr)
    {
        if (m_statement != nullptr)
            sqlite3_clear_bindings(m_statement);
        m_rowFailure = SQLITE_OK;
        return m_batch.m_status;
    }
    CLObjectStoreConnectionImplementation& connection = m_batch.m_connection;
    CLSqliteLock::Scope scope(connection.Lock(), connection.Handle());
    int code = m_rowFailure;
    if (code == SQLITE_OK)
        code = connection.Remember(sqlite3_step(m_statement));
    if (code == SQLITE_DONE && rowId != nullptr)
        *rowId = connection.LastInsertRowId();
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_rowFailure = SQLITE_OK;
    if (code == SQLITE_DONE)
        return CLStatusCode();
    const CLStatusCode failure = SqliteFailure(code == SQLITE_OK || code == SQLITE_ROW ? SQLITE_ERROR : code);
    m_batch.Fail(failure);
    return failure;
}
