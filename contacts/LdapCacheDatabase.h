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
    // Opens an existing cache without creating it; null when it is missing or unreadable.
    static CLObjectStoreConnection* open(const CLString& path);
    // Disconnects and deletes the connection; null is harmless.
    static void close(CLObjectStoreConnection* connection);
    // Closes the connection, then deletes its file (a warning when that fails).
    static void discard(CLObjectStoreConnection* connection, const CLString& path);
};
