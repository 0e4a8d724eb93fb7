#pragma once

#include "CLStatusCategory.h"
#include "CLStatusCode.h"

namespace zel
{
namespace manager_sc
{

// The codes of the category "calls_mngr": negative values are errors, positive ones warnings.
enum CallsStatusCode_e : int
{
    ERR_INVALID_FAC_CODECS = -3,
    ERR_MUHG_TRIGGER_CONFIG = -2,
    ERR_INVALID_OCP_CONFIG = -1,
    CALLS_OK = 0,
    WARN_NO_QUEUES_FOUND = 1,
};

// A code of "calls_mngr"; 0 gives the default category's success.
CLStatusCode makeCLStatusCode(CallsStatusCode_e code);

} // namespace manager_sc
} // namespace zel

// The category "calls_mngr" with which the calls services report start failures: a text per code
// of its table, the base texts otherwise; 0 and above are not errors.
class CallsManagerCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
    bool isNonError(int code) const override;
};

// The one instance, created on first use.
const CLStatusCategory& callsManagerCLStatusCategory();
