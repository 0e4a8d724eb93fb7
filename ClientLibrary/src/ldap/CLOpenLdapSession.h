#pragma once

#include "CLLdapSession.h"

class CLOpenLdapSessionImpl;

// A directory session over the OpenLDAP client library. Network and search waits are bounded;
// ldaps certificates are verified as the library does by default.
class CLOpenLdapSession : public CLLdapSession
{
public:
    // Prepares the handle (no connection yet); isImplValid tells whether that worked.
    explicit CLOpenLdapSession(const QUrl& url);
    // Connects to the IPv4 address (the URL's port, or the scheme's default) while the URL keeps the
    // host name, so an ldaps certificate and a StartTLS are checked against the name and never
    // against the address. isImplValid is false when the connection or the TLS handshake failed.
    CLOpenLdapSession(const QUrl& url, const QString& address);
    // Unbinds a handle that is still held.
    ~CLOpenLdapSession() override;

    // Always SC_NOT_IMPLEMENTED.
    CLStatusCode lastError() const override;
    // The time the server may spend on an operation.
    CLStatusCode setOperationTimeout(int seconds) override;
    // A simple bind. A DN with an empty password is refused (the server would take it as an
    // anonymous bind and answer success).
    CLStatusCode bind(const QString& dn, const QString& password) override;
    // Releases the handle; later operations answer SC_INVALID_OPERATION.
    CLStatusCode unbind() override;
    // The StartTLS extended operation with the certificate checked against the URL's host name;
    // success or the directory library's code.
    CLStatusCode startTls();
    CLStatusCode search(const CLLdapSearchParams& params, CLLdapResultHandler* handler) const override;
    bool isImplValid() const override;

private:
    CLOpenLdapSessionImpl* m_impl;
};
