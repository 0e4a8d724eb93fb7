#pragma once

#include "CLStatusCategory.h"
#include "CLStatusCode.h"

namespace zel
{

// The codes of the category "CommunicatorLib", the same set as CommunicatorDiagnosticValue:
// negative values are errors, positive ones warnings, 0 none.
enum CommunicatorStatusCode_e
{
    ERR_LDAP_SERVER_FAILED = -13,
    ERR_LDAP_HOST_NOT_RESOLVED = -12,
    ERR_NAME_NOT_RESOLVED = -11,
    ERR_DNS_SERVER_FAILED = -10,
    ERR_INVALID_CONFIGURATION = -9,
    ERR_SERVICE_UNAVAILABLE = -8,
    ERR_LOGIN_INFO_UNAVAILABLE = -7,
    ERR_LOGIN_ACC_DISABLED = -6,
    ERR_LOGIN_FAILED_CREDENTIALS = -5,
    ERR_LOGIN = -4,
    ERR_NOT_IMPLEMENTED = -3,
    ERR_NO_NETWORK_CONNECTION = -2,
    ERR_UNKNOWN = -1,
    COMMUNICATOR_OK = 0,
    WARN_UNKNOWN = 1,
    WARN_NOT_IMPLEMENTED = 2,
    WARN_CACHE_FALLBACK = 3,
    WARN_AUTO_UPDATE_DISABLED = 4,
    WARN_UPDATE_AVAILABLE = 5,
};

// A code of "CommunicatorLib"; 0 gives the default category's success.
CLStatusCode makeCLStatusCode(CommunicatorStatusCode_e code);

} // namespace zel

// The category "CommunicatorLib": a text per code of its table, the base texts otherwise; 0 and
// the positive codes (warnings) are not errors.
class CommunicatorCLStatusCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
    bool isNonError(int code) const override;
};

// The one instance, created on first use.
const CLStatusCategory& communicatorCLStatusCategory();
