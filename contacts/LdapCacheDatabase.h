#pragma once

#include "CLStatusCode.h"
#include "CLString.h"

#include <QString>

class CLObjectStoreConnection;
class Communicator;

// The private SQLite cache of one directory repository: one file per download, named after the
// login folder, the repository and the moment it was made, holding the tables DbMetadata,
// Contacts and ContactAttributes. A file is never changed after its download committed.
class LdapCacheDatabase
{
public:
    // "<application data>/<login folder>/<repository>_<milliseconds>.db3". The login and the
    // repository name both go through the login folder's safe-name rule, so neither can leave the
    // folder or hold a separator. Empty when there is no login name.
    static CLString cacheFilePath(Communicator* communicator, const QString& repositoryName, qint64 msecs);

    // Creates the file (mode 0600; it must not exist yet), opens it and lays out the three tables.
    // Null, with the file removed, when any step fails; `status` receives the failure.
    static CLObjectStoreConnection* create(const CLString& path, CLStatusCode* status = nullptr);
    // Opens an existing cache without creating it; null when it is missing or unreadable. A cache
    // written without the search indexes gets them now (it is searched without them when the file
    // cannot take them).
    static CLObjectStoreConnection* open(const CLString& path);
    // The indexes of the reads: a contact's rows by contact_id, values as stored (the numbers of
    // the number look-up), and the trigram index "AttributeSearch" of every value, which finds the
    // values that contain a text of three or more characters. Built over the rows already written:
    // the download runs it inside its transaction, once every entry is in.
    static CLStatusCode addSearchIndexes(CLObjectStoreConnection& connection);
    static bool hasSearchIndexes(CLObjectStoreConnection& connection);
    // Disconnects and deletes the connection; null is harmless.
    static void close(CLObjectStoreConnection* connection);
    // Closes the connection, then deletes its file (a warning when that fails).
    static void discard(CLObjectStoreConnection* connection, const CLString& path);
};
