#pragma once

#include "CLMutex.h"
#include "ConfigurationManager.h"
#include "ConfigurationManagerEvent.h"
#include "LoginHistory.h"

class SettingsManager;

// The private part of the configuration manager: the property map, its mutex and the layers.
// Operations marked "mutex held" expect the caller to hold m_mutex; the others take it
// themselves. Events are sent only after the mutex is released.
class ConfigurationManagerImpl
{
public:
    using Result = ConfigurationManager::Result;
    using UpdateRecord = ConfigurationManagerEvent::UpdateRecord;

    explicit ConfigurationManagerImpl(Communicator* communicator);
    ConfigurationManagerImpl(const ConfigurationManagerImpl&) = delete;
    ConfigurationManagerImpl& operator=(const ConfigurationManagerImpl&) = delete;

    // Mutex held: empties the map, then the application and operator defaults.
    void LoadDefaults();
    void LoadApplicationDefaults();
    void LoadOperatorDefaults();
    void LoadUserDefaults();
    void UnloadOperatorSettings();
    void UnloadUserSettings();
    // Mutex held: puts the stored settings of the type (0 application, 1 operator, 2 user) over
    // the map; type 1 reads those of `operatorId` (nothing when it is empty). False when they
    // cannot be read.
    bool LoadDatabaseConfiguration(int type, const CLString& operatorId = CLString());

    // A copy of the value, taken under the mutex; false when there is none.
    bool GetProperty(Properties::Property id, CLString& value) const;
    // The value of CM_PROP_CURRENT_OPERATOR; empty when it has none.
    CLString CurrentOperator() const;

    // The whole change: the map, the stored setting with persist, the event.
    Result ChangeProperty(Properties::Property id, const CLString& value, bool persist);
    Result RemoveProperty(Properties::Property id, bool persist);

    void FireUpdateEvent(Properties::Property id, const UpdateRecord& record);
    void FireRemoveEvent(Properties::Property id);

    Communicator* m_communicator;
    ConfigurationManager::PropertyMap m_properties{16, 0.75f};
    mutable CLMutex m_mutex;
    LoginHistory m_loginHistory;

private:
    // Mutex held: puts a copy of the text and describes the change.
    UpdateRecord SetProperty(Properties::Property id, const CLString& value);
    // Mutex held: writes (or deletes, for a null value) the stored setting of the property.
    Result StoreProperty(Properties::Property id, const CLString* value);
    void Unload(Properties::Scope scope);
    SettingsManager* Settings() const;
};
