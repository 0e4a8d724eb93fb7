#pragma once

#include "CLGenericHashMap.h"
#include "CLHashMap.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLString.h"

// The vocabulary of every configurable value: 256 properties, each with a fixed id, a
// "CM_PROP_" name (the key of its stored value), one scope and often a path in the operator
// file. Static members only. The tables are built once, on first use, and only read afterwards,
// so any thread may call the lookups without a lock.
class Properties
{
public:
    // Id 0 stands for no property; a failed lookup answers it.
    enum Property
    {
        NO_PROPERTY = 0,
#define BREVON_PROPERTY(id, name, scope, path, defaultValue) name = id,
#include "PropertyTable.h"
    };

    enum Scope
    {
        SCOPE_APPLICATION,
        SCOPE_OPERATOR,
        SCOPE_USER,
    };

    static constexpr int PROPERTY_COUNT = 256;
    // Every operator-file path begins with this.
    static const wchar_t* const PARSE_PATH_ROOT;

    Properties() = delete;

    // The id whose name equals the text exactly (case-sensitive); 0 when none.
    static Property GetIdByName(const CLString& name);
    static Property GetIdByName(const wchar_t* name);
    // The registry's own name text (not to be freed); null outside 1 to 256.
    static const CLString* GetNameById(Property id);
    // The id registered for exactly that operator-file path; 0 when none.
    static Property GetIdByParsePath(const CLString& path);

    static bool IsUserProperty(Property id);
    static bool IsOperatorProperty(Property id);
    static bool IsApplicationProperty(Property id);

    // The ids of one scope, ascending.
    static const CLList<CLInteger>& GetScopeIds(Scope scope);
    // The built-in default text; empty for a property without a default or an unknown id.
    static const wchar_t* GetDefaultValue(Property id);

private:
    struct Tables;
    static const Tables& GetTables();
    static bool Contains(const CLList<CLInteger>& ids, Property id);
};
