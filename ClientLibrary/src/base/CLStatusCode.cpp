#include "CLStatusCode.h"

#include <QLatin1Char>

namespace zel
{

namespace
{

struct CodeText
{
    int code;
    const char* text;
};

// Row c - 1 describes code c.
const CodeText defaultTexts[] = {
    {SC_PENDING, "Pending operation (SC_PENDING)"},
    {SC_INVALID_ARGUMENT, "Invalid value or argument (SC_INVALID_ARGUMENT)"},
    {SC_INVALID_OPERATION, "Invalid operation (SC_INVALID_OPERATION)"},
    {SC_FORBIDDEN, "Forbidden (SC_FORBIDDEN)"},
    {SC_NOT_FOUND, "Object not found (SC_NOT_FOUND)"},
    {SC_ALREADY_EXISTS, "Object already exists (SC_ALREADY_EXISTS)"},
    {SC_TIMED_OUT, "Timed out (SC_TIMED_OUT)"},
    {SC_BUSY, "Busy (SC_BUSY)"},
    {SC_UNKNOWN, "Unknown error (SC_UNKNOWN)"},
    {SC_INTERNAL_ERROR, "Internal error (SC_INTERNAL_ERROR)"},
    {SC_UPDATE_REQUIRED, "Update required (SC_UPDATE_REQUIRED)"},
    {SC_NOT_IMPLEMENTED, "Not implemented (SC_NOT_IMPLEMENTED)"},
    {SC_NOT_SUPPORTED, "Not supported (SC_NOT_SUPPORTED)"},
    {SC_ABORTED, "Aborted (SC_ABORTED)"},
    {SC_NO_MEMORY, "Not enough memory (SC_NO_MEMORY)"},
    {SC_BUG, "BUG!!! (SC_BUG)"},
    {SC_MISSING_DOTNET, "Download <a href=\"https://dotnet.microsoft.com/download/dotnet-framework\">"
                        ".NET Framework</a>. (SC_MISSING_DOTNET)"},
};

constexpr int defaultTextCount = sizeof(defaultTexts) / sizeof(defaultTexts[0]);

} // namespace

const char* DefaultCLStatusCategory::name() const
{
    return "default";
}

const char* DefaultCLStatusCategory::errorDescription(int code, bool* genericText) const
{
    if (code >= 1 && code <= defaultTextCount)
    {
        if (genericText != nullptr)
        {
            *genericText = false;
        }
        return defaultTexts[code - 1].text;
    }
    return CLStatusCategory::errorDescription(code, genericText);
}

bool DefaultCLStatusCategory::isNonError(int code) const
{
    return static_cast<unsigned int>(code) < 2;
}

const CLStatusCategory& defaultCLStatusCategory()
{
    static const DefaultCLStatusCategory instance{};
    return instance;
}

} // namespace zel

CLStatusCode::CLStatusCode() : m_code(0), m_category(&zel::defaultCLStatusCategory()) {}

void CLStatusCode::clear()
{
    m_code = 0;
    m_category = &zel::defaultCLStatusCategory();
}

QString CLStatusCode::getDescription() const
{
    bool genericText = false;
    const QString text = QString::fromLatin1(m_category->errorDescription(m_code, &genericText));
    if (genericText)
    {
        return text.arg(m_code, 0, 10, QLatin1Char(' '));
    }
    return text;
}
