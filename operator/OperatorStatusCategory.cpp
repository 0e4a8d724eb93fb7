#include "OperatorStatusCategory.h"

namespace
{

struct CodeText
{
    int code;
    const char* text;
};

const CodeText codeTexts[] = {
    {-5, "Invalid or missing cache (ERR_INVALID_CACHE)"},
    {-4, "No valid remote configuration found (ERR_NO_REMOTE_CONFIG)"},
    {-3, "Could not resolve configuration server name (ERR_DNS_REMOTE_SERVER)"},
    {-2, "Invalid configuration (ERR_INVALID_CONFIG)"},
    {-1, "No OpCo selected (ERR_OPCO_UNDEFINED)"},
    {1, "No valid remote configuration found (WARN_NO_REMOTE_CONFIG)"},
    {2, "Using configuration cache (WARN_CACHE_FALLBACK)"},
};

} // namespace

const char* OperatorManagerCategory::name() const
{
    return "operator_mngr";
}

const char* OperatorManagerCategory::errorDescription(int code, bool* genericText) const
{
    for (const CodeText& entry : codeTexts)
    {
        if (entry.code == code)
        {
            if (genericText != nullptr)
                *genericText = false;
            return entry.text;
        }
    }
    return CLStatusCategory::errorDescription(code, genericText);
}

bool OperatorManagerCategory::isNonError(int code) const
{
    return code >= 0;
}

const CLStatusCategory& operatorManagerCLStatusCategory()
{
    static const OperatorManagerCategory category;
    return category;
}

CLStatusCode zel::manager_sc::makeCLStatusCode(OperatorStatusCode_e code)
{
    if (code == OPERATOR_OK)
        return CLStatusCode();
    return CLStatusCode(code, operatorManagerCLStatusCategory());
}
