#pragma once

#include "CLString.h"

// What the Communicator needs of the login service when a log-in begins: it hands the user's
// credentials over before the start walk. Implemented by the login service.
class CredentialsReceiver
{
public:
    virtual ~CredentialsReceiver() = default;
    // Keeps the credentials for the next start; false when they are refused.
    virtual bool SetUserCredentials(const CLString& userName, const CLString& password) = 0;
};
