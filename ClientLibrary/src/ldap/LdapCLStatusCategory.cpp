#include "LdapCLStatusCategory.h"

const char* LdapCLStatusCategory::name() const
{
    return "ldap";
}

const char* LdapCLStatusCategory::errorDescription(int code, bool* genericText) const
{
    if (code == 0)
        return CLStatusCategory::errorDescription(code, genericText);
    if (genericText != nullptr)
        *genericText = true;
    return "LDAP error (%1)";
}

const CLStatusCategory& ldapCLStatusCategory()
{
    static const LdapCLStatusCategory instance{};
    return instance;
}
