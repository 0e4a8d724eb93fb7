#pragma once

#include "CLString.h"

// What the directory synchronisation needs of the login service (service 7): the password the
// user logged in with, for a directory that binds with the login credentials ("${PASSWORD}").
// Implemented by the login service; read on the directory timer's thread while the login service
// runs (the directories stop before it).
class LoginPasswordHolder
{
public:
    virtual ~LoginPasswordHolder() = default;
    virtual CLString GetLoginPassword() const = 0;
};
