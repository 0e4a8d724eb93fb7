#pragma once

#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLSqliteLock.h"
#include "CLStatusCode.h"
#include "CLString.h"

#include <QList>
#include <QVariant>
#include <QVector>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The private part of CLObjectStoreConnection: the SQLite handle of one database file and the lock
// that serialises the threads sharing it. The table gateway CLObjectStore works on it directly.
//
// Every operation may run on any thread; each takes the connection's lock (CLSqliteLock) for its
// whole run, and a thread that opened a transaction keeps the lock until it ends.
class CLObjectStoreConnectionImplementation
{
public:
    // Values bound to the "?" parameters of a statement, in order; not owned.
    using Parameters = std::vector<const CLObject*>;

    // SQLite's account of a statement that failed: its extended result code, the system's error
    // number behind it (0 when none) and its message.
    struct Failure
    {
        int code = 0;
        int systemError = 0;
        CLString message;
    };

    explicit CLObjectStoreConnectionImplementation(const CLString& path);
    ~CLObjectStoreConnectionImplementation();
    CLObjectStoreConnectionImplementation(const CLObjectStoreConnectionImplementation&) = delete;
    CLObjectStoreConnectionImplementation& operator=(const CLObjectStoreConnectionImplementation&) = delete;

    // Opens the file read-write, creating it only when `create` is true. Success, SC_NO_MEMORY, or
    // SQLite's code in "sqlite" with the connection left closed.
    CLStatusCode Open(bool create);
    // Success without a handle; SQLite's code in "sqlite" (the handle kept) when it refuses.
    CLStatusCode Close();

    // Every row of the first statement of `sql` (zero-terminated UTF-8) as variant vectors,
    // appended to rows. Success when the statement ran to its end, else SQLite's code in "sqlite".
    CLStatusCode Query(const char* sql, QList<QVector<QVariant>>& rows);
    // The first row into `row`: result column i goes under the i-th name; NULL adds nothing, the
    // record is not emptied first. True exactly when a row came back.
    bool Query(const CLString& sql, const CLList<CLString>& columns, CLObjectHashMap& row);
    bool Query(const CLString& sql, const Parameters& parameters, const CLList<CLString>& columns,
               CLObjectHashMap& row);
    // Every row as a new record appended to rows. True when the statement ran to its end; rows
    // read before a failure stay.
    bool Query(const CLString& sql, const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows);
    bool Query(const CLString& sql, const Parameters& parameters, const CLList<CLString>& columns,
               CLList<CLObjectHashMap>& rows);

    // Runs the one statement of `sql` with its parameters bound to its end. Success; SC_NO_MEMORY;
    // SQLITE_MISMATCH in "sqlite" for a value that has no SQL type; otherwise the failing
    // preparation's, bind's or step's code in "sqlite".
    CLStatusCode Execute(const CLString& sql, const Parameters& parameters);
    // Runs every statement of `sql` in turn (rows are discarded) until one fails. Success,
    // SC_NO_MEMORY or SQLite's code in "sqlite".
    CLStatusCode ExecuteScript(const CLString& sql);

    // The SQL literal of a value: a CLString single-quoted with every quote doubled, a CLInteger or
    // CLInt64 in decimal. False, `out` unchanged, for no value and for any other kind.
    static bool AsQueryString(const CLObject* value, CLString* out);

    // The row id of the last row inserted through this connection (0 when none). Read it inside
    // the same lock scope as the insert.
    long long LastInsertRowId() const;
    // The first statement that failed on this connection (whichever thread ran it) since it was
    // made or since ForgetFailure, so that a step of several statements tells what began its
    // failure and not what its clean-up met; code 0 while none failed.
    Failure FirstFailure();
    void ForgetFailure();
    // Whether SQLite opened the file for reading only (the file cannot be written); false when
    // it is not open.
    bool IsReadOnly();

    sqlite3* const& Handle() const { return m_handle; }
    CLSqliteLock& Lock() { return m_lock; }
    const CLString& Path() const { return m_path; }

    // Under the lock, right after the call that answered `code`: keeps SQLite's account of it when
    // it is the first failure. Answers `code`.
    int Remember(int code);

private:
    template <class Sink>
    bool QueryRows(const CLString& sql, const Parameters& parameters, bool firstOnly, Sink sink);
    // The first statement of `sql` prepared with its parameters bound; for a read, the statement
    // kept from an earlier read of the same text when there is one. On failure nothing stays open.
    int Prepare(const CLString& sql, const Parameters& parameters, bool read, sqlite3_stmt** statement);
    // Ends the use of a read's statement: reset, its parameters cleared, and kept for the next read
    // of its text.
    void KeepRead(sqlite3_stmt* statement);
    void FinalizeKept();

    sqlite3* m_handle = nullptr;
    CLString m_path;
    CLSqliteLock m_lock;
    // Guarded by m_lock.
    Failure m_failure;
    // The statements of earlier reads, the most recently used last; at most kKeptReads, finalized
    // before the connection closes. Guarded by m_lock.
    static constexpr std::size_t kKeptReads = 16;
    std::vector<sqlite3_stmt*> m_keptReads;
};
