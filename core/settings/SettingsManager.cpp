#include "SettingsManager.h"

#include "CLObjectHashMap.h"
#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "Communicator.h"
#include "DatabaseHealth.h"
#include "ErrorLogManager.h"
#include "LoggerFacade.h"
#include "StorageManager.h"

static LoggerFacade logger(L"SettingsManager");

namespace
{

// The table of a type; false for a type outside the three.
bool TableOf(SettingsManager::SettingType type, StorageManager::Table& table)
{
    switch (type)
    {
    case SettingsManager::SETTING_APPLICATION:
        table = StorageManager::TABLE_APPLICATION_SETTINGS;
        return true;
    case SettingsManager::SETTING_OPERATOR:
        table = StorageManager::TABLE_OPERATOR_SETTINGS;
        return true;
    case SettingsManager::SETTING_USER:
        table = StorageManager::TABLE_USER_SETTINGS;
        return true;
    }
    return false;
}

const CLString keyColumn(L"key");
const CLString valueColumn(L"value");
const CLString operatorColumn(L"operator_id");

} // namespace

SettingsManager::SettingsManager(Communicator* communicator)
    : Service(CLInteger(1), CLString()), m_communicator(communicator)
{
}

CLStatusCode SettingsManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

CLStatusCode SettingsManager::Start()
{
    return CLStatusCode();
}

CLStatusCode SettingsManager::Stop()
{
    return CLStatusCode();
}

void SettingsManager::Conditions(CLObjectHashMap& where, const CLString& key, const CLString* operatorId)
{
    where.Put(keyColumn, new CLString(key));
    if (operatorId != nullptr)
        where.Put(operatorColumn, new CLString(*operatorId));
}

bool SettingsManager::LoadRows(SettingType type, CLHashMap<CLString>& settings, const CLString& operatorId)
{
    StorageManager::Table table;
    StorageManager* storage = m_communicator->Storage();
    if (!TableOf(type, table) || storage == nullptr)
        return false;
    CLList<CLString> columns;
    columns.Add(new CLString(keyColumn));
    columns.Add(new CLString(valueColumn));
    CLList<CLObjectHashMap> rows;
    bool read;
    if (operatorId.IsEmpty())
    {
        read = storage->GetList(table, columns, rows);
    }
    else
    {
        CLObjectHashMap where;
        where.Put(operatorColumn, new CLString(operatorId));
        read = storage->GetList(table, columns, rows, where);
    }
    if (!read)
        return false;
    for (const CLObjectHashMap* row : rows)
    {
        const auto* key = dynamic_cast<const CLString*>(row->Get(keyColumn));
        const auto* value = dynamic_cast<const CLString*>(row->Get(valueColumn));
        if (key != nullptr && value != nullptr)
            settings.Put(*key, new CLString(*value));
    }
    return true;
}

bool SettingsManager::Load(SettingType type, CLHashMap<CLString>& settings)
{
    return LoadRows(type, settings, CLString());
}

bool SettingsManager::Load(SettingType type, CLHashMap<CLString>& settings, const CLString& operatorId)
{
    return LoadRows(type, settings, operatorId);
}

bool SettingsManager::Store(SettingType type, const CLString& key, const CLString* operatorId,
                            const CLString& value)
{
    StorageManager::Table table;
    StorageManager* storage = m_communicator->Storage();
    bool stored = false;
    CLObjectStoreConnection* connection =
        storage != nullptr ? storage->GetConnection(type == SETTING_USER ? StorageManager::DATABASE_USER
                                                                         : StorageManager::DATABASE_GLOBAL)
                           : nullptr;
    if (connection != nullptr)
        connection->GetImplementation()->ForgetFailure();
    if (TableOf(type, table) && storage != nullptr)
    {
        CLObjectHashMap row;
        Conditions(row, key, operatorId);
        row.Put(valueColumn, new CLString(value));
        CLString existing;
        if (!Read(type, key, operatorId, existing))
        {
            // The single-row insertion replaces a row of the same key that holds no value.
            stored = storage->Add(table, row);
        }
        else if (operatorId == nullptr)
        {
            stored = storage->Update(table, keyColumn, row);
        }
        else
        {
            CLList<CLString> keys;
            keys.Add(new CLString(operatorColumn));
            keys.Add(new CLString(keyColumn));
            stored = storage->Update(table, keys, row);
        }
    }
    if (!stored)
        ReportNotStored(type, key, connection);
    return stored;
}

// A setting that is lost is said in the log and in the user's error log, with SQLite's account of
// the failure (of this store, unless another thread's statement failed on the same database
// meanwhile) and, as the entry's code, the storage status it stands for or SQLite's code.
void SettingsManager::ReportNotStored(SettingType type, const CLString& key,
                                      CLObjectStoreConnection* connection)
{
    CLString description = CLString::Format(L"The setting '%s' (type %d) could not be stored",
                                            key.ToUnicode(), static_cast<int>(type));
    long long code = zel::SC_UNKNOWN;
    if (connection != nullptr)
    {
        const CLObjectStoreConnectionImplementation::Failure failure =
            connection->GetImplementation()->FirstFailure();
        if (failure.code != 0)
        {
            description += L": ";
            description += failure.message;
            const zel::manager_sc::StorageStatusCode_e cause =
                DatabaseHealth::CauseOf(failure.code, failure.systemError);
            code = cause != zel::manager_sc::STORAGE_OK ? cause : failure.code;
        }
    }
    logger.Error("SetString", description);
    if (ErrorLogManager* errors = m_communicator->ErrorLog())
        errors->LogError(ErrorLogEntry::ACTION_NONE, code, description);
}

bool SettingsManager::Read(SettingType type, const CLString& key, const CLString* operatorId,
                           CLString& value) const
{
    StorageManager::Table table;
    StorageManager* storage = m_communicator->Storage();
    if (!TableOf(type, table) || storage == nullptr)
        return false;
    CLList<CLString> columns;
    columns.Add(new CLString(valueColumn));
    CLObjectHashMap where;
    Conditions(where, key, operatorId);
    CLObjectHashMap row;
    if (!storage->Get(table, columns, row, where))
        return false;
    const auto* stored = dynamic_cast<const CLString*>(row.Get(valueColumn));
    if (stored == nullptr)
        return false;
    value = *stored;
    return true;
}

bool SettingsManager::Remove(SettingType type, const CLString& key, const CLString* operatorId)
{
    StorageManager::Table table;
    StorageManager* storage = m_communicator->Storage();
    if (!TableOf(type, table) || storage == nullptr)
        return false;
    CLObjectHashMap where;
    Conditions(where, key, operatorId);
    return storage->Delete(table, where);
}

bool SettingsManager::SetString(SettingType type, const CLString& key, const CLString& value)
{
    return Store(type, key, nullptr, value);
}

bool SettingsManager::SetString(SettingType type, const CLString& key, const CLString& operatorId,
                                const CLString& value)
{
    return Store(type, key, &operatorId, value);
}

bool SettingsManager::SetInt(SettingType type, const CLString& key, int value)
{
    CLString text;
    text.AppendValue(value);
    return Store(type, key, nullptr, text);
}

bool SettingsManager::SetInt(SettingType type, const CLString& key, const CLString& operatorId, int value)
{
    CLString text;
    text.AppendValue(value);
    return Store(type, key, &operatorId, text);
}

bool SettingsManager::SetBoolean(SettingType type, const CLString& key, bool value)
{
    CLString text;
    text.AppendBool(value);
    return Store(type, key, nullptr, text);
}

bool SettingsManager::SetBoolean(SettingType type, const CLString& key, const CLString& operatorId,
                                 bool value)
{
    CLString text;
    text.AppendBool(value);
    return Store(type, key, &operatorId, text);
}

bool SettingsManager::HasSetting(SettingType type, const CLString& key) const
{
    CLString value;
    return Read(type, key, nullptr, value);
}

bool SettingsManager::HasSetting(SettingType type, const CLString& key, const CLString& operatorId) const
{
    CLString value;
    return Read(type, key, &operatorId, value);
}

bool SettingsManager::GetString(SettingType type, const CLString& key, CLString& value) const
{
    return Read(type, key, nullptr, value);
}

bool SettingsManager::GetString(SettingType type, const CLString& key, const CLString& operatorId,
                                CLString& value) const
{
    return Read(type, key, &operatorId, value);
}

namespace
{

bool AsInt(bool found, const CLString& text, int& value)
{
    if (!found || !text.IsInt(10))
        return false;
    value = text.ToInt(10);
    return true;
}

bool AsBoolean(bool found, const CLString& text, bool& value)
{
    if (!found)
        return false;
    value = text.ToBool();
    return true;
}

} // namespace

bool SettingsManager::GetInt(SettingType type, const CLString& key, int& value) const
{
    CLString text;
    const bool found = Read(type, key, nullptr, text);
    return AsInt(found, text, value);
}

bool SettingsManager::GetInt(SettingType type, const CLString& key, const CLString& operatorId,
                             int& value) const
{
    CLString text;
    const bool found = Read(type, key, &operatorId, text);
    return AsInt(found, text, value);
}

bool SettingsManager::GetBoolean(SettingType type, const CLString& key, bool& value) const
{
    CLString text;
    const bool found = Read(type, key, nullptr, text);
    return AsBoolean(found, text, value);
}

bool SettingsManager::GetBoolean(SettingType type, const CLString& key, const CLString& operatorId,
                                 bool& value) const
{
    CLString text;
    const bool found = Read(type, key, &operatorId, text);
    return AsBoolean(found, text, value);
}

bool SettingsManager::DeleteSetting(SettingType type, const CLString& key)
{
    return Remove(type, key, nullptr);
}

bool SettingsManager::DeleteSetting(SettingType type, const CLString& key, const CLString& operatorId)
{
    return Remove(type, key, &operatorId);
}

SettingsManager* Communicator::Settings()
{
    return ServiceAs<SettingsManager>(1);
}
