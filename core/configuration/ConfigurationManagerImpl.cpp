#include "ConfigurationManagerImpl.h"

#include "CLHashMap.h"
#include "CLMutexLocker.h"
#include "Communicator.h"
#include "EventDispatcher.h"
#include "LoggerFacade.h"
#include "PropertyDefaults.h"
#include "SettingsManager.h"

namespace
{
LoggerFacade logger(L"ConfigurationManager");

SettingsManager::SettingType SettingTypeOf(int type)
{
    return static_cast<SettingsManager::SettingType>(type);
}

constexpr int APPLICATION_SETTINGS = 0;
constexpr int OPERATOR_SETTINGS = 1;
constexpr int USER_SETTINGS = 2;
} // namespace

ConfigurationManagerImpl::ConfigurationManagerImpl(Communicator* communicator)
    : m_communicator(communicator), m_loginHistory(communicator)
{
}

SettingsManager* ConfigurationManagerImpl::Settings() const
{
    return m_communicator != nullptr ? m_communicator->Settings() : nullptr;
}

void ConfigurationManagerImpl::LoadDefaults()
{
    m_properties.Clear();
    LoadApplicationDefaults();
    LoadOperatorDefaults();
}

void ConfigurationManagerImpl::LoadApplicationDefaults()
{
    PropertyDefaults::Load(Properties::SCOPE_APPLICATION, m_properties);
}

void ConfigurationManagerImpl::LoadOperatorDefaults()
{
    PropertyDefaults::Load(Properties::SCOPE_OPERATOR, m_properties);
}

void ConfigurationManagerImpl::LoadUserDefaults()
{
    PropertyDefaults::Load(Properties::SCOPE_USER, m_properties);
}

void ConfigurationManagerImpl::Unload(Properties::Scope scope)
{
    for (const CLInteger* id : Properties::GetScopeIds(scope))
        delete m_properties.Remove(*id);
}

void ConfigurationManagerImpl::UnloadOperatorSettings()
{
    Unload(Properties::SCOPE_OPERATOR);
}

void ConfigurationManagerImpl::UnloadUserSettings()
{
    Unload(Properties::SCOPE_USER);
}

bool ConfigurationManagerImpl::LoadDatabaseConfiguration(int type, const CLString& operatorId)
{
    if (type == OPERATOR_SETTINGS && operatorId.IsEmpty())
        return true;
    SettingsManager* settings = Settings();
    if (settings == nullptr)
        return false;
    CLHashMap<CLString> stored(16, 0.75f);
    const bool loaded = type == OPERATOR_SETTINGS ? settings->Load(SettingTypeOf(type), stored, operatorId)
                                                  : settings->Load(SettingTypeOf(type), stored);
    if (!loaded)
        return false;
    for (const CLString* key : stored.GetKeys())
    {
        const Properties::Property id = Properties::GetIdByName(*key);
        if (id != Properties::NO_PROPERTY)
            m_properties.Put(CLInteger(id), new CLString(*stored.Get(*key)));
    }
    return true;
}

bool ConfigurationManagerImpl::GetProperty(Properties::Property id, CLString& value) const
{
    CLMutexLocker lock(m_mutex);
    const CLString* held = m_properties.Get(CLInteger(id));
    if (held == nullptr)
        return false;
    value = *held;
    return true;
}

CLString ConfigurationManagerImpl::CurrentOperator() const
{
    CLString operatorId;
    GetProperty(Properties::CM_PROP_CURRENT_OPERATOR, operatorId);
    return operatorId;
}

ConfigurationManagerImpl::UpdateRecord ConfigurationManagerImpl::SetProperty(Properties::Property id,
                                                                             const CLString& value)
{
    UpdateRecord record;
    if (const CLString* old = m_properties.Get(CLInteger(id)))
    {
        record.hadOldValue = true;
        record.oldValue = *old;
    }
    m_properties.Put(CLInteger(id), new CLString(value));
    record.newValue = value;
    return record;
}

ConfigurationManagerImpl::Result ConfigurationManagerImpl::StoreProperty(Properties::Property id,
                                                                         const CLString* value)
{
    const CLString* name = Properties::GetNameById(id);
    SettingsManager* settings = Settings();
    if (name == nullptr)
        return ConfigurationManager::RESULT_INVALID_VALUE;
    if (settings == nullptr)
        return ConfigurationManager::RESULT_STORAGE_ERROR;
    const int type = Properties::IsUserProperty(id)       ? USER_SETTINGS
                     : Properties::IsOperatorProperty(id) ? OPERATOR_SETTINGS
                                                          : APPLICATION_SETTINGS;
    CLString operatorId;
    if (type == OPERATOR_SETTINGS)
    {
        const CLString* current = m_properties.Get(CLInteger(Properties::CM_PROP_CURRENT_OPERATOR));
        if (current == nullptr || current->IsEmpty())
            return ConfigurationManager::RESULT_NO_OPERATOR;
        operatorId = *current;
    }
    bool stored = false;
    if (value == nullptr)
    {
        stored = type == OPERATOR_SETTINGS ? settings->DeleteSetting(SettingTypeOf(type), *name, operatorId)
                                           : settings->DeleteSetting(SettingTypeOf(type), *name);
    }
    else
    {
        stored = type == OPERATOR_SETTINGS
                     ? settings->SetString(SettingTypeOf(type), *name, operatorId, *value)
                     : settings->SetString(SettingTypeOf(type), *name, *value);
    }
    return stored ? ConfigurationManager::RESULT_OK : ConfigurationManager::RESULT_STORAGE_ERROR;
}

ConfigurationManagerImpl::Result ConfigurationManagerImpl::ChangeProperty(Properties::Property id,
                                                                          const CLString& value, bool persist)
{
    if (persist && Properties::GetNameById(id) == nullptr)
    {
        logger.Error("SetPropertyValue",
                     CLString::Format(L"Property '%d' is unknown and cannot be stored", id));
        return ConfigurationManager::RESULT_INVALID_VALUE;
    }
    Result result = ConfigurationManager::RESULT_OK;
    UpdateRecord record;
    {
        CLMutexLocker lock(m_mutex);
        record = SetProperty(id, value);
        if (persist)
            result = StoreProperty(id, &value);
    }
    if (result != ConfigurationManager::RESULT_OK)
        logger.Error("SetPropertyValue", CLString::Format(L"Can't store property '%d' (%d)", id, result));
    FireUpdateEvent(id, record);
    return result;
}

ConfigurationManagerImpl::Result ConfigurationManagerImpl::RemoveProperty(Properties::Property id,
                                                                          bool persist)
{
    if (persist && Properties::GetNameById(id) == nullptr)
    {
        logger.Error("RemoveProperty",
                     CLString::Format(L"Property '%d' is unknown and cannot be stored", id));
        return ConfigurationManager::RESULT_INVALID_VALUE;
    }
    Result result = ConfigurationManager::RESULT_OK;
    {
        CLMutexLocker lock(m_mutex);
        delete m_properties.Remove(CLInteger(id));
        if (persist)
            result = StoreProperty(id, nullptr);
    }
    if (result != ConfigurationManager::RESULT_OK)
        logger.Error("RemoveProperty",
                     CLString::Format(L"Can't delete stored property '%d' (%d)", id, result));
    FireRemoveEvent(id);
    return result;
}

void ConfigurationManagerImpl::FireUpdateEvent(Properties::Property id, const UpdateRecord& record)
{
    if (record.hadOldValue && record.oldValue == record.newValue)
        return;
    if (m_communicator != nullptr)
        m_communicator->Events().SendEvent(
            ConfigurationManagerEvent(ConfigurationManagerEvent::PROPERTY_UPDATED, id, record));
}

void ConfigurationManagerImpl::FireRemoveEvent(Properties::Property id)
{
    if (m_communicator != nullptr)
        m_communicator->Events().SendEvent(
            ConfigurationManagerEvent(ConfigurationManagerEvent::PROPERTY_REMOVED, id));
}
