#pragma once

#include "CLStatusCode.h"

#include <QString>
#include <QUrl>
#include <cstdint>

class CLLdapResultHandler;
struct CLLdapSearchParams;

// A session with one directory ("ldap" or "ldaps" URL): bind, synchronous searches, unbind. Every
// operation blocks the calling thread; one thread uses a session at a time.
class CLLdapSession
{
public:
    explicit CLLdapSession(const QUrl& url);
    virtual ~CLLdapSession();
    CLLdapSession(const CLLdapSession&) = delete;
    CLLdapSession& operator=(const CLLdapSession&) = delete;

    virtual CLStatusCode lastError() const = 0;
    virtual CLStatusCode setOperationTimeout(int seconds) = 0;
    virtual CLStatusCode bind(const QString& dn, const QString& password) = 0;
    virtual CLStatusCode unbind() = 0;
    virtual CLStatusCode search(const CLLdapSearchParams& params, CLLdapResultHandler* handler) const = 0;
    virtual bool isImplValid() const = 0;

    // "ldaps" when secure, "ldap" otherwise; the port only when it is not 0.
    static QUrl url(const QString& host, std::uint16_t port, bool secure);
    static QUrl secureUrl(const QString& host, std::uint16_t port) { return url(host, port, true); }

    bool isValid() const { return m_url.isValid() && isImplValid(); }
    const QUrl& sessionUrl() const { return m_url; }

private:
    QUrl m_url;
};
