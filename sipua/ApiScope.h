// The scope of one API function that works under the library lock.
#pragma once

#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

// Enters the library while the API is open (ApiCall), registers the calling thread with the
// stack and takes the library lock; the lock is released when the scope ends, on every return.
// The checks answer the API's codes in the order the functions state them:
//
//     if (!ApiScope::LineInRange(line))
//         return ZSUA_ERR_INVALID_PARAMS;
//     ApiScope api;
//     if (zsua_error code = api.ActiveLine(line))
//         return code; // not initialised, not registered or no call on the line
//
// A function whose first steps must run without the lock (a name lookup, a check of its
// arguments that comes after the initialisation check) opens the scope with kLockLater and
// takes the lock with Lock(); one whose last steps run without it lets it go with Unlock().
class ApiScope
{
public:
    enum Locking
    {
        kLockNow,
        kLockLater
    };

    explicit ApiScope(Locking locking = kLockNow);
    ~ApiScope();
    ApiScope(const ApiScope&) = delete;
    ApiScope& operator=(const ApiScope&) = delete;

    // A line argument of the API: 0 to 4.
    static bool LineInRange(int line) { return line >= 0 && line <= kMaxCalls; }

    // ZSUA_ERR_NOT_INITIALIZED when the scope did not enter (the API is closed; nothing was
    // taken), else ZSUA_SUCCESS.
    zsua_error Entered() const { return call_ ? ZSUA_SUCCESS : ZSUA_ERR_NOT_INITIALIZED; }
    // As Entered, then ZSUA_ERR_NOT_REGISTERED while the account is not registered (lock held).
    zsua_error Registered() const;
    // As Registered, then ZSUA_ERR_BAD_LINE unless |line| holds a call of the call table; the
    // failure logs |failure| at error level when it is given (lock held).
    zsua_error ActiveLine(int line, const char* failure = nullptr) const;
    // As ActiveLine without the registration check.
    zsua_error CallOnLine(int line, const char* failure = nullptr) const;

    // Takes the lock of a scope opened with kLockLater; nothing when it is held or the scope did
    // not enter.
    void Lock();
    // Lets the lock go before the scope ends.
    void Unlock();

private:
    ApiCall call_;
    bool locked_ = false;
};

} // namespace sipua
