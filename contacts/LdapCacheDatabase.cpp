#include "LdapCacheDatabase.h"

#include "CLHashMap.h"
#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "Communicator.h"
#include "DatabaseLocation.h"
#include "LoggerFacade.h"
#include "LoginNameHolder.h"
#include "Service.h"

namespace
{

LoggerFacade logger(L"LdapCacheDatabase");

// The layout of a cache file, run in this order right after the file is made.
const wchar_t* const layout[] = {
    L"CREATE TABLE DbMetadata (  key           TEXT    PRIMARY KEY NOT NULL,  value         TEXT)",
    L"CREATE TABLE Contacts (  id            INTEGER PRIMARY KEY NOT NULL,  assigned_uid  TEXT    UNIQUE     "
    L" "
    L"NOT NULL)",
    L"CREATE TABLE ContactAttributes (  contact_id    INTEGER             NOT NULL,  key           TEXT      "
    L"          NOT "
    L"NULL,  type          INTEGER DEFAULT 1   NOT NULL,  value         TEXT,  CONSTRAINT "
    L"FK_ContactAttributes_Contacts "
    L"   FOREIGN KEY (contact_id) REFERENCES Contacts (id))",
};

// The search indexes. The trigram index reads its text from ContactAttributes by row id, which
// stays as written since a cache file is never changed (nor vacuumed) after its download.
const wchar_t* const searchIndexes[] = {
    L"CREATE INDEX IF NOT EXISTS ContactAttributesContact ON ContactAttributes (contact_id)",
    L"CREATE INDEX IF NOT EXISTS ContactAttributesValue ON ContactAttributes (value)",
    L"CREATE VIRTUAL TABLE AttributeSearch USING fts5(value, content='ContactAttributes', "
    L"content_rowid='rowid', tokenize='trigram', detail='none')",
    L"INSERT INTO AttributeSearch(AttributeSearch) VALUES('rebuild')",
};

CLObjectStoreConnection* connectionFor(const CLString& path)
{
    CLHashMap<CLString> parameters(4, 0.75f);
    parameters.Put(CLString(L"database"), new CLString(path));
    return new CLObjectStoreConnection(parameters);
}

} // namespace

CLString LdapCacheDatabase::cacheFilePath(Communicator* communicator, const QString& repositoryName,
                                          qint64 msecs)
{
    const auto* login = dynamic_cast<const LoginNameHolder*>(communicator->GetService(7));
    const CLString folder = login != nullptr ? DatabaseLocation::NameFor(login->GetLoginName()) : CLString();
    if (folder.IsEmpty())
        return CLString();
    CLString path = communicator->GetAppDataPath();
    path += L"/";
    path += folder;
    path += L"/";
    path += DatabaseLocation::NameFor(CLString(repositoryName));
    path += CLString(QStringLiteral("_%1.db3").arg(msecs));
    return path;
}

CLObjectStoreConnection* LdapCacheDatabase::create(const CLString& path, CLStatusCode* status)
{
    CLStatusCode result;
    if (!DatabaseLocation::CreateFile(path))
    {
        logger.Error(
            "create",
            CLString(QStringLiteral("Cannot create the cache file '%1'").arg(path.ToQStringFromUtf8())));
        if (status != nullptr)
            *status = zel::makeCLStatusCode(zel::SC_ALREADY_EXISTS);
        return nullptr;
    }
    CLObjectStoreConnection* connection = connectionFor(path);
    result = connection->Open(false);
    for (const wchar_t* statement : layout)
    {
        if (result.code() != 0)
            break;
        result = connection->ExecuteStatements(CLString(statement));
    }
    if (result.code() != 0)
    {
        logger.Error(
            "create",
            CLString(QStringLiteral("Cannot lay out the cache file '%1'").arg(path.ToQStringFromUtf8())));
        discard(connection, path);
        connection = nullptr;
    }
    if (status != nullptr)
        *status = result;
    return connection;
}

CLObjectStoreConnection* LdapCacheDatabase::open(const CLString& path)
{
    if (path.IsEmpty())
        return nullptr;
    CLObjectStoreConnection* connection = connectionFor(path);
    if (connection->Open(false).code() != 0)
    {
        logger.Warning(
            "open",
            CLString(QStringLiteral("Cannot open the cache file '%1'").arg(path.ToQStringFromUtf8())));
        close(connection);
        return nullptr;
    }
    if (!hasSearchIndexes(*connection))
    {
        CLStatusCode status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
        if (connection->StartTransaction())
        {
            status = addSearchIndexes(*connection);
            if (status.code() != 0)
                connection->RollbackTransaction();
            else if (!connection->CommitTransaction())
                status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
        }
        if (status.code() != 0)
        {
            logger.Warning("open", CLString(QStringLiteral("Cannot index the cache file '%1': %2")
                                                .arg(path.ToQStringFromUtf8(), status.getDescription())));
        }
    }
    return connection;
}

CLStatusCode LdapCacheDatabase::addSearchIndexes(CLObjectStoreConnection& connection)
{
    CLStatusCode result;
    for (const wchar_t* statement : searchIndexes)
    {
        result = connection.ExecuteStatements(CLString(statement));
        if (result.code() != 0)
            break;
    }
    return result;
}

bool LdapCacheDatabase::hasSearchIndexes(CLObjectStoreConnection& connection)
{
    CLList<CLString> columns;
    columns.Add(new CLString(L"name"));
    CLObjectHashMap row(4, 0.75f);
    return connection.GetImplementation()->Query(
        CLString(L"SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'AttributeSearch'"),
        columns, row);
}

void LdapCacheDatabase::close(CLObjectStoreConnection* connection)
{
    if (connection == nullptr)
        return;
    connection->Disconnect();
    delete connection;
}

void LdapCacheDatabase::discard(CLObjectStoreConnection* connection, const CLString& path)
{
    close(connection);
    if (DatabaseLocation::Exists(path) && !DatabaseLocation::RemoveFile(path))
        logger.Warning(
            "discard",
            CLString(QStringLiteral("Cannot delete the cache file '%1'").arg(path.ToQStringFromUtf8())));
}
