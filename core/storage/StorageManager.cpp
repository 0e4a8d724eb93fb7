#include "StorageManager.h"

#include "CLGenericHashMap.h"
#include "CLObjectStore.h"
#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "Communicator.h"
#include "DatabaseLocation.h"
#include "LoggerFacade.h"
#include "LoginNameHolder.h"

#include <mutex>
#include <shared_mutex>

static LoggerFacade logger(L"StorageManager");

namespace
{

// The user tables other than VERSION, in the order they are registered and released.
const int userTables[] = {
    StorageManager::TABLE_USER_SETTINGS,
    StorageManager::TABLE_QUEUES,
    StorageManager::TABLE_CONTACTS,
    StorageManager::TABLE_CONTACT_PHONES,
    StorageManager::TABLE_CONTACT_EMAILS,
    StorageManager::TABLE_SYNCHED_REPOSITORIES,
    StorageManager::TABLE_SYNCHED_REPOSITORY_FAVORITES,
    StorageManager::TABLE_HISTORY,
    StorageManager::TABLE_HISTORY_DEST,
    StorageManager::TABLE_HISTORY_SMS,
    StorageManager::TABLE_ERROR_LOG,
    StorageManager::TABLE_INTEGRATION_PLUGINS,
};

const int globalTables[] = {
    StorageManager::TABLE_APPLICATION_SETTINGS,
    StorageManager::TABLE_OPERATOR_SETTINGS,
    StorageManager::TABLE_LOGIN_HISTORY,
};

int VersionTableOf(StorageManager::Database database)
{
    return database == StorageManager::DATABASE_GLOBAL ? StorageManager::TABLE_GLOBAL_VERSION
                                                       : StorageManager::TABLE_USER_VERSION;
}

bool IsNonError(const CLStatusCode& status)
{
    return status.code() == 0 || status.isNonError();
}

// One row under "version" in the VERSION table, written as a unit.
bool WriteVersion(CLObjectStoreConnection& connection, CLObjectStore& versionStore, int version)
{
    if (!connection.ExecuteUpdate(CLString(L"SAVEPOINT DatabaseVersion")))
        return false;
    CLObjectHashMap row;
    row.Put(CLString(L"version"), new CLInteger(version));
    const bool written = versionStore.DeleteAll() && versionStore.Add(row);
    if (!written)
        connection.ExecuteUpdate(CLString(L"ROLLBACK TO DatabaseVersion"));
    return connection.ExecuteUpdate(CLString(L"RELEASE DatabaseVersion")) && written;
}

bool ReadVersion(CLObjectStoreConnection& connection, CLObjectStore& versionStore, int& version)
{
    CLStatusCode status;
    const QVariant header = connection.querySingleResult(CLString(L"PRAGMA user_version;"), &status);
    if (status.code() == 0 && header.toInt() != 0)
    {
        version = header.toInt();
        return true;
    }
    CLList<CLString> columns;
    columns.Add(new CLString(L"version"));
    CLObjectHashMap row;
    if (!versionStore.Get(columns, row))
        return false;
    const auto* stored = dynamic_cast<const CLInteger*>(row.Get(CLString(L"version")));
    if (stored == nullptr)
        return false;
    version = stored->Value();
    return true;
}

CLObjectStore* NewStore(CLObjectStoreConnection& connection, int table)
{
    return new CLObjectStore(connection, CLString(DatabaseSchema::tableNames[table]));
}

} // namespace

struct StorageManager::Impl
{
    // How opening one database ended.
    enum Outcome
    {
        OPENED,
        NEW_FILE_FAILED,      // a file made by this attempt, removed again
        EXISTING_FILE_FAILED, // a file that was there before, left as it was
    };

    Outcome Open(Database database, const CLString& path, const int* tables, int tableCount);
    void Register(Database database, CLObjectStoreConnection* connection, CLObjectStore* versionStore,
                  const int* tables, int tableCount);
    CLObjectStore* FindStore(Table table) const;

    // Runs `operation` on the table's store under the maps' shared lock; false without a store.
    template <class Operation> bool With(Table table, Operation operation) const
    {
        std::shared_lock<std::shared_mutex> guard(lock);
        CLObjectStore* store = FindStore(table);
        return store != nullptr && operation(*store);
    }

    Communicator* communicator;
    // Guards the two maps: shared for table operations, exclusive for registering and removing.
    mutable std::shared_mutex lock;
    CLGenericHashMap<CLInteger, CLObjectStoreConnection> connections{16, 0.75f};
    CLGenericHashMap<CLInteger, CLObjectStore> stores{16, 0.75f};
};

// Whether a database is new is decided by whether its file exists, never by a failed open, so an
// existing database is never taken for new and never removed. A new file is made with mode 0600, an
// existing one is given that mode, and a new file receives its tables and version in one transaction; a file
// that holds no table at all (a creation cut short) is given its tables the same way. Runs on the caller's
// thread without the maps' lock; the maps are filled only on success.
StorageManager::Impl::Outcome StorageManager::Impl::Open(Database database, const CLString& path,
                                                         const int* tables, int tableCount)
{
    const bool existed = DatabaseLocation::Exists(path);
    if (!existed && !DatabaseLocation::CreateFile(path))
    {
        logger.Error("Open", CLString::Format(L"Cannot create the database file '%s'", path.ToUnicode()));
        return NEW_FILE_FAILED;
    }
    if (existed && !DatabaseLocation::MakePrivate(path))
        logger.Warning("Open", CLString::Format(L"Cannot make the database file '%s' private to the user",
                                                path.ToUnicode()));
    const Outcome failed = existed ? EXISTING_FILE_FAILED : NEW_FILE_FAILED;
    CLHashMap<CLString> parameters;
    parameters.Put(CLString(L"database"), new CLString(path));
    auto* connection = new CLObjectStoreConnection(parameters);
    const CLStatusCode opened = connection->Open(false);
    if (!IsNonError(opened))
    {
        logger.Error("Open", CLString::Format(L"Cannot open the database '%s': %s", path.ToUnicode(),
                                              CLString(opened.getDescription()).ToUnicode()));
        delete connection;
        if (!existed)
            DatabaseLocation::RemoveFile(path);
        return failed;
    }

    const int versionTable = VersionTableOf(database);
    auto* versionStore = NewStore(*connection, versionTable);
    bool ready;
    if (!existed || DatabaseSchema::IsEmpty(*connection))
    {
        ready = connection->StartTransaction();
        const int first = versionTable;
        const int last =
            database == DATABASE_GLOBAL ? DatabaseSchema::LastGlobalTable : DatabaseSchema::LastUserTable;
        const int failedTable = ready ? DatabaseSchema::CreateTables(*connection, first, last) : -1;
        if (failedTable >= 0)
        {
            ready = false;
            if (failedTable > TABLE_USER_VERSION)
                logger.Error("Start", CLString::Format(L"Query Failed > %s",
                                                       DatabaseSchema::tableQueries[failedTable]));
        }
        ready = ready && WriteVersion(*connection, *versionStore, DatabaseSchema::Version);
        if (ready)
            ready = connection->CommitTransaction();
        else
            connection->RollbackTransaction();
    }
    else
    {
        int version = 0;
        ReadVersion(*connection, *versionStore, version);
        ready =
            DatabaseSchema::Upgrade(*connection, database == DATABASE_USER, version, DatabaseSchema::Version);
        if (!ready)
            logger.Error("Open",
                         CLString::Format(L"The database '%s' at version %d cannot be brought to version %d",
                                          path.ToUnicode(), version, DatabaseSchema::Version));
    }

    if (!ready)
    {
        delete versionStore;
        connection->Disconnect();
        delete connection;
        if (!existed)
            DatabaseLocation::RemoveFile(path);
        return failed;
    }
    Register(database, connection, versionStore, tables, tableCount);
    return OPENED;
}

void StorageManager::Impl::Register(Database database, CLObjectStoreConnection* connection,
                                    CLObjectStore* versionStore, const int* tables, int tableCount)
{
    std::unique_lock<std::shared_mutex> guard(lock);
    connections.Put(CLInteger(database), connection);
    stores.Put(CLInteger(VersionTableOf(database)), versionStore);
    for (int i = 0; i < tableCount; ++i)
        stores.Put(CLInteger(tables[i]), NewStore(*connection, tables[i]));
}

// Needs the maps' lock (shared or exclusive).
CLObjectStore* StorageManager::Impl::FindStore(Table table) const
{
    CLObjectStore* store = stores.Get(CLInteger(table));
    if (store == nullptr)
        logger.Warning(
            "getTableObjectStore",
            CLString::Format(L"ObjectStore not found for table with id '%d'", static_cast<int>(table)));
    return store;
}

StorageManager::StorageManager(Communicator* communicator)
    : Service(CLInteger(0), CLString()), m_impl(new Impl)
{
    m_impl->communicator = communicator;
}

StorageManager::~StorageManager()
{
    m_impl->stores.Clear();
    for (CLObjectStoreConnection* connection : m_impl->connections.GetValues())
        connection->Disconnect();
    m_impl->connections.Clear();
    delete m_impl;
}

Communicator* StorageManager::GetCommunicator() const
{
    return m_impl->communicator;
}

// GUI thread, at program start.
CLStatusCode StorageManager::Setup(const ServiceConfig&)
{
    const CLString path =
        CLString::Format(L"%s/global.db3", m_impl->communicator->GetAppDataPath().ToUnicode());
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        switch (m_impl->Open(DATABASE_GLOBAL, path, globalTables, 3))
        {
        case Impl::OPENED:
            return CLStatusCode();
        case Impl::EXISTING_FILE_FAILED:
            return zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED);
        case Impl::NEW_FILE_FAILED:
            break;
        }
    }
    return zel::makeCLStatusCode(zel::SC_UNKNOWN);
}

// The walk's thread (a pool thread or the GUI thread).
CLStatusCode StorageManager::Start()
{
    if (GetConnection(DATABASE_USER) != nullptr)
        Stop();
    const auto* login = dynamic_cast<const LoginNameHolder*>(m_impl->communicator->GetService(7));
    const CLString folderName =
        login != nullptr ? DatabaseLocation::NameFor(login->GetLoginName()) : CLString();
    if (folderName.IsEmpty())
    {
        logger.Error("Start", L"No login name for the user database");
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    }
    const CLString folder = CLString::Format(L"%s/%s", m_impl->communicator->GetAppDataPath().ToUnicode(),
                                             folderName.ToUnicode());
    if (!DatabaseLocation::Ensure(folder))
    {
        logger.Error("Start", CLString::Format(L"Cannot create the folder '%s'", folder.ToUnicode()));
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    }
    const CLString path = CLString::Format(L"%s/user_SNAPSHOT_2.db3", folder.ToUnicode());
    const int count = static_cast<int>(sizeof(userTables) / sizeof(userTables[0]));
    if (m_impl->Open(DATABASE_USER, path, userTables, count) != Impl::OPENED)
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    return CLStatusCode();
}

// The walk's thread. Waits for the table operations under way; later ones find no store.
CLStatusCode StorageManager::Stop()
{
    CLObjectStoreConnection* connection;
    CLList<CLObjectStore> released;
    {
        std::unique_lock<std::shared_mutex> guard(m_impl->lock);
        connection = m_impl->connections.Remove(CLInteger(DATABASE_USER));
        if (connection == nullptr)
            return zel::makeCLStatusCode(zel::SC_UNKNOWN);
        released.Add(m_impl->stores.Remove(CLInteger(TABLE_USER_VERSION)));
        for (int table : userTables)
            released.Add(m_impl->stores.Remove(CLInteger(table)));
    }
    released.Clear();
    const CLStatusCode closed = connection->Disconnect();
    if (!IsNonError(closed))
        logger.Warning("Stop", CLString::Format(L"Closing the user database failed: %s",
                                                CLString(closed.getDescription()).ToUnicode()));
    delete connection;
    return CLStatusCode();
}

bool StorageManager::SetDatabaseVersion(Database database, int version)
{
    if (database != DATABASE_GLOBAL && database != DATABASE_USER)
        return false;
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    CLObjectStore* store = m_impl->FindStore(static_cast<Table>(VersionTableOf(database)));
    return connection != nullptr && store != nullptr && WriteVersion(*connection, *store, version);
}

bool StorageManager::GetDatabaseVersion(Database database, int& version)
{
    if (database != DATABASE_GLOBAL && database != DATABASE_USER)
        return false;
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    CLObjectStore* store = m_impl->FindStore(static_cast<Table>(VersionTableOf(database)));
    return connection != nullptr && store != nullptr && ReadVersion(*connection, *store, version);
}

bool StorageManager::UpdateDatabase(Database database, int from, int to)
{
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    return connection != nullptr && DatabaseSchema::Upgrade(*connection, database == DATABASE_USER, from, to);
}

// ---- Table operations: any thread ----

bool StorageManager::Get(Table table, const CLList<CLString>& columns, CLObjectHashMap& row)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Get(columns, row); });
}

bool StorageManager::Get(Table table, const CLList<CLString>& columns, CLObjectHashMap& row,
                         const CLObjectHashMap& where)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Get(columns, row, where); });
}

bool StorageManager::GetList(Table table, const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.GetList(columns, rows, -1); });
}

bool StorageManager::GetList(Table table, const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows,
                             const CLObjectHashMap& where)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.GetList(columns, rows, where, -1); });
}

bool StorageManager::GetList(Table table, const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows,
                             const CLString& orderColumn, const CLString& orderDirection,
                             const CLObjectHashMap& where, int limit)
{
    return m_impl->With(table, [&](CLObjectStore& store)
                        { return store.GetList(columns, rows, where, orderColumn, orderDirection, limit); });
}

bool StorageManager::Add(Table table, const CLObjectHashMap& row)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Add(row); });
}

bool StorageManager::Add(Table table, const CLObjectHashMap& row, CLInteger& id)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Add(row, id); });
}

bool StorageManager::Add(Table table, const CLObjectHashMap& row, CLInt64& id)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Add(row, id); });
}

bool StorageManager::Add(Table table, const CLList<CLString>& columns, const CLList<CLObjectHashMap>& rows)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Add(columns, rows); });
}

bool StorageManager::Update(Table table, const CLString& keyColumn, const CLObjectHashMap& row)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Update(keyColumn, row); });
}

bool StorageManager::Update(Table table, const CLList<CLString>& keyColumns, const CLObjectHashMap& row)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Update(keyColumns, row); });
}

bool StorageManager::Delete(Table table, const CLString& column, const CLObject& value)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Delete(column, value); });
}

bool StorageManager::Delete(Table table, const CLObjectHashMap& where)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Delete(where); });
}

bool StorageManager::Delete(Table table, const CLString& column, const CLObjectList& values)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Delete(column, values); });
}

bool StorageManager::Delete(Table table, const CLList<CLString>& columns, const CLList<CLString>& valueTexts)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.Delete(columns, valueTexts); });
}

bool StorageManager::DeleteAll(Table table)
{
    return m_impl->With(table, [&](CLObjectStore& store) { return store.DeleteAll(); });
}

bool StorageManager::Truncate(Table table, unsigned int maximum, const CLString& orderColumn,
                              const CLList<CLString>& columns, CLList<CLObjectHashMap>& rows)
{
    return m_impl->With(table,
                        [&](CLObjectStore& store)
                        {
                            unsigned int count = 0;
                            if (!store.CountAll(count) || count <= maximum)
                                return false;
                            return store.GetList(columns, rows, CLObjectHashMap(), orderColumn,
                                                 static_cast<int>(count - maximum));
                        });
}

bool StorageManager::GetList(Database database, const CLString& query, const CLList<CLString>& columns,
                             CLList<CLObjectHashMap>& rows)
{
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    if (connection == nullptr)
        return false;
    CLObjectStore store(*connection, CLString(L"cte_table_name"), query);
    return store.GetList(columns, rows, -1);
}

bool StorageManager::GetList(Database database, const CLString& query,
                             const std::vector<const CLObject*>& parameters, const CLList<CLString>& columns,
                             CLList<CLObjectHashMap>& rows)
{
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    if (connection == nullptr)
        return false;
    return connection->GetImplementation()->Query(query, parameters, columns, rows);
}

bool StorageManager::StartTransaction(Database database)
{
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    return connection != nullptr && connection->StartTransaction();
}

bool StorageManager::CommitTransaction(Database database)
{
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    return connection != nullptr && connection->CommitTransaction();
}

bool StorageManager::RollbackTransaction(Database database)
{
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    return connection != nullptr && connection->RollbackTransaction();
}

CLObjectStoreConnection* StorageManager::GetConnection(Database database) const
{
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    return m_impl->connections.Get(CLInteger(database));
}

CLObjectStore* StorageManager::GetObjectStore(Table table) const
{
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    return m_impl->FindStore(table);
}

StorageManager* Communicator::Storage()
{
    return ServiceAs<StorageManager>(0);
}
