#pragma once

#include "CLStatusCode.h"

#include <QUrl>

typedef struct ldap LDAP;

// The private part of CLOpenLdapSession: the directory library's handle, null until the
// initialisation succeeded and again after an unbind.
class CLOpenLdapSessionImpl
{
public:
    // How long a connection attempt and a search may take at most.
    static const int networkTimeoutSeconds = 10;
    static const int searchTimeoutSeconds = 60;

    CLOpenLdapSessionImpl() = default;
    CLOpenLdapSessionImpl(const CLOpenLdapSessionImpl&) = delete;
    CLOpenLdapSessionImpl& operator=(const CLOpenLdapSessionImpl&) = delete;

    CLStatusCode initialize(const QUrl& url);
    // The handle over a socket connected to the address; TLS is installed at once for ldaps.
    CLStatusCode initialize(const QUrl& url, const QString& address);

    LDAP* handle = nullptr;

private:
    CLStatusCode setOptions();
};
