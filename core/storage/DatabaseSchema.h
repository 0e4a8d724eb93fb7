#pragma once

class CLObjectStoreConnection;

// The one definition of the program's two database files: the creating statement and the store
// name of every table by its id (0 to 3 in the global database "global.db3", 4 to 16 in the user
// database "user_SNAPSHOT_2.db3"), the schema version, and the steps that bring an older user
// database up to it.
//
// A database created at the current version keeps the version in its VERSION table and leaves
// "PRAGMA user_version" at 0; one brought up by Upgrade holds the version in user_version.
class DatabaseSchema
{
public:
    static constexpr int Version = 258;
    static constexpr int TableCount = 17;
    static constexpr int FirstGlobalTable = 0;
    static constexpr int LastGlobalTable = 3;
    static constexpr int FirstUserTable = 4;
    static constexpr int LastUserTable = 16;

    // The creating statements in table-id order; entries 4 and 5 repeat entries 0 and 1.
    static const wchar_t* const tableQueries[TableCount];
    // The names through which the stores address the tables (SQLite ignores their letter case).
    static const wchar_t* const tableNames[TableCount];

    // Runs the creating statements of the tables `first` to `last` in order; answers the id of the
    // first that fails, or -1 when all succeeded. Any thread (the caller holds the database).
    static int CreateTables(CLObjectStoreConnection& connection, int first, int last);

    // Whether the database holds no table at all: a file whose creation never got to its schema.
    static bool IsEmpty(CLObjectStoreConnection& connection);

    // Brings a database from version `from` to `to`, which must be Version. The current version is
    // a success with nothing done, and so is a newer one below 512; 512 and above, and versions
    // other than 2, 256 and 257, are refused. The steps and the new user_version run in one
    // transaction, so a failure leaves the database as it was. Any thread.
    static bool Upgrade(CLObjectStoreConnection& connection, bool userDatabase, int from, int to);
};
