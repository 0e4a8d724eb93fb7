#include "CLObjectStoreConnection.h"

#include "CLBuffer.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "CLSqliteValues.h"

#include <sqlite3.h>

namespace
{

const CLString& DatabasePath(const CLHashMap<CLString>& parameters)
{
    static const CLString none;
    const CLString* path = parameters.Get(CLString(L"database"));
    return path != nullptr ? *path : none;
}

} // namespace

CLObjectStoreConnection::CLObjectStoreConnection(const CLHashMap<CLString>& parameters)
    : m_implementation(new CLObjectStoreConnectionImplementation(DatabasePath(parameters)))
{
}

CLObjectStoreConnection::~CLObjectStoreConnection()
{
    delete m_implementation;
}

bool CLObjectStoreConnection::Connect(bool create)
{
    return Open(create).code() == 0;
}

CLStatusCode CLObjectStoreConnection::Open(bool create)
{
    return m_implementation->Open(create);
}

CLStatusCode CLObjectStoreConnection::Disconnect()
{
    return m_implementation->Close();
}

CLStatusCode CLObjectStoreConnection::Close()
{
    return m_implementation->Close();
}

bool CLObjectStoreConnection::StartTransaction()
{
    return BeginTransaction().code() == 0;
}

CLStatusCode CLObjectStoreConnection::BeginTransaction()
{
    return m_implementation->ExecuteScript(CLString(L"BEGIN"));
}

bool CLObjectStoreConnection::CommitTransaction()
{
    CLSqliteLock::Scope scope(m_implementation->Lock(), m_implementation->Handle());
    if (m_implementation->ExecuteScript(CLString(L"COMMIT")).code() == 0)
        return true;
    if (m_implementation->Handle() != nullptr && sqlite3_get_autocommit(m_implementation->Handle()) == 0)
        m_implementation->ExecuteScript(CLString(L"ROLLBACK"));
    return false;
}

bool CLObjectStoreConnection::RollbackTransaction()
{
    return m_implementation->ExecuteScript(CLString(L"ROLLBACK")).code() == 0;
}

bool CLObjectStoreConnection::ExecuteUpdate(const CLString& sql)
{
    return m_implementation->ExecuteScript(sql).code() == 0;
}

CLStatusCode CLObjectStoreConnection::ExecuteStatements(const CLString& sql)
{
    return m_implementation->ExecuteScript(sql);
}

QVariant CLObjectStoreConnection::querySingleResult(const CLString& sql, CLStatusCode* status)
{
    CLBuffer utf8;
    if (!CLSqliteValues::ToUtf8(sql, utf8))
    {
        if (status != nullptr)
            *status = zel::makeCLStatusCode(zel::SC_NO_MEMORY);
        return QVariant();
    }
    QList<QVector<QVariant>> rows;
    const CLStatusCode result = m_implementation->Query(reinterpret_cast<const char*>(utf8.GetData()), rows);
    if (!result.isNonError())
    {
        if (status != nullptr)
            *status = result;
        return QVariant();
    }
    if (rows.size() == 1 && rows.first().size() == 1)
    {
        if (status != nullptr)
            status->clear();
        return rows.first().first();
    }
    if (status != nullptr)
        *status = zel::makeCLStatusCode(zel::SC_INVALID_OPERATION);
    return QVariant();
}
