#pragma once

#include "CLInt64.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLObjectList.h"
#include "CLStatusCode.h"
#include "CLString.h"

#include <vector>

class CLObjectStoreConnection;
class CLObjectStoreConnectionImplementation;

// Reads and writes the rows of one table as records (CLObjectHashMap: column name to boxed value).
// The store writes all SQL itself. Table and column names (and an order clause) are written into
// the statements verbatim, so they must come from the program's own constants; every value travels
// as a bound parameter: CLString as UTF-8 text, CLInteger and CLInt64 as integers, CLDouble as a
// double, CLBuffer (written values only) as a blob of its written bytes. A value of any other kind
// in a condition or a written record makes the operation answer false without running anything.
//
// Reading: an INTEGER becomes a CLInteger when it fits in 32 bits and a CLInt64 otherwise; FLOAT a
// CLDouble; TEXT a CLString; BLOB a CLBuffer; NULL adds no entry. Conditions are joined with AND in
// the record's key order.
//
// Any thread; every operation runs under its connection's lock (see CLObjectStoreConnection). The
// connection must outlive the store.
class CLObjectStore
{
public:
    CLObjectStore(CLObjectStoreConnection& connection, const CLString& table);
    // Reads select from `query`, named `table` as a common table expression; writes still address
    // `table` itself.
    CLObjectStore(CLObjectStoreConnection& connection, const CLString& table, const CLString& query);
    ~CLObjectStore();
    CLObjectStore(const CLObjectStore&) = delete;
    CLObjectStore& operator=(const CLObjectStore&) = delete;

    // The listed columns of the first (matching) row into `row`, which is not emptied first; true
    // exactly when a row came back.
    bool Get(const CLList<CLString>& columns, CLObjectHashMap& row);
    bool Get(const CLList<CLString>& columns, CLObjectHashMap& row, const CLObjectHashMap& conditions);

    // Every matching row appended to `rows`, ordered by `order` (followed by `direction` when it is
    // not empty) and at most `limit` rows when limit > 0. True when the query ran to its end.
    bool GetList(const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows, int limit);
    bool GetList(const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows, const CLString& order,
                 int limit);
    bool GetList(const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows,
                 const CLObjectHashMap& conditions, int limit);
    bool GetList(const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows,
                 const CLObjectHashMap& conditions, const CLString& order, int limit);
    bool GetList(const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows,
                 const CLObjectHashMap& conditions, const CLString& order, const CLString& direction,
                 int limit);

    // Many rows through one prepared statement: a missing column, or a value of another kind, is
    // bound as NULL. Success (first id, when given, receives the row id of the first row); the
    // failing step's code in "sqlite" (rows before it stay written); SC_NO_MEMORY.
    CLStatusCode Insert(const CLList<CLString>& columns, const CLList<CLObjectHashMap>& rows,
                        long long* firstId);

    // Inserts (or replaces) one row made of the record's entries. An empty record answers false.
    bool Add(const CLObjectHashMap& record);
    // The same, giving the new row's id. The 32-bit form answers false, writing nothing, when the
    // id does not fit in 32 bits.
    bool Add(const CLObjectHashMap& record, CLInteger& id);
    bool Add(const CLObjectHashMap& record, CLInt64& id);
    // Inserts (or replaces) several rows in one statement; every record must hold every column.
    bool Add(const CLList<CLString>& columns, const CLList<CLObjectHashMap>& rows);

    // Sets every column of the record on the rows whose key column equals the record's value for
    // it; an empty key column updates every row. False when the key's value is missing.
    bool Update(const CLString& keyColumn, const CLObjectHashMap& record);
    // The rows matching all key columns (a non-empty list).
    bool Update(const CLList<CLString>& keyColumns, const CLObjectHashMap& record);

    bool Delete(const CLString& column, const CLObject& value);
    // An empty condition record answers false and deletes nothing.
    bool Delete(const CLObjectHashMap& conditions);
    // The rows whose column holds one of the values (a non-empty list).
    bool Delete(const CLString& column, const CLObjectList& values);
    // Column i is paired with text i, written verbatim after " IN (": a list of literals or a
    // sub-query that the caller builds from its own constants only, never from outside input.
    bool Delete(const CLList<CLString>& columns, const CLList<CLString>& valueTexts);
    bool DeleteAll();

    // The number of rows of the table.
    bool CountAll(unsigned int& count);

private:
    friend class CLObjectStoreBulkInsert;
    struct Data;
    bool Write(const CLString& sql, const std::vector<const CLObject*>& parameters);
    // "INSERT INTO <table> (c, c) VALUES (?, ?)" for the columns in their order.
    CLString InsertText(const CLList<CLString>& columns) const;
    CLObjectStoreConnectionImplementation& Connection() const;
    Data* m_data;
};
