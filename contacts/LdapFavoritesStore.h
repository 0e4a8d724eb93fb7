#pragma once

#include "LdapCacheReader.h"

#include <QString>

class StorageManager;

// The favourite marks and preferred numbers of directory contacts in the user database, keyed by
// repository row and distinguished name, so they survive new downloads. The mark and the
// preferred numbers are each written as an insert-or-update of their own columns only, so setting
// one never erases the other.
class LdapFavoritesStore
{
public:
    // One stored row; a column that is NULL reads as absent.
    struct Row
    {
        bool hasFlag = false;
        bool favorite = false;
        QString preferredNumber;
        QString preferredBlf;
    };

    explicit LdapFavoritesStore(StorageManager& storage) : m_storage(storage) {}

    // The favourites of the repository (rows marked 0 are left out); false when they cannot be read.
    bool favorites(int repositoryId, LdapFavorites& out) const;
    // False when there is no row (or it cannot be read).
    bool row(int repositoryId, const QString& uid, Row& out) const;
    bool setFavorite(int repositoryId, const QString& uid, bool favorite);
    // Empty numbers are not written: the stored ones stay.
    bool setPreferred(int repositoryId, const QString& uid, const QString& number, const QString& blf);

private:
    StorageManager& m_storage;
};
