#include "CLOpenLdapSession.h"

#include "CLLdapResultHandler.h"
#include "CLLdapSearchParams.h"
#include "CLOpenLdapSessionImpl.h"
#include "LdapCLStatusCategory.h"

#include <ldap.h>
#include <vector>

namespace
{
const int maximumTextLength = 255;

CLStatusCode LdapStatus(int code)
{
    return zel::makeCLStatusCode(static_cast<zel::LdapResult_e>(code));
}

struct BerValues
{
    berval** values;
    ~BerValues() { ldap_value_free_len(values); }
};
} // namespace

CLOpenLdapSession::CLOpenLdapSession(const QUrl& url)
    : CLLdapSession(url), m_impl(new CLOpenLdapSessionImpl())
{
    m_impl->initialize(url);
}

CLOpenLdapSession::CLOpenLdapSession(const QUrl& url, const QString& address)
    : CLLdapSession(url), m_impl(new CLOpenLdapSessionImpl())
{
    m_impl->initialize(url, address);
}

CLOpenLdapSession::~CLOpenLdapSession()
{
    if (m_impl->handle != nullptr)
        ldap_unbind_ext_s(m_impl->handle, nullptr, nullptr);
    delete m_impl;
}

CLStatusCode CLOpenLdapSession::lastError() const
{
    return zel::makeCLStatusCode(zel::SC_NOT_IMPLEMENTED);
}

CLStatusCode CLOpenLdapSession::setOperationTimeout(int seconds)
{
    if (m_impl->handle == nullptr)
        return zel::makeCLStatusCode(zel::SC_INVALID_OPERATION);
    return LdapStatus(ldap_set_option(m_impl->handle, LDAP_OPT_TIMELIMIT, &seconds));
}

CLStatusCode CLOpenLdapSession::bind(const QString& dn, const QString& password)
{
    if (m_impl->handle == nullptr)
        return zel::makeCLStatusCode(zel::SC_INVALID_OPERATION);
    if (!dn.isEmpty() && password.isEmpty())
        return zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    QByteArray dnBytes = dn.toLocal8Bit();
    QByteArray passwordBytes = password.toLocal8Bit();
    berval credentials;
    credentials.bv_val = passwordBytes.data();
    credentials.bv_len = static_cast<ber_len_t>(passwordBytes.size());
    int result = ldap_sasl_bind_s(m_impl->handle, dnBytes.constData(), LDAP_SASL_SIMPLE, &credentials,
                                  nullptr, nullptr, nullptr);
    return LdapStatus(result);
}

CLStatusCode CLOpenLdapSession::startTls()
{
    if (m_impl->handle == nullptr)
        return zel::makeCLStatusCode(zel::SC_INVALID_OPERATION);
    return LdapStatus(ldap_start_tls_s(m_impl->handle, nullptr, nullptr));
}

CLStatusCode CLOpenLdapSession::unbind()
{
    if (m_impl->handle == nullptr)
        return zel::makeCLStatusCode(zel::SC_INVALID_OPERATION);
    int result = ldap_unbind_ext_s(m_impl->handle, nullptr, nullptr);
    m_impl->handle = nullptr;
    return LdapStatus(result);
}

CLStatusCode CLOpenLdapSession::search(const CLLdapSearchParams& params, CLLdapResultHandler* handler) const
{
    if (m_impl->handle == nullptr)
        return zel::makeCLStatusCode(zel::SC_INVALID_OPERATION);
    if (handler == nullptr)
        return zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    if (params.base.size() > maximumTextLength || params.filter.size() > maximumTextLength)
        return zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    if (params.scope < LDAP_SCOPE_BASE || params.scope > LDAP_SCOPE_SUBTREE)
        return zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);

    std::vector<QByteArray> names;
    std::vector<char*> attributeList;
    for (const QString& attribute : params.attributes)
    {
        if (attribute.isEmpty())
            return zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
        names.push_back(attribute.toLocal8Bit());
    }
    for (QByteArray& name : names)
        attributeList.push_back(name.data());
    attributeList.push_back(nullptr);

    const QByteArray base = params.base.toLocal8Bit();
    const QByteArray filter = params.filter.toLocal8Bit();
    LDAPMessage* message = nullptr;
    int result = ldap_search_ext_s(m_impl->handle, base.constData(), params.scope, filter.constData(),
                                   names.empty() ? nullptr : attributeList.data(), 0, nullptr, nullptr,
                                   nullptr, params.sizeLimit, &message);
    if (result != LDAP_SUCCESS)
    {
        if (message != nullptr)
            ldap_msgfree(message);
        return LdapStatus(result);
    }
    if (message == nullptr)
        return zel::makeCLStatusCode(zel::SC_UNKNOWN);

    bool walking = true;
    for (LDAPMessage* entry = ldap_first_entry(m_impl->handle, message); entry != nullptr && walking;
         entry = ldap_next_entry(m_impl->handle, entry))
    {
        char* dnText = ldap_get_dn(m_impl->handle, entry);
        const QString dn = dnText != nullptr ? QString::fromLocal8Bit(dnText) : QString();
        ldap_memfree(dnText);
        if (!handler->entryStarted(dn))
            break;
        BerElement* position = nullptr;
        for (char* attribute = ldap_first_attribute(m_impl->handle, entry, &position); attribute != nullptr;
             attribute = ldap_next_attribute(m_impl->handle, entry, position))
        {
            const QString name = QString::fromLocal8Bit(attribute);
            BerValues values{ldap_get_values_len(m_impl->handle, entry, attribute)};
            ldap_memfree(attribute);
            for (berval** value = values.values; value != nullptr && *value != nullptr; ++value)
                handler->attributeValue(
                    name, QByteArray::fromRawData((*value)->bv_val, static_cast<int>((*value)->bv_len)));
        }
        if (position != nullptr)
            ber_free(position, 0);
        walking = handler->entryFinished(dn);
    }
    ldap_msgfree(message);
    return handler->searchFinished();
}

bool CLOpenLdapSession::isImplValid() const
{
    return m_impl->handle != nullptr;
}
