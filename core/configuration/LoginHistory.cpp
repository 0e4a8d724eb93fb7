#include "LoginHistory.h"

#include "AES.h"
#include "CLBuffer.h"
#include "CLDateTime.h"
#include "CLInt64.h"
#include "CLObjectHashMap.h"
#include "CLStoreRow.h"
#include "Communicator.h"
#include "LoggerFacade.h"
#include "SettingsManager.h"
#include "StorageManager.h"

#include <QByteArray>
#include <QString>
#include <cstdlib>

namespace
{
LoggerFacade logger(L"LoginHistory");

// The built-in key in the digit encoding of AES::DecodeKey.
const wchar_t* const BUILT_IN_KEY =
    L"818590081161202780553041033328811819078239050368903514112252076212057130643"
    L"11611615082170521703604";

const wchar_t* const COLUMN_OPERATOR_ID = L"operator_id";
const wchar_t* const COLUMN_LOGIN = L"login";
const wchar_t* const COLUMN_PASSWORD = L"password";
const wchar_t* const COLUMN_LOGIN_DATE = L"login_date";

bool UsableKeyLength(unsigned long length)
{
    return length == 0 || length == 8 || length == 16;
}

// The condition that selects the login's row of the operating company.
void SelectRow(CLObjectHashMap& where, const CLString& login, const CLString& operatorId)
{
    where.Put(CLString(COLUMN_LOGIN), new CLString(login));
    where.Put(CLString(COLUMN_OPERATOR_ID), new CLString(operatorId));
}

ConfigurationManager::Result Outcome(bool done)
{
    return done ? ConfigurationManager::RESULT_OK : ConfigurationManager::RESULT_STORAGE_ERROR;
}
} // namespace

const wchar_t* const LoginHistory::KEY_SETTING = L"LOGIN_HISTORY_KEY";
const char* const LoginHistory::KEY_ENVIRONMENT_VARIABLE = "BREVON_LOGIN_HISTORY_KEY";

LoginHistory::LoginHistory(Communicator* communicator) : m_communicator(communicator) {}

CLString LoginHistory::Key() const
{
    if (const char* fromEnvironment = std::getenv(KEY_ENVIRONMENT_VARIABLE))
    {
        const CLString key(QString::fromLocal8Bit(fromEnvironment));
        if (UsableKeyLength(key.Length()))
            return key;
        logger.Warning("Key",
                       CLString::Format(
                           L"Ignoring the login-history key of %s: it must have 0, 8 or 16 "
                           L"characters",
                           CLString(KEY_ENVIRONMENT_VARIABLE, CLFixedString::CONVERSION_LATIN1).ToUnicode()));
    }
    CLString stored;
    SettingsManager* settings = m_communicator->Settings();
    if (settings != nullptr &&
        settings->GetString(static_cast<SettingsManager::SettingType>(0), CLString(KEY_SETTING), stored))
    {
        if (UsableKeyLength(stored.Length()))
            return stored;
        logger.Warning("Key",
                       CLString::Format(L"Ignoring the login-history key of the setting %s: it must have 0, "
                                        L"8 or 16 characters",
                                        KEY_SETTING));
    }
    return AES::DecodeKey(CLString(BUILT_IN_KEY));
}

bool LoginHistory::HasRecord(const CLString& login, const CLString& operatorId) const
{
    StorageManager* storage = m_communicator->Storage();
    if (storage == nullptr)
        return false;
    CLList<CLString> columns;
    CLStoreRow::AddColumns(columns, {COLUMN_LOGIN_DATE});
    CLObjectHashMap where;
    SelectRow(where, login, operatorId);
    CLObjectHashMap row;
    return storage->Get(StorageManager::TABLE_LOGIN_HISTORY, columns, row, where) &&
           row.Get(CLString(COLUMN_LOGIN_DATE)) != nullptr;
}

LoginHistory::Result LoginHistory::Get(const CLString& operatorId, CLList<LoginRecord>& records,
                                       int max) const
{
    StorageManager* storage = m_communicator->Storage();
    if (storage == nullptr)
        return ConfigurationManager::RESULT_STORAGE_ERROR;
    if (max <= 0)
        return ConfigurationManager::RESULT_OK;
    CLList<CLString> columns;
    CLStoreRow::AddColumns(columns, {COLUMN_LOGIN, COLUMN_PASSWORD});
    CLObjectHashMap where;
    where.Put(CLString(COLUMN_OPERATOR_ID), new CLString(operatorId));
    CLList<CLObjectHashMap> rows;
    if (!storage->GetList(StorageManager::TABLE_LOGIN_HISTORY, columns, rows, CLString(COLUMN_LOGIN_DATE),
                          CLString(L"DESC"), where, max))
        return ConfigurationManager::RESULT_STORAGE_ERROR;
    const CLString key = rows.IsEmpty() ? CLString() : Key();
    for (const CLObjectHashMap* row : rows)
    {
        auto* record = new LoginRecord;
        if (const auto* login = dynamic_cast<const CLString*>(row->Get(CLString(COLUMN_LOGIN))))
            record->login = *login;
        if (const auto* password = dynamic_cast<const CLBuffer*>(row->Get(CLString(COLUMN_PASSWORD))))
            AES::DecryptString(key, SALT_LENGTH, *password, record->password);
        records.Add(record);
    }
    return ConfigurationManager::RESULT_OK;
}

LoginHistory::Result LoginHistory::Add(const CLString& operatorId, const CLString& login,
                                       const CLString& password)
{
    StorageManager* storage = m_communicator->Storage();
    if (storage == nullptr)
        return ConfigurationManager::RESULT_STORAGE_ERROR;
    auto* stored = new CLBuffer;
    if (!password.IsEmpty() && !AES::EncryptString(Key(), SALT_LENGTH, password, *stored))
    {
        delete stored;
        logger.Error("AddLoginHistoryEntry", L"The password cannot be encrypted; nothing is stored");
        return ConfigurationManager::RESULT_STORAGE_ERROR;
    }
    CLObjectHashMap row;
    SelectRow(row, login, operatorId);
    row.Put(CLString(COLUMN_PASSWORD), stored);
    row.Put(CLString(COLUMN_LOGIN_DATE), new CLInt64(CLDateTime::CurrentTimeSeconds()));
    if (!HasRecord(login, operatorId))
        return Outcome(storage->Add(StorageManager::TABLE_LOGIN_HISTORY, row));
    CLList<CLString> keys;
    CLStoreRow::AddColumns(keys, {COLUMN_LOGIN, COLUMN_OPERATOR_ID});
    return Outcome(storage->Update(StorageManager::TABLE_LOGIN_HISTORY, keys, row));
}

LoginHistory::Result LoginHistory::RemovePassword(const CLString& operatorId, const CLString& login)
{
    StorageManager* storage = m_communicator->Storage();
    if (storage == nullptr)
        return ConfigurationManager::RESULT_STORAGE_ERROR;
    if (!HasRecord(login, operatorId))
        return ConfigurationManager::RESULT_NO_VALUE;
    CLObjectHashMap row;
    SelectRow(row, login, operatorId);
    row.Put(CLString(COLUMN_PASSWORD), new CLBuffer);
    CLList<CLString> keys;
    CLStoreRow::AddColumns(keys, {COLUMN_LOGIN, COLUMN_OPERATOR_ID});
    return Outcome(storage->Update(StorageManager::TABLE_LOGIN_HISTORY, keys, row));
}

LoginHistory::Result LoginHistory::Remove(const CLString& operatorId, const CLString& login)
{
    StorageManager* storage = m_communicator->Storage();
    if (storage == nullptr)
        return ConfigurationManager::RESULT_STORAGE_ERROR;
    CLObjectHashMap where;
    SelectRow(where, login, operatorId);
    return Outcome(storage->Delete(StorageManager::TABLE_LOGIN_HISTORY, where));
}

LoginHistory::Result LoginHistory::RemoveAll(const CLString& operatorId)
{
    StorageManager* storage = m_communicator->Storage();
    if (storage == nullptr)
        return ConfigurationManager::RESULT_STORAGE_ERROR;
    return Outcome(storage->Delete(StorageManager::TABLE_LOGIN_HISTORY, CLString(COLUMN_OPERATOR_ID),
                                   CLString(operatorId)));
}
