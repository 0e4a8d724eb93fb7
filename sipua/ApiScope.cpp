#include "ApiScope.h"

namespace sipua
{

ApiScope::ApiScope(Locking locking)
{
    if (!call_)
        return;
    register_thread();
    if (locking == kLockNow)
        Lock();
}

ApiScope::~ApiScope()
{
    Unlock();
}

void ApiScope::Lock()
{
    if (!call_ || locked_)
        return;
    internal_data.stack->Lock();
    locked_ = true;
}

void ApiScope::Unlock()
{
    if (!locked_)
        return;
    locked_ = false;
    internal_data.stack->Unlock();
}

zsua_error ApiScope::Registered() const
{
    if (zsua_error code = Entered())
        return code;
    return internal_data.registered ? ZSUA_SUCCESS : ZSUA_ERR_NOT_REGISTERED;
}

zsua_error ApiScope::ActiveLine(int line, const char* failure) const
{
    if (zsua_error code = Registered())
        return code;
    return CallOnLine(line, failure);
}

zsua_error ApiScope::CallOnLine(int line, const char* failure) const
{
    if (zsua_error code = Entered())
        return code;
    if (line >= 0 && line < kMaxCalls && internal_data.calls->pjsua_call_is_active(line))
        return ZSUA_SUCCESS;
    if (failure)
        log_error("%s", failure);
    return ZSUA_ERR_BAD_LINE;
}

} // namespace sipua
