#include "CLOpenLdapSessionImpl.h"

#include "LdapCLStatusCategory.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ldap.h>
#include <netinet/in.h>
#include <openldap.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{

// A blocking TCP socket connected to the address within the timeout; -1 on failure.
int connectTo(const QString& address, int port, int timeoutSeconds)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.toLatin1().constData(), &peer.sin_addr) != 1)
        return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int result = connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
    if (result != 0 && errno == EINPROGRESS)
    {
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        result = poll(&wait, 1, timeoutSeconds * 1000) == 1 &&
                         getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0
                     ? 0
                     : -1;
    }
    if (result != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

CLStatusCode CLOpenLdapSessionImpl::initialize(const QUrl& url)
{
    const QByteArray text = url.toString().toLocal8Bit();
    int result = ldap_initialize(&handle, text.constData());
    if (result != LDAP_SUCCESS)
        return CLStatusCode(result, ldapCLStatusCategory());
    if (handle == nullptr)
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);
    return setOptions();
}

CLStatusCode CLOpenLdapSessionImpl::initialize(const QUrl& url, const QString& address)
{
    const bool secure = url.scheme() == QLatin1String("ldaps");
    const int fd = connectTo(address, url.port(secure ? 636 : 389), networkTimeoutSeconds);
    if (fd < 0)
        return CLStatusCode(LDAP_SERVER_DOWN, ldapCLStatusCategory());
    const QByteArray text = url.toString().toLocal8Bit();
    int result = ldap_init_fd(fd, LDAP_PROTO_TCP, text.constData(), &handle);
    if (result != LDAP_SUCCESS || handle == nullptr)
    {
        close(fd);
        handle = nullptr;
        return result != LDAP_SUCCESS ? CLStatusCode(result, ldapCLStatusCategory())
                                      : zel::makeCLStatusCode(zel::SC_UNKNOWN);
    }
    CLStatusCode status = setOptions();
    if (status.code() == 0 && secure)
    {
        // The handshake checks the certificate against the URL's host name.
        result = ldap_install_tls(handle);
        if (result != LDAP_SUCCESS)
            status = CLStatusCode(result, ldapCLStatusCategory());
    }
    if (status.code() != 0)
    {
        ldap_unbind_ext_s(handle, nullptr, nullptr);
        handle = nullptr;
    }
    return status;
}

CLStatusCode CLOpenLdapSessionImpl::setOptions()
{
    int version = LDAP_VERSION3;
    int result = ldap_set_option(handle, LDAP_OPT_PROTOCOL_VERSION, &version);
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
