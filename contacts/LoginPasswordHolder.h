#pragma once

#include "CLString.h"

// The password the user logged in with, as the login service keeps it for the services that bind
// with the login credentials (a directory's "${PASSWORD}"). Read on the directory timer's thread.
class LoginPasswordHolder
{
public:
    virtual ~LoginPasswordHolder() = default;
    virtual CLString GetLoginPassword() const = 0;
};
