#include "CallsStatusCategory.h"

namespace
{

struct CodeText
{
    int code;
    const char* text;
};

const CodeText codeTexts[] = {
    {-3, "Invalid FAC codecs configuration (ERR_INVALID_FAC_CODECS)"},
    {-2, "Invalid MuHG trigger configuration (ERR_MUHG_TRIGGER_CONFIG)"},
    {-1, "Invalid OCP configuration (ERR_INVALID_OCP_CONFIG)"},
    {1, "No monitorable queues found (WARN_NO_QUEUES_FOUND)"},
};

} // namespace

const char* CallsManagerCategory::name() const
{
    return "calls_mngr";
}

const char* CallsManagerCategory::errorDescription(int code, bool* genericText) const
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

bool CallsManagerCategory::isNonError(int code) const
{
    return code >= 0;
}

const CLStatusCategory& callsManagerCLStatusCategory()
{
    static const CallsManagerCategory category;
    return category;
}

CLStatusCode zel::manager_sc::makeCLStatusCode(CallsStatusCode_e code)
{
    if (code == CALLS_OK)
        return CLStatusCode();
    return CLStatusCode(code, callsManagerCLStatusCategory());
}
