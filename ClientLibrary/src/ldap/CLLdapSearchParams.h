#pragma once

#include <QString>
#include <QStringList>

// One directory search as the caller describes it.
struct CLLdapSearchParams
{
    // The search base DN; at most 255 characters.
    QString base;
    // 0 base object, 1 one level, 2 subtree.
    int scope = 2;
    // The filter in the LDAP string form; at most 255 characters.
    QString filter;
    // The attributes to return; empty asks for all. No name may be empty.
    QStringList attributes;
    // Handed to the directory library unchanged.
    int sizeLimit = 0;
};
