#pragma once

#include "CLStatusCode.h"

#include <QByteArray>
#include <QString>

// Receives the entries of one search result, in the directory library's order.
class CLLdapResultHandler
{
public:
    virtual ~CLLdapResultHandler() = default;
    // Once after the walk (finished or stopped); its status is the search's result.
    virtual CLStatusCode searchFinished() = 0;
    // An entry begins; false stops the walk.
    virtual bool entryStarted(const QString& dn) = 0;
    // One value of one attribute of the current entry. The bytes are valid only during the call.
    virtual void attributeValue(const QString& name, const QByteArray& value) = 0;
    // The entry's attributes are done; false stops the walk.
    virtual bool entryFinished(const QString& dn) = 0;
};
