#include "CLOpenLdapSessionImpl.h"

#include "LdapCLStatusCategory.h"

#include <ldap.h>
#include <sys/time.h>

CLStatusCode CLOpenLdapSessionImpl::initialize(const QUrl& url)
{
    const QByteArray text = url.toString().toLocal8Bit();
    int result = ldap_initialize(&handle, text.constData());
    if (result != LDAP_SUCCESS)
        return CLStatusCode(result, ldapCLStatusCategory());
    if (handle == nullptr)
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);

    int version = LDAP_VERSION3;
    result = ldap_set_option(handle, LDAP_OPT_PROTOCOL_VERSION, &version);
    if (result != LDAP_OPT_SUCCESS)
        return CLStatusCode(result, ldapCLStatusCategory());

    // Without these a directory that does not answer blocks the updater thread for ever.
    timeval network{networkTimeoutSeconds, 0};
    result = ldap_set_option(handle, LDAP_OPT_NETWORK_TIMEOUT, &network);
    if (result != LDAP_OPT_SUCCESS)
        return CLStatusCode(result, ldapCLStatusCategory());
    timeval search{searchTimeoutSeconds, 0};
    result = ldap_set_option(handle, LDAP_OPT_TIMEOUT, &search);
    if (result != LDAP_OPT_SUCCESS)
        return CLStatusCode(result, ldapCLStatusCategory());
    return CLStatusCode();
}
