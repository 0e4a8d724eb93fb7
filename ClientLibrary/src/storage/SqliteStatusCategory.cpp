#include "SqliteStatusCategory.h"

#include <sqlite3.h>

namespace
{

// SQLite's description of a non-zero code, never with the code as an argument; empty when SQLite
// has none.
const char* SqliteDescription(const CLStatusCategory& category, int code, bool* genericText)
{
    if (code == 0)
        return category.CLStatusCategory::errorDescription(code, genericText);
    if (genericText != nullptr)
        *genericText = false;
    const char* text = sqlite3_errstr(code);
    return text != nullptr ? text : "";
}

} // namespace

const char* SqliteStatusCategory::name() const
{
    return "sqlite";
}

const char* SqliteStatusCategory::errorDescription(int code, bool* genericText) const
{
    return SqliteDescription(*this, code, genericText);
}

const CLStatusCategory& sqliteCLStatusCategory()
{
    static const SqliteStatusCategory instance{};
    return instance;
}

namespace zel_sql
{

const char* SqliteStatusCategory::name() const
{
    return "sqlite3";
}

const char* SqliteStatusCategory::errorDescription(int code, bool* genericText) const
{
    return SqliteDescription(*this, code, genericText);
}

const CLStatusCategory& sqliteCLStatusCategory()
{
    static const SqliteStatusCategory instance{};
    return instance;
}

} // namespace zel_sql
