#pragma once

#include "CLStatusCategory.h"
#include "CLStatusCode.h"

namespace zel
{
namespace manager_sc
{

// The codes of the category "operator_mngr": negative values are errors, positive ones warnings.
enum OperatorStatusCode_e
{
    ERR_INVALID_CACHE = -5,
    ERR_NO_REMOTE_CONFIG = -4,
    ERR_DNS_REMOTE_SERVER = -3,
    ERR_INVALID_CONFIG = -2,
    ERR_OPCO_UNDEFINED = -1,
    OPERATOR_OK = 0,
    WARN_NO_REMOTE_CONFIG = 1,
    WARN_CACHE_FALLBACK = 2,
};

// A code of "operator_mngr"; 0 gives the default category's success.
CLStatusCode makeCLStatusCode(OperatorStatusCode_e code);

} // namespace manager_sc
} // namespace zel

// The category "operator_mngr" of the operator service: a text per code of its table, the base
// texts otherwise; 0 and above are not errors.
class OperatorManagerCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
    bool isNonError(int code) const override;
};

// The one instance, created on first use.
const CLStatusCategory& operatorManagerCLStatusCategory();
