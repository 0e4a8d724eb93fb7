#include "LdapCacheDatabase.h"

#include "CLHashMap.h"
#include "CLObjectStoreConnection.h"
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
    return connection;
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
