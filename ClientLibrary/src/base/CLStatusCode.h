#pragma once

#include "CLStatusCategory.h"

#include <QString>

// The outcome of an operation: a code and the category that gives it its meaning. Code 0 is
// success in every category. Two outcomes are the same when both the code and the category
// instance are the same.
class CLStatusCode
{
public:
    // Code 0 in the category "default".
    CLStatusCode();
    CLStatusCode(int code, const CLStatusCategory& category) : m_code(code), m_category(&category) {}

    int code() const { return m_code; }
    const CLStatusCategory& category() const { return *m_category; }

    // Code 0 in the category "default".
    void clear();
    bool isNonError() const { return m_category->isNonError(m_code); }
    // The category's text for the code, with a generic text's "%1" replaced by the decimal code.
    QString getDescription() const;

    bool operator==(const CLStatusCode& other) const
    {
        return m_code == other.m_code && m_category == other.m_category;
    }
    bool operator!=(const CLStatusCode& other) const { return !(*this == other); }

private:
    int m_code;
    const CLStatusCategory* m_category;
};

namespace zel
{

// The library's general codes, shared by every component beside its own category.
enum CLStatusCode_e
{
    SC_SUCCESS = 0,
    SC_PENDING = 1,
    SC_INVALID_ARGUMENT = 2,
    SC_INVALID_OPERATION = 3,
    SC_FORBIDDEN = 4,
    SC_NOT_FOUND = 5,
    SC_ALREADY_EXISTS = 6,
    SC_TIMED_OUT = 7,
    SC_BUSY = 8,
    SC_UNKNOWN = 9,
    SC_INTERNAL_ERROR = 10,
    SC_UPDATE_REQUIRED = 11,
    SC_NOT_IMPLEMENTED = 12,
    SC_NOT_SUPPORTED = 13,
    SC_ABORTED = 14,
    SC_NO_MEMORY = 15,
    SC_BUG = 16,
    SC_MISSING_DOTNET = 17,
};

// The category "default": codes 0 and 1 (pending) are not errors.
class DefaultCLStatusCategory : public CLStatusCategory
{
public:
    const char* name() const override;
    const char* errorDescription(int code, bool* genericText) const override;
    bool isNonError(int code) const override;
};

// The one instance of the category "default", created on first use.
const CLStatusCategory& defaultCLStatusCategory();

inline CLStatusCode makeCLStatusCode(CLStatusCode_e code)
{
    return CLStatusCode(code, defaultCLStatusCategory());
}

} // namespace zel
