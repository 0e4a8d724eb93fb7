#include "StorageManager.h"

#include "CLGenericHashMap.h"
#include "CLObjectStore.h"
#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "Communicator.h"
#include "DatabaseHealth.h"
#include "DatabaseLocation.h"
#include "LoggerFacade.h"
#include "LoginNameHolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>
#include <sqlite3.h>
#include <utility>
#include <vector>

static LoggerFacade logger(L"StorageManager");

namespace
{

// The pieces joined in order. Unlike Format, whose %s takes wide texts, this keeps the form of a
// piece made from a QString (the application-data folder), so paths reach the file system and the
// log as they are.
CLString Joined(std::initializer_list<CLFixedString> pieces)
{
    CLString text;
    for (const CLFixedString& piece : pieces)
        text += piece;
    return text;
}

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

CLString SystemText(int error)
{
    return CLString(std::strerror(error), CLFixedString::CONVERSION_LATIN1);
}

// Logs `what` with SQLite's text of the failure that began it, and answers its cause.
zel::manager_sc::StorageStatusCode_e LogFailure(CLObjectStoreConnection& connection, const CLString& what)
{
    const CLObjectStoreConnectionImplementation::Failure failure =
        connection.GetImplementation()->FirstFailure();
    logger.Error("Open", failure.code == 0 ? what : Joined({what, L": ", failure.message}));
    return DatabaseHealth::CauseOf(failure.code, failure.systemError);
}

// The cause's own status when there is one, else the fallback of the default category.
CLStatusCode FailureStatus(zel::manager_sc::StorageStatusCode_e cause, zel::CLStatusCode_e fallback)
{
    return cause != zel::manager_sc::STORAGE_OK ? zel::manager_sc::makeCLStatusCode(cause)
                                                : zel::makeCLStatusCode(fallback);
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

    // The maps' shared lock for one operation of the calling thread. A thread with a transaction
    // open already holds it (see StartTransaction) and does not take it again, so the shared lock
    // is always taken before a connection's lock and never while one is held.
    class ReadScope
    {
    public:
        explicit ReadScope(const Impl& impl) : m_impl(impl), m_taken(!impl.HeldByThisThread())
        {
            if (m_taken)
                m_impl.lock.lock_shared();
        }
        ~ReadScope()
        {
            if (m_taken)
                m_impl.lock.unlock_shared();
        }
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        const Impl& m_impl;
        const bool m_taken;
    };

    bool HeldByThisThread() const;
    // Before a transaction on the database begins on this thread: takes the shared lock unless
    // the thread holds it already, and keeps it until the transaction ends.
    void KeepForTransaction(Database database);
    // After the thread's transaction on the database ended: gives the shared lock back with the
    // thread's last transaction.
    void ReleaseForTransaction(Database database);

    // The outcome, and for a failure its cause when SQLite's code tells one (STORAGE_OK otherwise).
    struct Opening
    {
        Outcome outcome;
        zel::manager_sc::StorageStatusCode_e cause;
    };

    Opening Open(Database database, const CLString& path, const int* tables, int tableCount);
    void Register(Database database, CLObjectStoreConnection* connection, CLObjectStore* versionStore,
                  const int* tables, int tableCount);
    CLObjectStore* FindStore(Table table) const;

    // Runs `operation` on the table's store under the maps' shared lock; false without a store.
    template <class Operation> bool With(Table table, Operation operation) const
    {
        ReadScope guard(*this);
        CLObjectStore* store = FindStore(table);
        return store != nullptr && operation(*store);
    }

    Communicator* communicator;
    // Guards the two maps: shared for table operations, exclusive for registering and removing.
    mutable std::shared_mutex lock;
    CLGenericHashMap<CLInteger, CLObjectStoreConnection> connections{16, 0.75f};
    CLGenericHashMap<CLInteger, CLObjectStore> stores{16, 0.75f};
};

namespace
{
// The open transactions of this thread that keep a manager's shared lock: manager and database.
thread_local std::vector<std::pair<const void*, int>> transactionsOfThisThread;
} // namespace

bool StorageManager::Impl::HeldByThisThread() const
{
    return std::any_of(transactionsOfThisThread.begin(), transactionsOfThisThread.end(),
                       [this](const std::pair<const void*, int>& held) { return held.first == this; });
}

void StorageManager::Impl::KeepForTransaction(Database database)
{
    if (!HeldByThisThread())
        lock.lock_shared();
    transactionsOfThisThread.emplace_back(this, database);
}

void StorageManager::Impl::ReleaseForTransaction(Database database)
{
    auto held = std::find(transactionsOfThisThread.begin(), transactionsOfThisThread.end(),
                          std::pair<const void*, int>(this, database));
    if (held == transactionsOfThisThread.end())
        return;
    transactionsOfThisThread.erase(held);
    if (!HeldByThisThread())
        lock.unlock_shared();
}

// Whether a database is new is decided by whether its file exists, never by a failed open, so an
// existing database is never taken for new and never removed. A new file is made with mode 0600, an
// existing one of the user's own is given that mode, and a new file receives its tables and version in one
// transaction; a file that holds no table at all (a creation cut short) is given its tables the same way. An
// existing file that is no ordinary file, cannot be written or fails SQLite's quick integrity check is left
// as it is. Each failure is logged with the path and SQLite's own text, and its cause, when SQLite's code
// tells one, goes with the outcome. Runs on the caller's thread without the maps' lock; the maps are
// filled only on success.
StorageManager::Impl::Opening StorageManager::Impl::Open(Database database, const CLString& path,
                                                         const int* tables, int tableCount)
{
    const bool existed = DatabaseLocation::Exists(path);
    const Outcome failed = existed ? EXISTING_FILE_FAILED : NEW_FILE_FAILED;
    if (!existed && !DatabaseLocation::CreateFile(path))
    {
        const int error = errno;
        logger.Error("Open", Joined({L"Cannot create the database file '", path, L"': ", SystemText(error)}));
        // As SQLite would report the same system error.
        return {failed, DatabaseHealth::CauseOf(SQLITE_IOERR, error)};
    }
    if (existed)
    {
        switch (DatabaseLocation::Examine(path))
        {
        case DatabaseLocation::EXISTING_NOT_FILE:
            logger.Error("Open", Joined({L"The database '", path,
                                         L"' is no file SQLite can open; it is left as it is"}));
            return {failed, zel::manager_sc::ERR_DATABASE_DAMAGED};
        case DatabaseLocation::EXISTING_READ_ONLY:
            logger.Error("Open", Joined({L"The database '", path, L"' is read-only; it is left as it is"}));
            return {failed, zel::manager_sc::ERR_DATABASE_READ_ONLY};
        case DatabaseLocation::EXISTING_FILE:
            break;
        }
    }
    CLHashMap<CLString> parameters;
    parameters.Put(CLString(L"database"), new CLString(path));
    auto* connection = new CLObjectStoreConnection(parameters);
    const CLStatusCode opened = connection->Open(false);
    if (!IsNonError(opened))
    {
        logger.Error(
            "Open", Joined({L"Cannot open the database '", path, L"': ", CLString(opened.getDescription())}));
        delete connection;
        if (!existed)
            DatabaseLocation::RemoveFile(path);
        return {failed, DatabaseHealth::CauseOf(opened.code(), 0)};
    }

    const int versionTable = VersionTableOf(database);
    auto* versionStore = NewStore(*connection, versionTable);
    bool ready = true;
    zel::manager_sc::StorageStatusCode_e cause = zel::manager_sc::STORAGE_OK;
    if (existed)
    {
        const CLString damage = DatabaseHealth::Damage(*connection);
        if (connection->GetImplementation()->IsReadOnly())
        {
            logger.Error("Open",
                         Joined({L"The database '", path, L"' cannot be written; it is left as it is"}));
            ready = false;
            cause = zel::manager_sc::ERR_DATABASE_READ_ONLY;
        }
        else if (!damage.IsEmpty())
        {
            logger.Error("Open", Joined({L"The database '", path, L"' is damaged: ", damage}));
            ready = false;
            cause = zel::manager_sc::ERR_DATABASE_DAMAGED;
        }
    }
    if (ready && (!existed || DatabaseSchema::IsEmpty(*connection)))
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
        if (!ready)
            cause =
                LogFailure(*connection, Joined({L"The database '", path, L"' cannot be given its tables"}));
    }
    else if (ready)
    {
        int version = 0;
        ReadVersion(*connection, *versionStore, version);
        ready =
            DatabaseSchema::Upgrade(*connection, database == DATABASE_USER, version, DatabaseSchema::Version);
        if (!ready)
        {
            CLString message = Joined({L"The database '", path, L"' at version "});
            message.AppendValue(version);
            message += L" cannot be brought to version ";
            message.AppendValue(DatabaseSchema::Version);
            cause = LogFailure(*connection, message);
        }
    }

    if (!ready)
    {
        delete versionStore;
        connection->Disconnect();
        delete connection;
        if (!existed)
            DatabaseLocation::RemoveFile(path);
        return {failed, cause};
    }
    Register(database, connection, versionStore, tables, tableCount);
    return {OPENED, zel::manager_sc::STORAGE_OK};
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

// GUI thread, at program start. A failure whose cause is known answers it; otherwise an existing
// file that cannot be brought to the schema version answers SC_UPDATE_REQUIRED, a new file that
// cannot be made twice SC_UNKNOWN.
CLStatusCode StorageManager::Setup(const ServiceConfig&)
{
    const CLString path = Joined({m_impl->communicator->GetAppDataPath(), L"/global.db3"});
    zel::manager_sc::StorageStatusCode_e cause = zel::manager_sc::STORAGE_OK;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const Impl::Opening opening = m_impl->Open(DATABASE_GLOBAL, path, globalTables, 3);
        cause = opening.cause;
        switch (opening.outcome)
        {
        case Impl::OPENED:
            return CLStatusCode();
        case Impl::EXISTING_FILE_FAILED:
            return FailureStatus(cause, zel::SC_UPDATE_REQUIRED);
        case Impl::NEW_FILE_FAILED:
            break;
        }
    }
    return FailureStatus(cause, zel::SC_UNKNOWN);
}

// The walk's thread (a pool thread or the GUI thread).
CLStatusCode StorageManager::Start()
{
    if (m_impl->HeldByThisThread())
    {
        logger.Error("Start", L"The user database cannot be opened inside a transaction of the same thread");
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    }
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
    const CLString folder = Joined({m_impl->communicator->GetAppDataPath(), L"/", folderName});
    if (!DatabaseLocation::Ensure(folder))
    {
        logger.Error("Start", Joined({L"Cannot create the folder '", folder, L"'"}));
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    }
    const CLString path = Joined({folder, L"/user_SNAPSHOT_2.db3"});
    const int count = static_cast<int>(sizeof(userTables) / sizeof(userTables[0]));
    const Impl::Opening opening = m_impl->Open(DATABASE_USER, path, userTables, count);
    if (opening.outcome != Impl::OPENED)
        return FailureStatus(opening.cause, zel::SC_UNKNOWN);
    return CLStatusCode();
}

// The walk's thread. Waits for the table operations and transactions under way; later ones find
// no store.
CLStatusCode StorageManager::Stop()
{
    if (m_impl->HeldByThisThread())
    {
        logger.Error("Stop", L"The user database cannot be closed inside a transaction of the same thread");
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    }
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
    Impl::ReadScope guard(*m_impl);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    CLObjectStore* store = m_impl->FindStore(static_cast<Table>(VersionTableOf(database)));
    return connection != nullptr && store != nullptr && WriteVersion(*connection, *store, version);
}

bool StorageManager::GetDatabaseVersion(Database database, int& version)
{
    if (database != DATABASE_GLOBAL && database != DATABASE_USER)
        return false;
    Impl::ReadScope guard(*m_impl);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    CLObjectStore* store = m_impl->FindStore(static_cast<Table>(VersionTableOf(database)));
    return connection != nullptr && store != nullptr && ReadVersion(*connection, *store, version);
}

bool StorageManager::UpdateDatabase(Database database, int from, int to)
{
    Impl::ReadScope guard(*m_impl);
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
    Impl::ReadScope guard(*m_impl);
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
    Impl::ReadScope guard(*m_impl);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    if (connection == nullptr)
        return false;
    return connection->GetImplementation()->Query(query, parameters, columns, rows);
}

// The shared lock is taken before the connection's lock and kept with it until the transaction
// ends, so the statements of the transaction need not take it again and the database is not
// closed under an open transaction.
bool StorageManager::StartTransaction(Database database)
{
    m_impl->KeepForTransaction(database);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    if (connection != nullptr && connection->StartTransaction())
        return true;
    m_impl->ReleaseForTransaction(database);
    return false;
}

// A commit ends the transaction also when it fails (it is rolled back); a failed rollback finds
// none open.
bool StorageManager::CommitTransaction(Database database)
{
    Impl::ReadScope guard(*m_impl);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    if (connection == nullptr)
        return false;
    const bool committed = connection->CommitTransaction();
    m_impl->ReleaseForTransaction(database);
    return committed;
}

bool StorageManager::RollbackTransaction(Database database)
{
    Impl::ReadScope guard(*m_impl);
    CLObjectStoreConnection* connection = m_impl->connections.Get(CLInteger(database));
    if (connection == nullptr)
        return false;
    const bool rolledBack = connection->RollbackTransaction();
    m_impl->ReleaseForTransaction(database);
    return rolledBack;
}

CLObjectStoreConnection* StorageManager::GetConnection(Database database) const
{
    Impl::ReadScope guard(*m_impl);
    return m_impl->connections.Get(CLInteger(database));
}

CLObjectStore* StorageManager::GetObjectStore(Table table) const
{
    Impl::ReadScope guard(*m_impl);
    return m_impl->FindStore(table);
}

StorageManager* Communicator::Storage()
{
    return ServiceAs<StorageManager>(0);
}
