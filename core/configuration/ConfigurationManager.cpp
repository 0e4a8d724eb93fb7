#include "ConfigurationManager.h"

#include "CLMutexLocker.h"
#include "Communicator.h"
#include "ConfigurationManagerImpl.h"
#include "LoggerFacade.h"

namespace
{
LoggerFacade logger(L"ConfigurationManager");

constexpr int APPLICATION_SETTINGS = 0;
constexpr int OPERATOR_SETTINGS = 1;
constexpr int USER_SETTINGS = 2;

// The properties that the credential reset at log-out removes, in this order.
const Properties::Property CREDENTIAL_PROPERTIES[] = {
    Properties::CM_PROP_LOGIN_LOGIN_AUTOMATCALLY,  Properties::CM_PROP_LOGIN_WINDOWS_STARTUP,
    Properties::CM_PROP_LOGIN_LAST_QUEUE_USER,     Properties::CM_PROP_LOGIN_STORE_QUEUE_PASSWORD,
    Properties::CM_PROP_LOGIN_LAST_QUEUE_PASSWORD,
};
} // namespace

ConfigurationManager::ConfigurationManager(Communicator* communicator)
    : Service(CLInteger(2), CLString()), m_impl(new ConfigurationManagerImpl(communicator))
{
}

ConfigurationManager::~ConfigurationManager()
{
    delete m_impl;
}

Communicator* ConfigurationManager::GetCommunicator() const
{
    return m_impl->m_communicator;
}

ConfigurationManager* Communicator::Configuration()
{
    return ServiceAs<ConfigurationManager>(2);
}

CLStatusCode ConfigurationManager::Setup(const ServiceConfig&)
{
    CLMutexLocker lock(m_impl->m_mutex);
    m_impl->LoadDefaults();
    if (!m_impl->LoadDatabaseConfiguration(APPLICATION_SETTINGS))
    {
        logger.Error("Setup", L"The stored application settings cannot be read");
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    }
    return CLStatusCode();
}

CLStatusCode ConfigurationManager::Start()
{
    CLMutexLocker lock(m_impl->m_mutex);
    m_impl->LoadUserDefaults();
    if (!m_impl->LoadDatabaseConfiguration(USER_SETTINGS))
        logger.Warning("Start", L"The stored user settings cannot be read; the defaults stay");
    return CLStatusCode();
}

CLStatusCode ConfigurationManager::Stop()
{
    bool resetCredentials = false;
    if (GetPropertyValue(Properties::CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, resetCredentials) == RESULT_OK &&
        resetCredentials)
    {
        RemoveHistoryEntries();
        for (Properties::Property id : CREDENTIAL_PROPERTIES)
            RemoveProperty(id, true);
    }
    CLMutexLocker lock(m_impl->m_mutex);
    m_impl->UnloadUserSettings();
    return CLStatusCode();
}

ConfigurationManager::Result ConfigurationManager::GetPropertyValue(Properties::Property id,
                                                                    bool& value) const
{
    CLString text;
    if (!m_impl->GetProperty(id, text))
    {
        logger.Debug("GetBoolValue", CLString::Format(L"Property '%d' has no value", id));
        return RESULT_NO_VALUE;
    }
    if (!text.IsBool())
    {
        logger.Error("GetBoolValue", CLString::Format(L"Can't convert value of property '%d'", id));
        return RESULT_INVALID_VALUE;
    }
    value = text.ToBool();
    return RESULT_OK;
}

ConfigurationManager::Result ConfigurationManager::GetPropertyValue(Properties::Property id, int& value) const
{
    CLString text;
    if (!m_impl->GetProperty(id, text))
    {
        logger.Debug("GetIntValue", CLString::Format(L"Property '%d' has no value", id));
        return RESULT_NO_VALUE;
    }
    if (!text.IsInt(10))
    {
        logger.Error("GetIntValue", CLString::Format(L"Can't convert value of property '%d'", id));
        return RESULT_INVALID_VALUE;
    }
    value = text.ToInt(10);
    return RESULT_OK;
}

ConfigurationManager::Result ConfigurationManager::GetPropertyValue(Properties::Property id,
                                                                    CLString& value) const
{
    if (!m_impl->GetProperty(id, value))
    {
        logger.Debug("GetStringValue", CLString::Format(L"Property '%d' has no value", id));
        return RESULT_NO_VALUE;
    }
    return RESULT_OK;
}

QString ConfigurationManager::getString(Properties::Property id, CLStatusCode* status) const
{
    return getString(id, QString(), status);
}

QString ConfigurationManager::getString(Properties::Property id, const QString& fallback,
                                        CLStatusCode* status) const
{
    CLString text;
    const bool found = m_impl->GetProperty(id, text);
    if (status != nullptr)
        *status = found ? CLStatusCode() : zel::makeCLStatusCode(zel::SC_NOT_FOUND);
    return found ? text.ToQString() : fallback;
}

int ConfigurationManager::getInt(Properties::Property id, int fallback, CLStatusCode* status) const
{
    CLString text;
    CLStatusCode result;
    int value = fallback;
    if (!m_impl->GetProperty(id, text))
        result = zel::makeCLStatusCode(zel::SC_NOT_FOUND);
    else if (!text.IsInt(10))
        result = zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    else
        value = text.ToInt(10);
    if (status != nullptr)
        *status = result;
    return value;
}

bool ConfigurationManager::getBool(Properties::Property id, bool fallback, CLStatusCode* status) const
{
    CLString text;
    CLStatusCode result;
    bool value = fallback;
    if (!m_impl->GetProperty(id, text))
        result = zel::makeCLStatusCode(zel::SC_NOT_FOUND);
    else if (!text.IsBool())
        result = zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    else
        value = text.ToBool();
    if (status != nullptr)
        *status = result;
    return value;
}

ConfigurationManager::Result ConfigurationManager::SetPropertyValue(Properties::Property id, int value,
                                                                    bool persist)
{
    CLString text;
    text.AppendValue(value, 10);
    return m_impl->ChangeProperty(id, text, persist);
}

ConfigurationManager::Result ConfigurationManager::SetPropertyValue(Properties::Property id, bool value,
                                                                    bool persist)
{
    CLString text;
    text.AppendBool(value);
    return m_impl->ChangeProperty(id, text, persist);
}

ConfigurationManager::Result ConfigurationManager::SetPropertyValue(Properties::Property id,
                                                                    const CLString& value, bool persist)
{
    return m_impl->ChangeProperty(id, value, persist);
}

ConfigurationManager::Result ConfigurationManager::RemoveProperty(Properties::Property id, bool persist)
{
    return m_impl->RemoveProperty(id, persist);
}

bool ConfigurationManager::LoadOperatorConfiguration(const PropertyMap& configuration,
                                                     const CLString& operatorId)
{
    CLMutexLocker lock(m_impl->m_mutex);
    m_impl->UnloadOperatorSettings();
    m_impl->LoadOperatorDefaults();
    for (const CLInteger* id : configuration.GetKeys())
    {
        if (id->Value() >= 1 && id->Value() <= Properties::PROPERTY_COUNT)
            m_impl->m_properties.Put(*id, new CLString(*configuration.Get(*id)));
    }
    const bool loaded = m_impl->LoadDatabaseConfiguration(OPERATOR_SETTINGS, operatorId);
    if (!loaded)
        logger.Warning(
            "LoadOperatorConfiguration",
            CLString::Format(L"The stored settings of operator '%s' cannot be read", operatorId.ToUnicode()));
    return loaded;
}

ConfigurationManager::Result ConfigurationManager::GetLoginHistory(CLList<LoginRecord>& records,
                                                                   int max) const
{
    const CLString operatorId = m_impl->CurrentOperator();
    if (operatorId.IsEmpty())
        return RESULT_NO_OPERATOR;
    return m_impl->m_loginHistory.Get(operatorId, records, max);
}

ConfigurationManager::Result ConfigurationManager::AddLoginHistoryEntry(const CLString& login,
                                                                        const CLString& password)
{
    const CLString operatorId = m_impl->CurrentOperator();
    if (operatorId.IsEmpty())
        return RESULT_NO_OPERATOR;
    return m_impl->m_loginHistory.Add(operatorId, login, password);
}

ConfigurationManager::Result ConfigurationManager::RemoveLoginPassword(const CLString& login)
{
    const CLString operatorId = m_impl->CurrentOperator();
    if (operatorId.IsEmpty())
        return RESULT_NO_OPERATOR;
    return m_impl->m_loginHistory.RemovePassword(operatorId, login);
}

ConfigurationManager::Result ConfigurationManager::RemoveHistoryEntry(const CLString& login)
{
    const CLString operatorId = m_impl->CurrentOperator();
    if (operatorId.IsEmpty())
        return RESULT_NO_OPERATOR;
    return m_impl->m_loginHistory.Remove(operatorId, login);
}

ConfigurationManager::Result ConfigurationManager::RemoveHistoryEntries()
{
    const CLString operatorId = m_impl->CurrentOperator();
    if (operatorId.IsEmpty())
        return RESULT_NO_OPERATOR;
    return m_impl->m_loginHistory.RemoveAll(operatorId);
}
