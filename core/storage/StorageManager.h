#pragma once

#include "CLInt64.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLObjectList.h"
#include "CLString.h"
#include "DatabaseSchema.h"
#include "Service.h"
#include "StorageStatusCategory.h"

#include <vector>

class CLObjectStore;
class CLObjectStoreConnection;
class Communicator;

// Service 0, the storage manager: owns the global database "global.db3" in the application-data
// folder (opened at set-up, kept for the life of the process) and the user database
// "user_SNAPSHOT_2.db3" in the login's sub-folder (opened at each log-in, closed at log-out),
// creates or upgrades both to the schema version, and gives table-level access by table id through
// one object store per table.
//
// Set-up runs on the GUI thread, Start and Stop on the walk's thread; table operations may come
// from any thread. The maps of connections and stores are guarded by a reader/writer lock (table
// operations read, opening and closing write); the statements of one database are serialised by
// its connection's own lock, always taken after the maps' lock.
class StorageManager : public Service
{
public:
    enum Database
    {
        DATABASE_GLOBAL = 0,
        DATABASE_USER = 1,
    };

    // Tables 0 to 3 live in the global database, 4 to 16 in the user database.
    enum Table
    {
        TABLE_GLOBAL_VERSION = 0,
        TABLE_APPLICATION_SETTINGS = 1,
        TABLE_OPERATOR_SETTINGS = 2,
        TABLE_LOGIN_HISTORY = 3,
        TABLE_USER_VERSION = 4,
        TABLE_USER_SETTINGS = 5,
        TABLE_QUEUES = 6,
        TABLE_ERROR_LOG = 7,
        TABLE_HISTORY = 8,
        TABLE_HISTORY_DEST = 9,
        TABLE_HISTORY_SMS = 10,
        TABLE_CONTACTS = 11,
        TABLE_CONTACT_PHONES = 12,
        TABLE_CONTACT_EMAILS = 13,
        TABLE_SYNCHED_REPOSITORIES = 14,
        TABLE_SYNCHED_REPOSITORY_FAVORITES = 15,
        TABLE_INTEGRATION_PLUGINS = 16,
    };

    // The creating statements by table id.
    static constexpr const wchar_t* const* tableQueries = DatabaseSchema::tableQueries;

    explicit StorageManager(Communicator* communicator);
    // Deletes the stores, then closes and deletes the connections.
    ~StorageManager() override;

    // Opens or creates the global database: success; SC_UPDATE_REQUIRED when an existing file
    // cannot be opened or brought to the current version (it is kept as it is); SC_UNKNOWN when a
    // new file cannot be made, even on a second try.
    CLStatusCode Setup(const ServiceConfig& config) override;
    // Opens or creates the user database of the starting log-in; SC_UNKNOWN on any failure (an
    // existing file is kept as it is).
    CLStatusCode Start() override;
    // Closes the user database once the transactions of other threads have ended; SC_UNKNOWN when
    // none is open or the calling thread has a transaction open.
    CLStatusCode Stop() override;

    Communicator* GetCommunicator() const;

    // Replaces the rows of the database's VERSION table with one row holding the version.
    bool SetDatabaseVersion(Database database, int version);
    // "PRAGMA user_version" when it is not 0, else the VERSION row; false (version unchanged)
    // when neither holds one.
    bool GetDatabaseVersion(Database database, int& version);
    // Brings the open database from `from` to `to` (the current version) in one transaction.
    bool UpdateDatabase(Database database, int from, int to);

    // Table operations: false (with the warning "ObjectStore not found for table with id '%d'")
    // when the table has no store, else the store's answer (see CLObjectStore).
    bool Get(Table table, const CLList<CLString>& columns, CLObjectHashMap& row);
    bool Get(Table table, const CLList<CLString>& columns, CLObjectHashMap& row,
             const CLObjectHashMap& where);
    bool GetList(Table table, const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows);
    bool GetList(Table table, const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows,
                 const CLObjectHashMap& where);
    // Ordered by the column, followed by the direction word when one is given; at most `limit`
    // rows when it is above 0.
    bool GetList(Table table, const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows,
                 const CLString& orderColumn, const CLString& orderDirection, const CLObjectHashMap& where,
                 int limit);
    bool Add(Table table, const CLObjectHashMap& row);
    // The new row's id; the 32-bit form fails, writing nothing, when the id does not fit.
    bool Add(Table table, const CLObjectHashMap& row, CLInteger& id);
    bool Add(Table table, const CLObjectHashMap& row, CLInt64& id);
    bool Add(Table table, const CLList<CLString>& columns, const CLList<CLObjectHashMap>& rows);
    bool Update(Table table, const CLString& keyColumn, const CLObjectHashMap& row);
    bool Update(Table table, const CLList<CLString>& keyColumns, const CLObjectHashMap& row);
    bool Delete(Table table, const CLString& column, const CLObject& value);
    bool Delete(Table table, const CLObjectHashMap& where);
    bool Delete(Table table, const CLString& column, const CLObjectList& values);
    // The value texts are written verbatim: the caller builds them from its own constants only.
    bool Delete(Table table, const CLList<CLString>& columns, const CLList<CLString>& valueTexts);
    bool DeleteAll(Table table);
    // When the table holds more than `maximum` rows, the surplus oldest rows by the order clause
    // (ascending) into `rows`; false, with no rows, when there is no surplus. Nothing is deleted.
    bool Truncate(Table table, unsigned int maximum, const CLString& orderColumn,
                  const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows);

    // Runs a SELECT of the program's own over the database, reading the listed columns of every
    // row; false when the database is not open.
    bool GetList(Database database, const CLString& query, const CLList<CLString>& columns,
                 CLList<CLObjectHashMap>& rows);
    // The same with values for the query's parameters ("?" or "?N"), bound in order: outside text
    // reaches SQL only this way.
    bool GetList(Database database, const CLString& query, const std::vector<const CLObject*>& parameters,
                 const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows);

    // A transaction on the database's connection; while it is open the calling thread holds the
    // connection and the statements of other threads wait, and Stop waits for it to end. It is
    // committed or rolled back on the thread that started it.
    bool StartTransaction(Database database);
    bool CommitTransaction(Database database);
    bool RollbackTransaction(Database database);

    // The connection of an open database, or null. Its user must not keep it past the database's
    // closing (the user database closes at log-out).
    CLObjectStoreConnection* GetConnection(Database database) const;
    // The store of the table, or null with the warning. The same caution applies.
    CLObjectStore* GetObjectStore(Table table) const;

private:
    struct Impl;
    Impl* m_impl;
};
