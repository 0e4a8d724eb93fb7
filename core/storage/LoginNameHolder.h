#pragma once

#include "CLString.h"

// What the storage manager needs of the login service (service 7): the user name given at the
// log-in that is starting, unchanged. The storage manager names the per-user folder of the user
// database after it (in a safe form). Implemented by the login service; called on the walk's
// thread.
class LoginNameHolder
{
public:
    virtual ~LoginNameHolder() = default;
    virtual CLString GetLoginName() const = 0;
};
