#pragma once

#include "CredentialsReceiver.h"

// The login service's interface as the Communicator hands it out. Today it holds what a log-in
// needs first, the credentials; the account information comes with the login service and is
// waiting for it.
class LoginOperations : public CredentialsReceiver
{
public:
    ~LoginOperations() override = default;
};
