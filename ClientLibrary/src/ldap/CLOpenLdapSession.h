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
    CLStatusCode search(const CLLdapSearchParams& params, CLLdapResultHandler* handler) const override;
    bool isImplValid() const override;

private:
    CLOpenLdapSessionImpl* m_impl;
};
