/*
 * Gives the communicator's status codes their texts, decides which of them are errors, and builds
 * status values bound to the one shared category object.
 */
#include "CommunicatorStatusCategory.h"

namespace
{

struct CodeText
{
    int code;
    const char* text;
};

const CodeText codeTexts[] = {
    {-13, "LDAP server error (ERR_LDAP_SERVER_FAILED)"},
    {-12, "DNS error: can't resolve LDAP host (ERR_LDAP_HOST_NOT_RESOLVED)"},
    {-11, "DNS error: can't find domain (ERR_NAME_NOT_RESOLVED)"},
    {-10, "DNS server error (ERR_DNS_SERVER_FAILED)"},
    {-9, "Invalid configuration (ERR_INVALID_CONFIGURATION)"},
    {-8, "Service temporarily unavailable (ERR_SERVICE_UNAVAILABLE)"},
    {-7, "Authentication error: service unavailable (ERR_LOGIN_INFO_UNAVAILABLE)"},
    {-6, "Authentication error: account disabled (ERR_LOGIN_ACC_DISABLED)"},
    {-5, "Wrong credentials (ERR_LOGIN_FAILED_CREDENTIALS)"},
    {-4, "Authentication error (ERR_LOGIN)"},
    {-3, "Internal Error (ERR_NOT_IMPLEMENTED)"},
    {-2, "No connection to server (ERR_NO_NETWORK_CONNECTION)"},
    {-1, "Unknown error (ERR_UNKNOWN)"},
    {1, "Unknown warning (WARN_UNKNOWN)"},
    {2, "Internal implementation warning (WARN_NOT_IMPLEMENTED)"},
    {3, "Using cached information (WARN_CACHE_FALLBACK)"},
    {4, "Auto updates are disabled (WARN_AUTO_UPDATE_DISABLED)"},
    {5, "Update is available (WARN_UPDATE_AVAILABLE)"},
};

} // namespace

const char* CommunicatorCLStatusCategory::name() const
{
    return "CommunicatorLib";
}

const char* CommunicatorCLStatusCategory::errorDescription(int code, bool* genericText) const
{
    // Code 0 has no entry, so like an unlisted code it ends at the base class text.
    for (const CodeText& entry : codeTexts)
    {
        if (entry.code == code)
        {
            // The caller may pass null when it does not care; false tells it that the text belongs
            // to this very code.
            if (genericText != nullptr)
                *genericText = false;
            return entry.text;
        }
    }
    return CLStatusCategory::errorDescription(code, genericText);
}

bool CommunicatorCLStatusCategory::isNonError(int code) const
{
    // The sign alone decides, even for codes without a text: 6 would pass as a warning, -14 would
    // be an error.
    return code >= 0;
}

const CLStatusCategory& communicatorCLStatusCategory()
{
    static const CommunicatorCLStatusCategory category;
    return category;
}

CLStatusCode zel::makeCLStatusCode(CommunicatorStatusCode_e code)
{
    // FailStart relies on this: a diagnostic value of 0 comes back as success, which it detects
    // and replaces with the original failure.
    if (code == COMMUNICATOR_OK)
        return CLStatusCode();
    return CLStatusCode(code, communicatorCLStatusCategory());
}
