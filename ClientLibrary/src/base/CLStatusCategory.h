#pragma once

// One family of status codes: a short name, a text per code and the rule which codes are not
// errors. Each family has exactly one static instance, never deleted; instances are immutable
// and may be used from any thread.
class CLStatusCategory
{
public:
    // The category's short name (Latin-1).
    virtual const char* name() const = 0;
    // The description of `code` (Latin-1). When `genericText` is given it is set to true if the
    // category has no text of its own for the code; the text then holds "%1" for the code.
    // Categories fall back to this base body for the codes they do not describe.
    virtual const char* errorDescription(int code, bool* genericText) const = 0;
    // Whether the code counts as success or as a mere notice. Base rule: only code 0.
    virtual bool isNonError(int code) const;

protected:
    CLStatusCategory() = default;
    CLStatusCategory(const CLStatusCategory&) = delete;
    CLStatusCategory& operator=(const CLStatusCategory&) = delete;
    ~CLStatusCategory() = default;
};
