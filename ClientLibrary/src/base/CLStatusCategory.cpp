#include "CLStatusCategory.h"

const char* CLStatusCategory::errorDescription(int code, bool* genericText) const
{
    if (code == 0)
    {
        if (genericText != nullptr)
        {
            *genericText = false;
        }
        return "Success";
    }
    if (genericText == nullptr)
    {
        return "Unknown error";
    }
    *genericText = true;
    return "Unknown error (%1)";
}

bool CLStatusCategory::isNonError(int code) const
{
    return code == 0;
}
