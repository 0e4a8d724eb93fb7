#pragma once

#include "CLString.h"
#include "StorageStatusCategory.h"

class CLObjectStoreConnection;

// What SQLite's failures say about a database file, for a status that tells the user what is
// wrong: a damaged file (or none SQLite can read), a full disk, a file that cannot be written.
namespace DatabaseHealth
{

// A SQLite result code (primary or extended) and the system error behind it; STORAGE_OK for a
// failure that none of the three explains.
zel::manager_sc::StorageStatusCode_e CauseOf(int sqliteCode, int systemError);

// SQLite's quick integrity check of an open database: empty when it passes, else SQLite's own
// account of the damage (its error text, or the first problem the check lists).
CLString Damage(CLObjectStoreConnection& connection);

} // namespace DatabaseHealth
