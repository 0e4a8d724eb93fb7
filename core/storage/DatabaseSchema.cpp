#include "DatabaseSchema.h"

#include "CLObjectStoreConnection.h"
#include "CLString.h"

// The creating statements, by table id, exactly as every database of this program was made.
const wchar_t* const DatabaseSchema::tableQueries[DatabaseSchema::TableCount] = {
    L"CREATE TABLE VERSION ( VERSION INTEGER)",
    L"CREATE TABLE Settings (  key       TEXT UNIQUE,  value     TEXT)",
    L"CREATE TABLE OPERATOR_SETTINGS ( OPERATOR_ID VARCHAR2(120) not null, KEY VARCHAR2(120) not null, VALUE "
    L"VARCHAR2(120), constraint OPERATOR_SETTINGS_PK primary key (OPERATOR_ID, KEY))",
    L"CREATE TABLE LOGIN_HISTORY ( OPERATOR_ID VARCHAR2(120) not null, LOGIN VARCHAR2(120) not null, "
    L"PASSWORD BLOB, LOGIN_DATE INTEGER, constraint LOGIN_HISTORY_PK primary key (OPERATOR_ID, LOGIN))",
    L"CREATE TABLE VERSION ( VERSION INTEGER)",
    L"CREATE TABLE Settings (  key       TEXT UNIQUE,  value     TEXT)",
    L"CREATE TABLE Queues (  key           VARCHAR2(15) PRIMARY KEY NOT NULL,  monitor       BOOLEAN         "
    L"         NOT NULL,  display_name  TEXT                     NOT NULL)",
    L"CREATE TABLE ERROR_LOG (    ERROR_TIME TIMESTAMP NOT NULL DEFAULT 0,    PERFORMED_ACTION INTEGER,    "
    L"ERROR_CODE INTEGER,    IS_READ BOOLEAN NOT NULL DEFAULT 0)",
    L"CREATE TABLE History (  id            INTEGER PRIMARY KEY NOT NULL,  from_id       INTEGER             "
    L"NOT NULL,  from_name     TEXT                NOT NULL,  from_number   TEXT                NOT NULL,  "
    L"incoming      BOOLEAN             NOT NULL,  is_read       BOOLEAN             NOT NULL,  type         "
    L" INTEGER             NOT NULL,  entry_time    TIMESTAMP           NOT NULL,  duration      TIMESTAMP   "
    L"        NOT NULL,  term_reason   TEXT)",
    L"CREATE TABLE HISTORY_DEST (   ID INTEGER PRIMARY KEY,   HISTORY_ID INTEGER NOT NULL,   DEST_ID INTEGER "
    L"NOT NULL,   DEST_NAME VARCHAR2(120) NOT NULL,   DEST_NUMBER VARCHAR2(300) NOT NULL,   STATUS INTEGER  "
    L"NOT NULL,   STATUS_TIME TIMESTAMP NOT NULL,   BILLED BOOLEAN NOT NULL,   constraint "
    L"FK_HISTDEST_REF_HIST foreign key (HISTORY_ID) references History(id))",
    L"CREATE TABLE HISTORY_SMS (   ID INTEGER PRIMARY KEY,   HISTORY_ID INTEGER NOT NULL,   REFERENCE "
    L"INTEGER NOT NULL,   SMS_REFERENCE INTEGER NOT NULL,   DELIVERY_REPORT BOOLEAN NOT NULL,   "
    L"DELIVERY_TIME TIMESTAMP NOT NULL DEFAULT 0,   MESSAGE_TEXT VARCHAR(1000),   constraint "
    L"FK_HISTSMS_REF_HIST foreign key (HISTORY_ID) references History(id))",
    L"CREATE TABLE Contacts (  id                   INTEGER PRIMARY KEY NOT NULL,  assigned_uid         TEXT "
    L"               NOT NULL,  assigned_speeddial   TEXT,  assigned_displayname TEXT,  first_name           "
    L"TEXT,  last_name            TEXT,  avatar_image         BLOB,  avatar_url           TEXT,  org_name    "
    L"         TEXT,  org_title            TEXT,  org_department       TEXT,  org_location         TEXT,  "
    L"org_assistant        TEXT,  assigned_rating      INTEGER,  is_favorite          INTEGER,  emails       "
    L"        TEXT,  bulk_id              TEXT,  comment              TEXT,  created_on           TIMESTAMP "
    L"DEFAULT (strftime('%s','now')))",
    L"CREATE TABLE ContactPhones (  id             INTEGER PRIMARY KEY NOT NULL,  contact_id     INTEGER     "
    L"        NOT NULL,  phone_number   TEXT                NOT NULL,  type           INTEGER             "
    L"NOT NULL,  is_short       INTEGER             NOT NULL,  preferred_ctxs TEXT,  assigned_label TEXT,  "
    L"CONSTRAINT FK_ContactPhones_Contacts    FOREIGN KEY (contact_id) REFERENCES Contacts (id) ON DELETE "
    L"CASCADE)",
    L"CREATE TABLE ContactEmails (  id             INTEGER PRIMARY KEY NOT NULL,  contact_id     INTEGER     "
    L"        NOT NULL,  address        TEXT                NOT NULL,  type           INTEGER             "
    L"NOT NULL,  assigned_label TEXT,  CONSTRAINT FK_ContactEmails_Contacts    FOREIGN KEY (contact_id) "
    L"REFERENCES Contacts (id) ON DELETE CASCADE)",
    L"CREATE TABLE SynchedRepositories (  id             INTEGER PRIMARY KEY NOT NULL,  repository_uid TEXT  "
    L"              NOT NULL,  schema_version TEXT                NOT NULL,  type           INTEGER          "
    L"   NOT NULL,  last_update    TEXT,  sync_value     TEXT,  cache_location TEXT)",
    L"CREATE TABLE SynchedRepositoryFavorites (  repository_id     INTEGER         NOT NULL,  contact_uid    "
    L"   TEXT            NOT NULL,  is_favorite       INTEGER,  preferred_number  TEXT,  preferred_blf     "
    L"TEXT,  CONSTRAINT PK_SynchedRepositoryFavorites    PRIMARY KEY (repository_id, contact_uid),  "
    L"CONSTRAINT FK_SynchedRepositoryFavorites_SynchedRepositories    FOREIGN KEY (repository_id) REFERENCES "
    L"SynchedRepositories (id) ON DELETE CASCADE)",
    L"CREATE TABLE IntegrationPlugins (  id            INTEGER PRIMARY KEY NOT NULL UNIQUE,  item_uuid     "
    L"TEXT                NOT NULL UNIQUE,  plugin_uuid   TEXT                NOT NULL,  display_name  TEXT  "
    L"              NOT NULL,  plugin_config TEXT)",
};

const wchar_t* const DatabaseSchema::tableNames[DatabaseSchema::TableCount] = {
    L"VERSION",
    L"SETTINGS",
    L"OPERATOR_SETTINGS",
    L"LOGIN_HISTORY",
    L"VERSION",
    L"SETTINGS",
    L"QUEUES",
    L"ERROR_LOG",
    L"History",
    L"HISTORY_DEST",
    L"HISTORY_SMS",
    L"Contacts",
    L"ContactPhones",
    L"ContactEmails",
    L"SynchedRepositories",
    L"SynchedRepositoryFavorites",
    L"IntegrationPlugins",
};

namespace
{

// Only the user database changed between versions; the global one only gets its new version.
const wchar_t* const stepsFrom2[] = {
    L"ALTER TABLE SynchedRepositoryFavorites ADD COLUMN preferred_number TEXT;",
    L"ALTER TABLE SynchedRepositoryFavorites ADD COLUMN preferred_blf TEXT;",
};
const wchar_t* const stepsFrom257[] = {
    L"ALTER TABLE Contacts ADD COLUMN avatar_image BLOB;",
    L"ALTER TABLE Contacts ADD COLUMN avatar_url TEXT;",
};

bool RunAll(CLObjectStoreConnection& connection, const wchar_t* const* statements, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!connection.ExecuteUpdate(CLString(statements[i])))
            return false;
    }
    return true;
}

bool RunUserSteps(CLObjectStoreConnection& connection, int from)
{
    switch (from)
    {
    case 2:
        if (!RunAll(connection, stepsFrom2, 2))
            return false;
        [[fallthrough]];
    case 256:
        if (!connection.ExecuteUpdate(CLString(DatabaseSchema::tableQueries[DatabaseSchema::LastUserTable])))
            return false;
        [[fallthrough]];
    case 257:
        return RunAll(connection, stepsFrom257, 2);
    default:
        return false;
    }
}

} // namespace

int DatabaseSchema::CreateTables(CLObjectStoreConnection& connection, int first, int last)
{
    for (int table = first; table <= last; ++table)
    {
        if (!connection.ExecuteUpdate(CLString(tableQueries[table])))
            return table;
    }
    return -1;
}

bool DatabaseSchema::IsEmpty(CLObjectStoreConnection& connection)
{
    CLStatusCode status;
    const QVariant count =
        connection.querySingleResult(CLString(L"SELECT COUNT(*) FROM sqlite_master;"), &status);
    return status.code() == 0 && count.toLongLong() == 0;
}

bool DatabaseSchema::Upgrade(CLObjectStoreConnection& connection, bool userDatabase, int from, int to)
{
    if (to != Version)
        return false;
    if (from == Version)
        return true;
    if ((from & 0xFE00) != 0)
        return false;
    if (from > Version)
        return true;
    if (from != 2 && from != 256 && from != 257)
        return false;
    if (!connection.StartTransaction())
        return false;
    const bool upgraded = (!userDatabase || RunUserSteps(connection, from)) &&
                          connection.ExecuteUpdate(CLString::Format(L"PRAGMA user_version = %d;", Version));
    if (!upgraded)
    {
        connection.RollbackTransaction();
        return false;
    }
    return connection.CommitTransaction();
}
