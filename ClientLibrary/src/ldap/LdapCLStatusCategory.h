#pragma once

#include "CLStatusCode.h"

// The category "ldap": the OpenLDAP client library's result codes, the protocol's positive ones
// and the library's own negative ones. Every code but 0 is an error.
class LdapCLStatusCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
};

// The one instance, made on first use.
const CLStatusCategory& ldapCLStatusCategory();

namespace zel
{
// A result code as the directory library returns it.
enum LdapResult_e : int
{
    LDAP_RESULT_SUCCESS = 0,
};

// 0 gives the plain success of the category "default"; any other code that code in "ldap".
inline CLStatusCode makeCLStatusCode(LdapResult_e code)
{
    return code == 0 ? CLStatusCode() : CLStatusCode(static_cast<int>(code), ldapCLStatusCategory());
}
} // namespace zel
