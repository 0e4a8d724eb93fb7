#include "Properties.h"

const wchar_t* const Properties::PARSE_PATH_ROOT = L"/operators/operator/";

namespace
{
struct Row
{
    int id;
    const wchar_t* name;
    Properties::Scope scope;
    const wchar_t* path;
    const wchar_t* defaultValue;
};

constexpr Row ROWS[] = {
#define BREVON_PROPERTY(id, name, scope, path, defaultValue)                                                 \
    {id, L"" #name, Properties::SCOPE_##scope, path, defaultValue},
#include "PropertyTable.h"
};

constexpr bool RowsInIdOrder()
{
    for (int i = 0; i < Properties::PROPERTY_COUNT; ++i)
    {
        if (ROWS[i].id != i + 1)
            return false;
    }
    return true;
}

static_assert(sizeof ROWS / sizeof ROWS[0] == Properties::PROPERTY_COUNT, "one row per property");
static_assert(RowsInIdOrder(), "row i holds id i + 1");
} // namespace

// The lookup tables, each owning its keys and boxed values.
struct Properties::Tables
{
    CLHashMap<CLInteger> m_PropertyName2Id{16, 0.75f};
    CLGenericHashMap<CLInteger, CLString> m_PropId2NameMapping{16, 0.75f};
    // Keyed by the full operator-file path.
    CLHashMap<CLInteger> m_PropId2ParsePathMapping{16, 0.75f};
    CLList<CLInteger> m_UserPropIdSet;
    CLList<CLInteger> m_OperPropIdSet;
    CLList<CLInteger> m_ApplPropIdSet;

    Tables()
    {
        for (const Row& row : ROWS)
            m_PropertyName2Id.Put(CLString(row.name), new CLInteger(row.id));
        for (const Row& row : ROWS)
            m_PropId2NameMapping.Put(CLInteger(row.id), new CLString(row.name));
        for (const Row& row : ROWS)
        {
            if (row.path[0] == L'\0')
                continue;
            CLString path(PARSE_PATH_ROOT);
            path.Append(row.path);
            m_PropId2ParsePathMapping.Put(path, new CLInteger(row.id));
        }
        for (Scope scope : {SCOPE_USER, SCOPE_OPERATOR, SCOPE_APPLICATION})
        {
            for (const Row& row : ROWS)
            {
                if (row.scope == scope)
                    ListOf(scope).Add(new CLInteger(row.id));
            }
        }
    }
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;

    CLList<CLInteger>& ListOf(Scope scope)
    {
        switch (scope)
        {
        case SCOPE_USER:
            return m_UserPropIdSet;
        case SCOPE_OPERATOR:
            return m_OperPropIdSet;
        case SCOPE_APPLICATION:
        default:
            return m_ApplPropIdSet;
        }
    }
};

const Properties::Tables& Properties::GetTables()
{
    static const Tables tables;
    return tables;
}

Properties::Property Properties::GetIdByName(const CLString& name)
{
    const CLInteger* id = GetTables().m_PropertyName2Id.Get(name);
    return id != nullptr ? static_cast<Property>(id->Value()) : NO_PROPERTY;
}

Properties::Property Properties::GetIdByName(const wchar_t* name)
{
    return name != nullptr ? GetIdByName(CLString(name)) : NO_PROPERTY;
}

const CLString* Properties::GetNameById(Property id)
{
    return GetTables().m_PropId2NameMapping.Get(CLInteger(id));
}

Properties::Property Properties::GetIdByParsePath(const CLString& path)
{
    const CLInteger* id = GetTables().m_PropId2ParsePathMapping.Get(path);
    return id != nullptr ? static_cast<Property>(id->Value()) : NO_PROPERTY;
}

bool Properties::Contains(const CLList<CLInteger>& ids, Property id)
{
    for (const CLInteger* entry : ids)
    {
        if (entry->Value() == id)
            return true;
    }
    return false;
}

bool Properties::IsUserProperty(Property id)
{
    return Contains(GetTables().m_UserPropIdSet, id);
}

bool Properties::IsOperatorProperty(Property id)
{
    return Contains(GetTables().m_OperPropIdSet, id);
}

bool Properties::IsApplicationProperty(Property id)
{
    return Contains(GetTables().m_ApplPropIdSet, id);
}

const CLList<CLInteger>& Properties::GetScopeIds(Scope scope)
{
    return const_cast<Tables&>(GetTables()).ListOf(scope);
}

const wchar_t* Properties::GetDefaultValue(Property id)
{
    if (id < 1 || id > PROPERTY_COUNT)
        return L"";
    return ROWS[id - 1].defaultValue;
}
