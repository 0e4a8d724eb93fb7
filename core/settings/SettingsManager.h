#pragma once

#include "CLHashMap.h"
#include "CLString.h"
#include "Service.h"

class CLObjectHashMap;
class CLObjectStoreConnection;
class Communicator;

// Service 1, the settings manager: named text values in the three settings tables, with integers
// in decimal and booleans as "true" or "false". Application (type 0) and operator (type 1)
// settings live in the global database and work from set-up on; user settings (type 2) live in the
// user database and work only while a user is logged in.
//
// Each operation has a form with the operating company's id (type 1; the key comes first). Writes
// that fail are logged and answered false. No lock of its own: the statements of one database are
// serialised by its connection. Any thread.
class SettingsManager : public Service
{
public:
    enum SettingType
    {
        SETTING_APPLICATION = 0,
        SETTING_OPERATOR = 1,
        SETTING_USER = 2,
    };

    explicit SettingsManager(Communicator* communicator);

    // Nothing to do; success.
    CLStatusCode Setup(const ServiceConfig& config) override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    Communicator* GetCommunicator() const { return m_communicator; }

    // Puts every stored value of the type into the map under its key (replacing an entry there);
    // the form with an operator id reads only that company's rows, an empty id every row. False
    // when the table cannot be read.
    bool Load(SettingType type, CLHashMap<CLString>& settings);
    bool Load(SettingType type, CLHashMap<CLString>& settings, const CLString& operatorId);

    bool SetString(SettingType type, const CLString& key, const CLString& value);
    bool SetString(SettingType type, const CLString& key, const CLString& operatorId, const CLString& value);
    bool SetInt(SettingType type, const CLString& key, int value);
    bool SetInt(SettingType type, const CLString& key, const CLString& operatorId, int value);
    bool SetBoolean(SettingType type, const CLString& key, bool value);
    bool SetBoolean(SettingType type, const CLString& key, const CLString& operatorId, bool value);

    // Whether a row with a value exists for the key.
    bool HasSetting(SettingType type, const CLString& key) const;
    bool HasSetting(SettingType type, const CLString& key, const CLString& operatorId) const;

    // False, `value` unchanged, when there is no stored value.
    bool GetString(SettingType type, const CLString& key, CLString& value) const;
    bool GetString(SettingType type, const CLString& key, const CLString& operatorId, CLString& value) const;
    // False, `value` unchanged, also when the stored text is not a decimal number.
    bool GetInt(SettingType type, const CLString& key, int& value) const;
    bool GetInt(SettingType type, const CLString& key, const CLString& operatorId, int& value) const;
    // True exactly for "true" in any letter case.
    bool GetBoolean(SettingType type, const CLString& key, bool& value) const;
    bool GetBoolean(SettingType type, const CLString& key, const CLString& operatorId, bool& value) const;

    bool DeleteSetting(SettingType type, const CLString& key);
    bool DeleteSetting(SettingType type, const CLString& key, const CLString& operatorId);

private:
    // The key (and operator id, when given) as a condition record.
    static void Conditions(CLObjectHashMap& where, const CLString& key, const CLString* operatorId);
    bool Store(SettingType type, const CLString& key, const CLString* operatorId, const CLString& value);
    void ReportNotStored(SettingType type, const CLString& key, CLObjectStoreConnection* connection);
    bool Read(SettingType type, const CLString& key, const CLString* operatorId, CLString& value) const;
    bool Remove(SettingType type, const CLString& key, const CLString* operatorId);
    bool LoadRows(SettingType type, CLHashMap<CLString>& settings, const CLString& operatorId);

    Communicator* m_communicator;
};
