#pragma once

#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "Properties.h"
#include "Service.h"

#include <QString>

class Communicator;
class ConfigurationManagerImpl;

// Service 2: the current value of every configuration property, as text, built from layers
// (later ones replace earlier ones): at set-up the built-in application and operator defaults
// and the stored application settings; when an operating company becomes current the operator
// defaults, the company's values from the operator file and its stored operator settings; at
// log-in the built-in user defaults and the user's stored settings; at log-out the user values
// are dropped. Every change and removal is announced with a ConfigurationManagerEvent. It also
// keeps the login history: the logins used per operating company, passwords stored encrypted.
//
// Any thread may call it. One mutex guards the values; events are sent after it is released, on
// the calling thread, so a listener may call the manager again.
class ConfigurationManager : public Service
{
public:
    enum Result
    {
        RESULT_OK = 0,
        // The property has no value; for RemoveLoginPassword, the login has no row.
        RESULT_NO_VALUE = 1,
        // The value cannot be converted to the requested type, or the id is not a property.
        RESULT_INVALID_VALUE = 2,
        // CM_PROP_CURRENT_OPERATOR has no value or an empty one.
        RESULT_NO_OPERATOR = 3,
        // The database operation failed.
        RESULT_STORAGE_ERROR = 4,
    };

    struct LoginRecord
    {
        CLString login;
        // The clear password; empty when none is stored.
        CLString password;
    };

    using PropertyMap = CLGenericHashMap<CLInteger, CLString>;

    explicit ConfigurationManager(Communicator* communicator);
    ~ConfigurationManager() override;

    // Loads the application and operator layers; SC_UNKNOWN when the stored application settings
    // cannot be read (the defaults stay).
    CLStatusCode Setup(const ServiceConfig& config) override;
    // At log-in (walk thread): adds the user layer; always success.
    CLStatusCode Start() override;
    // At log-out (walk thread): the credential reset when CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN is
    // true, then drops the user layer; always success.
    CLStatusCode Stop() override;

    Communicator* GetCommunicator() const;

    // Typed reads: RESULT_OK (the out value written), RESULT_NO_VALUE or RESULT_INVALID_VALUE.
    // Booleans are "true" or "false" in any letter case; integers are decimal with optional
    // blanks around and one sign.
    Result GetPropertyValue(Properties::Property id, bool& value) const;
    Result GetPropertyValue(Properties::Property id, int& value) const;
    Result GetPropertyValue(Properties::Property id, CLString& value) const;

    // Reads with a fallback: success, SC_NOT_FOUND (no value) or SC_INVALID_ARGUMENT (not of the
    // type) in the status when one is given; the fallback in the last two cases.
    QString getString(Properties::Property id, CLStatusCode* status) const;
    QString getString(Properties::Property id, const QString& fallback, CLStatusCode* status) const;
    int getInt(Properties::Property id, int fallback, CLStatusCode* status) const;
    bool getBool(Properties::Property id, bool fallback, CLStatusCode* status) const;

    // Changes a value (integers as decimal text, booleans as "true" or "false") and, with persist,
    // writes it to the settings of the property's scope. A change that differs from the value held
    // is announced. The new value is kept for this run even when storing it fails; the answer then
    // says why: RESULT_NO_OPERATOR (an operator-scope property while no operating company is
    // current) or RESULT_STORAGE_ERROR. An id that is not a property cannot be persisted
    // (RESULT_INVALID_VALUE, nothing changed).
    Result SetPropertyValue(Properties::Property id, int value, bool persist);
    Result SetPropertyValue(Properties::Property id, bool value, bool persist);
    Result SetPropertyValue(Properties::Property id, const CLString& value, bool persist);
    // Removes the value and, with persist, the stored setting; always announced. Answers as above.
    Result RemoveProperty(Properties::Property id, bool persist);

    // Makes the operator layer that of the operating company whose id text is `operatorId` ("KV-UK",
    // the text CM_PROP_CURRENT_OPERATOR holds and its stored settings are written under): the operator
    // defaults, then the company's values (ids above 256 skipped), then the company's stored operator
    // settings. False when those cannot be read (the defaults and the company's values stay).
    bool LoadOperatorConfiguration(const PropertyMap& configuration, const CLString& operatorId);

    // The login history of the current operating company (each answers RESULT_NO_OPERATOR when
    // none is current, RESULT_STORAGE_ERROR when a statement fails).
    // Appends up to max records, newest first; the caller owns them.
    Result GetLoginHistory(CLList<LoginRecord>& records, int max) const;
    // Stores or refreshes the login's row with the password (encrypted) and the current time.
    Result AddLoginHistoryEntry(const CLString& login, const CLString& password);
    // Forgets the login's password and keeps the row; RESULT_NO_VALUE when there is no row.
    Result RemoveLoginPassword(const CLString& login);
    Result RemoveHistoryEntry(const CLString& login);
    Result RemoveHistoryEntries();

private:
    ConfigurationManagerImpl* m_impl;
};
