#pragma once

#include "CLList.h"
#include "CLString.h"
#include "ConfigurationManager.h"

class Communicator;

// The logins used on this computer, one row per operating company and login in the table
// LOGIN_HISTORY of the global database: the password as salted AES text (16 salt characters,
// then the CBC cipher text), the time of the last entry in seconds.
//
// The cipher key is the application setting "LOGIN_HISTORY_KEY" when the environment variable
// BREVON_LOGIN_HISTORY_KEY does not give one, and the built-in key when neither does; a key must
// have 0, 8 or 16 characters. Rows written with one key are read only with the same key.
//
// Any thread; the storage manager serialises the statements.
class LoginHistory
{
public:
    using Result = ConfigurationManager::Result;
    using LoginRecord = ConfigurationManager::LoginRecord;

    static constexpr int SALT_LENGTH = 16;
    static const wchar_t* const KEY_SETTING;
    static const char* const KEY_ENVIRONMENT_VARIABLE;

    explicit LoginHistory(Communicator* communicator);

    // Each takes the current operating company's id, which is not empty.
    Result Get(const CLString& operatorId, CLList<LoginRecord>& records, int max) const;
    Result Add(const CLString& operatorId, const CLString& login, const CLString& password);
    Result RemovePassword(const CLString& operatorId, const CLString& login);
    Result Remove(const CLString& operatorId, const CLString& login);
    Result RemoveAll(const CLString& operatorId);

    // Whether the login has a row with a time for the operating company.
    bool HasRecord(const CLString& login, const CLString& operatorId) const;

private:
    // The key text, decoded or read just before use.
    CLString Key() const;

    Communicator* m_communicator;
};
