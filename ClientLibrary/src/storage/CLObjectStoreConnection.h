#pragma once

#include "CLHashMap.h"
#include "CLStatusCode.h"
#include "CLString.h"

#include <QVariant>

class CLObjectStoreConnectionImplementation;

// One SQLite database file of the core: opening (optionally creating) and closing it,
// transactions, raw SQL and single-value queries. Tables are read and written through
// CLObjectStore objects built over it; they must be deleted before the connection.
//
// Any thread may use one connection. Each operation runs under the connection's recursive lock,
// and a thread that began a transaction holds that lock until its COMMIT or ROLLBACK, so the
// statements of other threads wait instead of joining (or being rolled back with) it.
class CLObjectStoreConnection
{
public:
    // The database path is the value under "database" (empty when absent). Nothing is opened.
    explicit CLObjectStoreConnection(const CLHashMap<CLString>& parameters);
    // Does not close the database: the owner calls Disconnect first.
    ~CLObjectStoreConnection();
    CLObjectStoreConnection(const CLObjectStoreConnection&) = delete;
    CLObjectStoreConnection& operator=(const CLObjectStoreConnection&) = delete;

    // Open(create) answered success.
    bool Connect(bool create);
    // Opens the file read-write; a missing file is created only when `create` is true (without it,
    // SQLITE_CANTOPEN). Success, SC_NO_MEMORY or SQLite's code in "sqlite".
    CLStatusCode Open(bool create);
    // Closing; harmless when closed. SQLITE_BUSY in "sqlite" while statements are open.
    CLStatusCode Disconnect();
    CLStatusCode Close();

    CLObjectStoreConnectionImplementation* GetImplementation() const { return m_implementation; }

    // "BEGIN": true when SQLite accepted it. The calling thread then holds the connection until
    // it commits or rolls back.
    bool StartTransaction();
    // "BEGIN": success or SQLite's code in "sqlite".
    CLStatusCode BeginTransaction();
    // "COMMIT": true when SQLite accepted it. A commit SQLite refuses is rolled back, so the
    // transaction always ends here.
    bool CommitTransaction();
    // "ROLLBACK": true when SQLite accepted it.
    bool RollbackTransaction();

    // Runs every statement of the text in turn (rows are discarded); true when all succeeded.
    bool ExecuteUpdate(const CLString& sql);
    // The same with the outcome: success, SC_NO_MEMORY or SQLite's code in "sqlite".
    CLStatusCode ExecuteStatements(const CLString& sql);

    // The one value of a query of one row and one column (an int variant for "PRAGMA
    // user_version;"). Otherwise an invalid variant with status SC_INVALID_OPERATION, or the
    // query's own failure.
    QVariant querySingleResult(const CLString& sql, CLStatusCode* status);

private:
    CLObjectStoreConnectionImplementation* m_implementation;
};
