#pragma once

#include "CLStatusCategory.h"
#include "CLStatusCode.h"

// The category "sqlite" of the object store: a status of it carries SQLite's primary result code
// unchanged, described by SQLite's own English text. Only code 0 is not an error.
class SqliteStatusCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
};

// The one instance, created on first use.
const CLStatusCategory& sqliteCLStatusCategory();

namespace zel_sql
{

// The twin category "sqlite3" of the Qt-text SQLite connection: the same behaviour under its own
// name, a different category object.
class SqliteStatusCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
};

// The one instance, created on first use.
const CLStatusCategory& sqliteCLStatusCategory();

} // namespace zel_sql
