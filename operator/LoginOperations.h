#pragma once

#include "CredentialsReceiver.h"

namespace Quillon
{
class AccountInfo;
}

// The login service's interface as the Communicator hands it out: the credentials of the next
// log-in and the account information of the current one.
class LoginOperations : public CredentialsReceiver
{
public:
    ~LoginOperations() override = default;
    // Owned by the service; null before provisioning succeeded, for logins without provisioning
    // and after logout.
    virtual Quillon::AccountInfo* GetAccountInfo() = 0;
};
