#pragma once

#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"

#include <QByteArray>
#include <QString>

class CLFixedString;
class CLObjectStore;
class CLObjectStoreConnection;
class CLObjectStoreConnectionImplementation;
struct sqlite3_stmt;

// Rows written to the tables of one connection as one unit: all of them or none. The batch is a
// savepoint from its construction to its Commit, so it nests inside a transaction the caller holds
// (and is a transaction of its own otherwise). The first failure of any of its inserts fails the
// whole batch: later rows are refused with that failure, and Commit, or the destructor of a batch
// never committed, takes every row of the batch back.
//
// The thread that makes the batch holds the connection's lock until the batch ends; the batch and
// its inserts belong to that thread. The connection must outlive the batch.
class CLObjectStoreBatch
{
public:
    explicit CLObjectStoreBatch(CLObjectStoreConnection& connection);
    ~CLObjectStoreBatch();
    CLObjectStoreBatch(const CLObjectStoreBatch&) = delete;
    CLObjectStoreBatch& operator=(const CLObjectStoreBatch&) = delete;

    // Success while nothing failed; otherwise the first failure: SQLite's code in "sqlite" (the
    // savepoint, a preparation, a row, the release), SC_NO_MEMORY, or SC_INVALID_ARGUMENT for an
    // insert on a store of another connection.
    const CLStatusCode& Status() const { return m_status; }

    // Ends the batch. Its rows stay when nothing failed and the savepoint could be released;
    // otherwise every row of the batch is taken back. The batch's status; a second Commit
    // answers it again.
    CLStatusCode Commit();

private:
    friend class CLObjectStoreBulkInsert;

    // Keeps the first failure.
    void Fail(const CLStatusCode& status);
    // Takes the rows back and ends the savepoint.
    void RollBack();

    CLObjectStoreConnectionImplementation& m_connection;
    CLStatusCode m_status;
    bool m_open = false;
    // Whether the savepoint began the transaction (no transaction of the caller's around it).
    bool m_outermost = false;
};

// Many rows into one table through one statement prepared once, "INSERT INTO t (c, ...) VALUES
// (?, ...)", inside a batch. The values of the next row are set by their position in the column
// list, from 0; a column given no value is NULL. AddRow writes the row and clears the values for
// the one after it. Text is written as UTF-8; a blob as a copy of its bytes.
class CLObjectStoreBulkInsert
{
public:
    // The store must be one of the batch's connection (otherwise the batch fails with
    // SC_INVALID_ARGUMENT); it only gives the table name.
    CLObjectStoreBulkInsert(CLObjectStoreBatch& batch, CLObjectStore& store, const CLList<CLString>& columns);
    ~CLObjectStoreBulkInsert();
    CLObjectStoreBulkInsert(const CLObjectStoreBulkInsert&) = delete;
    CLObjectStoreBulkInsert& operator=(const CLObjectStoreBulkInsert&) = delete;

    // A null QString is empty text, as a CLString made from it.
    void SetText(int position, const QString& text);
    void SetText(int position, const CLFixedString& text);
    void SetInteger(int position, long long value);
    void SetBlob(int position, const QByteArray& bytes);

    // Writes the row and, when given, puts its row id into `rowId`. Success; or the failure of
    // one of the row's values or of its step, SQLite's code in "sqlite" (SQLITE_NOMEM for a text
    // that cannot be converted), which fails the batch; or, in a batch that has failed, the
    // batch's status, and in one that has ended SC_INVALID_OPERATION, and nothing is written.
    CLStatusCode AddRow(long long* rowId = nullptr);

private:
    // Keeps the first failure of the values of the row being set.
    void Bound(int code);

    CLObjectStoreBatch& m_batch;
    sqlite3_stmt* m_statement = nullptr;
    int m_rowFailure = 0;
};
