#include "LdapFavoritesStore.h"

#include "CLInt64.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "CLStoreRow.h"
#include "CLString.h"
#include "LoggerFacade.h"
#include "StorageManager.h"

#include <vector>

namespace
{

LoggerFacade logger(L"LdapContactsBackend");

} // namespace

bool LdapFavoritesStore::favorites(int repositoryId, LdapFavorites& out) const
{
    CLList<CLString> columns;
    CLStoreRow::AddColumns(columns, {L"contact_uid", L"is_favorite", L"preferred_number", L"preferred_blf"});
    CLList<CLObjectHashMap> rows;
    const CLInteger repository(repositoryId);
    if (!m_storage.GetList(StorageManager::DATABASE_USER,
                           CLString(L"SELECT contact_uid, is_favorite, preferred_number, preferred_blf FROM "
                                    L"SynchedRepositoryFavorites WHERE repository_id = ?"),
                           {&repository}, columns, rows))
        return false;
    for (const CLObjectHashMap* row : rows)
    {
        long long flag = 0;
        if (!CLStoreRow::Integer(*row, L"is_favorite", flag) || flag == 0)
            continue;
        out.insert(CLStoreRow::Text(*row, L"contact_uid"),
                   {CLStoreRow::Text(*row, L"preferred_number"), CLStoreRow::Text(*row, L"preferred_blf")});
    }
    return true;
}

bool LdapFavoritesStore::row(int repositoryId, const QString& uid, Row& out) const
{
    CLList<CLString> columns;
    CLStoreRow::AddColumns(columns, {L"is_favorite", L"preferred_number", L"preferred_blf"});
    CLList<CLObjectHashMap> rows;
    const CLInteger repository(repositoryId);
    const CLString contact(uid);
    if (!m_storage.GetList(
            StorageManager::DATABASE_USER,
            CLString(L"SELECT is_favorite, preferred_number, preferred_blf FROM "
                     L"SynchedRepositoryFavorites WHERE repository_id = ? AND contact_uid = ?"),
            {&repository, &contact}, columns, rows) ||
        rows.Count() == 0)
        return false;
    const CLObjectHashMap& found = *rows.Get(0);
    long long flag = 0;
    out.hasFlag = CLStoreRow::Integer(found, L"is_favorite", flag);
    out.favorite = flag != 0;
    out.preferredNumber = CLStoreRow::Text(found, L"preferred_number");
    out.preferredBlf = CLStoreRow::Text(found, L"preferred_blf");
    return true;
}

bool LdapFavoritesStore::setFavorite(int repositoryId, const QString& uid, bool favorite)
{
    CLObjectStoreConnection* connection = m_storage.GetConnection(StorageManager::DATABASE_USER);
    if (connection == nullptr)
        return false;
    const CLInteger repository(repositoryId);
    const CLString contact(uid);
    const CLInteger flag(favorite ? 1 : 0);
    const CLStatusCode written = connection->GetImplementation()->Execute(
        CLString(
            L"INSERT INTO SynchedRepositoryFavorites (repository_id, contact_uid, is_favorite) VALUES (?, ?, "
            L"?) "
            L"ON CONFLICT (repository_id, contact_uid) DO UPDATE SET is_favorite = excluded.is_favorite"),
        {&repository, &contact, &flag});
    if (written.code() != 0)
        logger.Error("setFavoriteContact", L"Cannot store the favourite mark");
    return written.code() == 0;
}

bool LdapFavoritesStore::setPreferred(int repositoryId, const QString& uid, const QString& number,
                                      const QString& blf)
{
    CLObjectStoreConnection* connection = m_storage.GetConnection(StorageManager::DATABASE_USER);
    if (connection == nullptr)
        return false;
    const CLInteger repository(repositoryId);
    const CLString contact(uid);
    const CLString numberText(number);
    const CLString blfText(blf);
    // An empty number binds NULL through the COALESCE below, keeping the stored one.
    const CLStatusCode written = connection->GetImplementation()->Execute(
        CLString(
            L"INSERT INTO SynchedRepositoryFavorites (repository_id, contact_uid, preferred_number, "
            L"preferred_blf) VALUES (?1, ?2, NULLIF(?3, ''), NULLIF(?4, '')) ON CONFLICT (repository_id, "
            L"contact_uid) DO UPDATE SET preferred_number = COALESCE(excluded.preferred_number, "
            L"preferred_number), preferred_blf = COALESCE(excluded.preferred_blf, preferred_blf)"),
        {&repository, &contact, &numberText, &blfText});
    if (written.code() != 0)
        logger.Error("saveContact", L"Cannot store the preferred numbers");
    return written.code() == 0;
}
