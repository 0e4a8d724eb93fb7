#pragma once

#include <QString>

// What a contact search looks for.
class ContactFilter
{
public:
    enum Scope
    {
        // Names, organisation fields, numbers and addresses.
        SCOPE_TEXT = 0,
        // A phone number, matched by each backend's number rule.
        SCOPE_PHONE_NUMBER = 1,
    };

    QString searchString() const { return m_searchString; }
    void setSearchString(const QString& text) { m_searchString = text; }
    Scope searchScope() const { return m_searchScope; }
    void setSearchScope(Scope scope) { m_searchScope = scope; }

private:
    QString m_searchString;
    Scope m_searchScope = SCOPE_TEXT;
};
