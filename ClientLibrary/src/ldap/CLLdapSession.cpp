#include "CLLdapSession.h"

CLLdapSession::CLLdapSession(const QUrl& url) : m_url(url) {}

CLLdapSession::~CLLdapSession() = default;

QUrl CLLdapSession::url(const QString& host, std::uint16_t port, bool secure)
{
    QUrl result;
    result.setScheme(secure ? QStringLiteral("ldaps") : QStringLiteral("ldap"));
    result.setHost(host, QUrl::DecodedMode);
    if (port != 0)
        result.setPort(port);
    return result;
}
