/*
 * Copies a scope's non-empty built-in defaults into the caller's map, walking the ids that
 * Properties lists for that scope.
 */
#include "PropertyDefaults.h"

void PropertyDefaults::Load(Properties::Scope scope, CLGenericHashMap<CLInteger, CLString>& values)
{
    for (const CLInteger* id : Properties::GetScopeIds(scope))
    {
        const wchar_t* defaultValue =
            Properties::GetDefaultValue(static_cast<Properties::Property>(id->Value()));
        if (defaultValue[0] != L'\0')
            values.Put(*id, new CLString(defaultValue));
    }
}
